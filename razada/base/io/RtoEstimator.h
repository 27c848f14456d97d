#pragma once

#include <cstdint>

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace io {

// The retransmission timeout of one association from round-trip samples:
// RFC 6298's smoothing, with each sample's weight scaled by the share of a
// smoothed round trip since the previous one, so that a burst of samples in
// one round trip counts about as much as one sample.
struct RtoEstimator {
  int32_t initialMs = 3000;
  int32_t minMs = 1000;
  int32_t maxMs = 60000;
  int32_t k = 4;
  double rtoMs = 3000;
  double srttMs = 0;
  double rttvarMs = 0;
  int64_t lastSampleTime = 0;  // 100 ns ticks; 0 before any sample

  void init(int32_t initial, int32_t min, int32_t max, int32_t kFactor);
  // now and sample in 100 ns ticks.
  void update(int64_t now, int64_t sample);
  // Back to the initial RTO; the smoothed values stay.
  void reset();
  void backoff();
  // Whole milliseconds.
  int32_t rto() const { return static_cast<int32_t>(rtoMs); }

  // The limits as u32, the three values times 1,000,000 as s64, the last
  // sample time as u64.
  void write(rdr::OutStream& out) const;
  void read(rdr::InStream& in);
};

}  // namespace io
