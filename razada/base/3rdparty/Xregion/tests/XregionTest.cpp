#include <gtest/gtest.h>

#include "Xregion/Xregion.h"

using Xregion::Box;
using Xregion::RegionRec;

namespace {

// A record that frees its block when the test ends.
struct Rec {
  RegionRec r{Box(), &Xregion::emptyData};
  Rec() = default;
  explicit Rec(Box b) : r{b, nullptr} {}
  ~Rec() { Xregion::regionUninit(&r); }
  RegionRec* operator->() { return &r; }
  RegionRec* get() { return &r; }
};

}  // namespace

TEST(Xregion, BrokenOperandsGiveBrokenResults) {
  Rec broken(Box(0, 0, 5, 5)), good(Box(1, 1, 3, 3)), out;
  Xregion::regionBreak(broken.get());
  EXPECT_TRUE(Xregion::isBroken(broken.get()));
  EXPECT_TRUE(Xregion::isEmpty(broken.get()));
  EXPECT_EQ(broken->extents, Box());
  EXPECT_FALSE(Xregion::regionUnion(out.get(), broken.get(), good.get()));
  EXPECT_TRUE(Xregion::isBroken(out.get()));
  EXPECT_FALSE(Xregion::regionIntersect(out.get(), good.get(), broken.get()));
  EXPECT_TRUE(Xregion::isBroken(out.get()));
  Rec out2;
  EXPECT_FALSE(Xregion::regionSubtract(out2.get(), good.get(), broken.get()));
  EXPECT_TRUE(Xregion::isBroken(out2.get()));
  // Assigning a valid region leaves the broken state.
  EXPECT_TRUE(Xregion::regionCopy(out.get(), good.get()));
  EXPECT_FALSE(Xregion::isBroken(out.get()));
  EXPECT_EQ(Xregion::numRects(out.get()), 1);
}

TEST(Xregion, StorageGrowsByDoublingThenBySteps) {
  Rec r(Box(0, 0, 1, 1));
  ASSERT_TRUE(Xregion::rectAlloc(r.get(), 1));
  EXPECT_EQ(r->data->capacity, 2);
  EXPECT_EQ(r->data->count, 1);
  r->data->count = 2;
  ASSERT_TRUE(Xregion::rectAlloc(r.get(), 1));
  EXPECT_EQ(r->data->capacity, 4);
  r->data->count = 4;
  ASSERT_TRUE(Xregion::rectAlloc(r.get(), 10));
  EXPECT_EQ(r->data->capacity, 14);
  r->data->count = 501;
  ASSERT_TRUE(Xregion::rectAlloc(r.get(), 1));
  EXPECT_EQ(r->data->capacity, 751);
  r->data->count = 0;
}

TEST(Xregion, LargeResultsShrinkTheirBlocks) {
  // Many boxes in one band, then intersected down to a few.
  Rec many;
  for (int i = 0; i < 200; i++) {
    Rec one(Box(int16_t(i * 3), 0, int16_t(i * 3 + 1), 1));
    ASSERT_TRUE(Xregion::regionUnion(many.get(), many.get(), one.get()));
  }
  EXPECT_EQ(Xregion::numRects(many.get()), 200);
  Rec window(Box(0, 0, 60, 1)), out;
  ASSERT_TRUE(Xregion::regionIntersect(out.get(), many.get(), window.get()));
  EXPECT_EQ(Xregion::numRects(out.get()), 20);
  EXPECT_LE(out->data->capacity, 50);
  ASSERT_TRUE(Xregion::regionIntersect(many.get(), many.get(), window.get()));
  EXPECT_EQ(Xregion::numRects(many.get()), 20);
  EXPECT_EQ(many->data->capacity, 20);
}

TEST(Xregion, SetExtentsFollowsTheBoxes) {
  Rec r;
  r->data = Xregion::regionAllocData(3);
  Box* b = Xregion::boxes(r->data);
  b[0] = Box(5, 0, 9, 2);
  b[1] = Box(1, 2, 3, 4);
  b[2] = Box(7, 2, 12, 4);
  r->data->count = 3;
  Xregion::setExtents(r.get());
  EXPECT_EQ(r->extents, Box(1, 0, 12, 4));
  r->data->count = 0;
  Xregion::setExtents(r.get());
  EXPECT_EQ(r->extents, Box(1, 0, 1, 0));
}
