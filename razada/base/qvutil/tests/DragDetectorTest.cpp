#include <gtest/gtest.h>

#include "plat/ConfigParameter.h"
#include "plat/DisplayParams.h"
#include "qvutil/DragDetector.h"

namespace {

using plat::Point;
using qvutil::DragDetector;

// Sets ppmm at preference priority for one test and removes it afterwards.
struct PpmmScope {
  explicit PpmmScope(int v) { plat::ppmm.set(v, plat::kPriorityPreference); }
  ~PpmmScope() { plat::ppmm.unset(plat::kPriorityPreference); }
};

TEST(DragDetectorTest, ThresholdFollowsPpmmRoundingHalvesUp) {
  const struct {
    int ppmm, t;
  } cases[] = {{1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 8}, {8, 10}, {16, 20}, {32, 40}};
  for (const auto& c : cases) {
    PpmmScope scope(c.ppmm);
    EXPECT_EQ(DragDetector::threshold(), c.t) << c.ppmm;
    // Exactly T along an axis is not enough; one more is.
    DragDetector d(Point(0, 0));
    EXPECT_FALSE(d.check(Point(c.t, -c.t))) << c.ppmm;
    EXPECT_TRUE(d.check(Point(0, c.t + 1))) << c.ppmm;
  }
}

TEST(DragDetectorTest, StartsOnceAtDefaultThresholdPerAxis) {
  ASSERT_EQ(static_cast<int>(plat::ppmm), 4);
  DragDetector d(Point(100, 100));
  EXPECT_FALSE(d.check(Point(105, 100)));
  // The straight-line distance (about 7.1) does not count, only each axis.
  EXPECT_FALSE(d.check(Point(105, 105)));
  EXPECT_FALSE(d.started());
  EXPECT_TRUE(d.check(Point(106, 100)));
  EXPECT_TRUE(d.started());
  EXPECT_FALSE(d.check(Point(300, 300)));
  EXPECT_FALSE(d.check(Point(106, 100)));

  DragDetector up(Point(100, 100));
  EXPECT_TRUE(up.check(Point(100, 94)));
  EXPECT_EQ(up.start(), Point(100, 100));
}

TEST(DragDetectorTest, PpmmChangeTakesEffectAtNextCheck) {
  DragDetector d(Point(0, 0));
  {
    PpmmScope big(32);
    EXPECT_FALSE(d.check(Point(40, 0)));
  }
  EXPECT_TRUE(d.check(Point(40, 0)));
}

TEST(DragDetectorTest, ExtremeCoordinatesDoNotOverflow) {
  DragDetector d(Point(INT32_MIN, 0));
  EXPECT_TRUE(d.check(Point(INT32_MAX, 0)));
  DragDetector same(Point(INT32_MAX, INT32_MIN));
  EXPECT_FALSE(same.check(Point(INT32_MAX, INT32_MIN)));
}

TEST(DragDetectorTest, NewPressStartsArmedAgain) {
  DragDetector first(Point(0, 0));
  ASSERT_TRUE(first.check(Point(50, 0)));
  DragDetector second(Point(50, 0));
  EXPECT_FALSE(second.check(Point(53, 2)));
  EXPECT_TRUE(second.check(Point(56, 0)));
}

}  // namespace
