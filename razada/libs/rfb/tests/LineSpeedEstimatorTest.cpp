#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ClientFixture.h"
#include "rfb/LineSpeedEstimator.h"

namespace {

using rfb::LineSpeedEstimator;
using rfbtest::ManualClock;

struct Update {
  uint32_t bytes;
  int64_t ms;  // time between the start and the end of the update
};

struct EstimatorFixture {
  ManualClock clock;
  LineSpeedEstimator est;
  uint32_t counter = 0;

  EstimatorFixture() { est.setClock(&clock); }
  // One update as the session reports it: the whole update counts as blocked.
  bool update(const Update& u) {
    est.beginUpdate(counter);
    est.blockStart();
    clock.advanceMs(u.ms);
    counter += u.bytes;
    est.blockEnd();
    return est.endUpdate(counter);
  }
};

TEST(LineSpeedEstimator, FreshEstimatorHasNoRate) {
  LineSpeedEstimator est;
  EXPECT_EQ(est.kbitsPerSecond(), 0);
  EXPECT_EQ(est.window(), 350000);
  EXPECT_FALSE(est.hasEstimate());
}

TEST(LineSpeedEstimator, UpdateSequences) {
  struct Case {
    const char* name;
    std::vector<Update> updates;
    std::vector<bool> counted;
    int64_t kbits;
    int64_t windowTicks;
    int64_t rate;
  };
  const Case cases[] = {
      // 8193 bytes in 100 ms: 65 kbits over the initial 35 ms plus 100 ms.
      {"one blocked update", {{8193, 100}}, {true}, 65, 1350000, 481},
      {"tiny update ignored", {{1024, 100}}, {false}, 0, 350000, 0},
      {"smallest counted", {{1025, 10}}, {true}, 8, 450000, 177},
      {"two updates add up", {{8193, 100}, {12500, 200}}, {true, true}, 165, 3350000, 492},
      // The rate is capped at 100000 kbit/s however short the update.
      {"capped rate", {{1250000, 1}}, {true}, 10000, 1000000, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EstimatorFixture f;
    for (size_t i = 0; i < c.updates.size(); i++) EXPECT_EQ(f.update(c.updates[i]), c.counted[i]);
    EXPECT_EQ(f.est.kbits(), c.kbits);
    EXPECT_EQ(f.est.window(), c.windowTicks);
    EXPECT_EQ(f.est.kbitsPerSecond(), c.rate);
  }
}

TEST(LineSpeedEstimator, MidSizedUpdateCountsOnlyWhenBlocked) {
  EstimatorFixture f;
  f.est.beginUpdate(0);
  EXPECT_FALSE(f.est.endUpdate(5000));
  EXPECT_EQ(f.est.kbits(), 0);

  EXPECT_TRUE(f.update({5000, 50}));
  EXPECT_EQ(f.est.kbits(), 40);
  EXPECT_EQ(f.est.window(), 850000);
}

TEST(LineSpeedEstimator, ByteCounterWrapsAround) {
  EstimatorFixture f;
  f.counter = 0xFFFFF000u;
  EXPECT_TRUE(f.update({8193, 100}));
  EXPECT_EQ(f.est.kbits(), 65);
}

TEST(LineSpeedEstimator, LongWindowIsRescaledToOneSecondKeepingTheRate) {
  EstimatorFixture f;
  f.update({125000, 2965});  // 1000 kbits in 3 s
  EXPECT_EQ(f.est.window(), 30000000);
  EXPECT_EQ(f.est.kbitsPerSecond(), 333);
  f.est.beginUpdate(f.counter);
  EXPECT_EQ(f.est.window(), 10000000);
  EXPECT_EQ(f.est.kbits(), 333);  // (1000 * 1 s + 1.5 s) / 3 s
  EXPECT_EQ(f.est.kbitsPerSecond(), 333);
}

TEST(LineSpeedEstimator, RoundTripSetsTheWindowWithinLimits) {
  struct Case {
    int64_t ms;
    int64_t window;
  };
  for (const Case& c : {Case{0, 10000}, Case{20, 200000}, Case{400, 500000}}) {
    EstimatorFixture f;
    f.est.startRoundTrip();
    f.clock.advanceMs(c.ms);
    f.est.endRoundTrip();
    EXPECT_EQ(f.est.roundTripMs(), c.ms);
    EXPECT_EQ(f.est.window(), c.window);
  }
}

TEST(LineSpeedEstimator, EstimateNeedsEnoughDataOrTime) {
  EstimatorFixture f;
  f.update({16000, 10});  // 128 kbits: not yet
  EXPECT_FALSE(f.est.hasEstimate());
  f.update({1125, 10});  // 137
  EXPECT_TRUE(f.est.hasEstimate());

  EstimatorFixture slow;
  slow.update({1250, 165});  // 10 kbits, window 200 ms
  EXPECT_FALSE(slow.est.hasEstimate());
  slow.update({1250, 1});  // window 201 ms
  EXPECT_TRUE(slow.est.hasEstimate());
}

}  // namespace
