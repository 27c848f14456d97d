/*
 * Feeds RtoEstimator samples at chosen times and compares its smoothed round trip, variation and
 * timeout with values worked out by hand. Times and samples go in as ticks, while the results are
 * in milliseconds. Further tests cover the limits, backoff, reset and the stored form.
 */
#include <gtest/gtest.h>

#include <vector>

#include "io/RtoEstimator.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

constexpr int64_t kMs = 10000;  // ticks

// The arguments are the initial, minimum and maximum timeout in milliseconds and the factor k on
// the variation.
io::RtoEstimator fresh() {
  io::RtoEstimator r;
  r.init(3000, 1000, 60000, 4);
  return r;
}

TEST(RtoEstimator, FollowsRfc6298WithTheWeightOfElapsedTime) {
  struct Sample {
    int64_t atMs;
    int64_t rttTicks;
  };
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    double srtt, rttvar, rto;
  } cases[] = {
      // First sample: SRTT = R, RTTVAR = R/2, RTO = SRTT + 4 RTTVAR (300) raised to the minimum.
      {"first 100 ms", {{1000, 100 * kMs}}, 100, 50, 1000},
      {"first 400 ms", {{1000, 400 * kMs}}, 400, 200, 1200},
      {"first 0: variation 15", {{1000, 0}}, 0, 15, 1000},
      {"negative counts as 0", {{1000, -5 * kMs}}, 0, 15, 1000},
      // A full round trip or more after the last: plain RFC 6298 gains 1/8 and 1/4.
      {"second a whole RTT later", {{1000, 400 * kMs}, {1400, 600 * kMs}}, 425, 200, 1225},
      {"second equal sample", {{1000, 400 * kMs}, {2000, 400 * kMs}}, 400, 150, 1000},
      // 1 ms after the last with SRTT 200: weight 0.01, gains 0.00125 and 0.0025.
      {"burst within an RTT",
       {{1000, 200 * kMs}, {1001, 210 * kMs}},
       200 * (1 - 0.00125) + 210 * 0.00125,
       100 * (1 - 0.0025) + 10 * 0.0025,
       1000},
      // Half an RTT later: weight 0.5.
      {"half an RTT", {{1000, 200 * kMs}, {1100, 200 * kMs}}, 200, 100 * (1 - 0.125), 1000},
      {"huge sample pins at the maximum",
       {{1000, int64_t(30) * 24 * 3600 * 1000 * kMs}},
       2147483647.0,
       2147483647.0 / 2,
       60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::RtoEstimator r = fresh();
    // Only the time is scaled here; rttTicks is already in ticks. For the second sample a whole
    // RTT later, SRTT is 400 * 7/8 + 600 / 8 = 425, the variation 200 * 3/4 + 200 / 4 = 200, and
    // the RTO 425 + 4 * 200 = 1225.
    for (const Sample& s : c.samples) r.update(s.atMs * kMs, s.rttTicks);
    // The absolute part of the tolerance matters for rows that expect 0, where the relative part
    // vanishes.
    EXPECT_NEAR(r.srttMs, c.srtt, 1e-9 * c.srtt + 1e-9);
    EXPECT_NEAR(r.rttvarMs, c.rttvar, 1e-9 * c.rttvar + 1e-9);
    if (c.rto) EXPECT_DOUBLE_EQ(r.rtoMs, c.rto);
    EXPECT_EQ(r.lastSampleTime, c.samples.back().atMs * kMs);
  }
}

TEST(RtoEstimator, VariationCoversASuddenlyLongSample) {
  io::RtoEstimator r = fresh();
  r.update(1000 * kMs, 200 * kMs);
  r.update(1001 * kMs, 5000 * kMs);  // weight 0.01: SRTT barely moves
  EXPECT_NEAR(r.srttMs, 200 + 4800 * 0.00125, 1e-9);
  // The weighted gain alone would give about 112 ms and an RTO near 653 ms, far below the sample
  // just seen. The variation is expected to rise to 5000 - 206 = 4794 instead.
  EXPECT_NEAR(r.rttvarMs, 5000 - r.srttMs, 1e-9);
  EXPECT_NEAR(r.rtoMs, r.srttMs + 4 * r.rttvarMs, 1e-9);
  EXPECT_GT(r.rtoMs, 5000);
}

TEST(RtoEstimator, BackoffResetAndLimits) {
  io::RtoEstimator r = fresh();
  EXPECT_EQ(r.rto(), 3000);
  r.rtoMs = 40000;
  r.backoff();
  EXPECT_EQ(r.rtoMs, 60000);
  r.backoff();
  EXPECT_EQ(r.rtoMs, 60000);
  r.update(1000 * kMs, 100 * kMs);
  r.reset();
  EXPECT_EQ(r.rtoMs, 3000);
  EXPECT_EQ(r.lastSampleTime, 0);
  EXPECT_EQ(r.srttMs, 100) << "the smoothed values stay";
  // After a reset the next sample counts as a first one.
  r.update(2000 * kMs, 300 * kMs);
  // Blending with the kept SRTT of 100 would have given 125 at full weight; 300 shows that the old
  // value was replaced.
  EXPECT_EQ(r.srttMs, 300);
  EXPECT_EQ(r.rttvarMs, 150);
}

TEST(RtoEstimator, StoredFormKeepsTheRtoToTheNanosecond) {
  io::RtoEstimator r = fresh();
  r.update(1000 * kMs, 123456789);
  r.update(1001 * kMs, 98765432);
  rdr::MemOutStream out;
  r.write(out);
  ASSERT_EQ(out.length(), 4 * 4 + 3 * 8 + 8);
  rdr::MemInStream in(out.data(), out.length());
  io::RtoEstimator back;
  back.read(in);
  EXPECT_EQ(back.initialMs, 3000);
  EXPECT_EQ(back.minMs, 1000);
  EXPECT_EQ(back.maxMs, 60000);
  EXPECT_EQ(back.k, 4);
  // A tolerance of 1e-6 ms is one nanosecond.
  EXPECT_NEAR(back.rtoMs, r.rtoMs, 1e-6);
  EXPECT_NEAR(back.srttMs, r.srttMs, 1e-6);
  EXPECT_NEAR(back.rttvarMs, r.rttvarMs, 1e-6);
  EXPECT_EQ(back.lastSampleTime, r.lastSampleTime);
}

}  // namespace
