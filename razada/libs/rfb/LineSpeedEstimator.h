#pragma once

#include <cstdint>

namespace plat {
class Clock;
}

namespace rfb {

// Measures how fast framebuffer updates arrive and how long a round trip
// takes. Times are 100 ns ticks of the monotonic clock; the clock can be
// replaced so that tests decide what time it is.
class LineSpeedEstimator {
 public:
  LineSpeedEstimator() = default;

  // Null restores the system's monotonic clock; the clock is not owned.
  void setClock(const plat::Clock* clock) { clock_ = clock; }

  void startRoundTrip();
  void endRoundTrip();
  int64_t roundTripMs() const { return roundTrip_ / 10000; }

  // bytes: the connection's received-byte counter (wrapping 32 bits).
  void beginUpdate(uint32_t bytes);
  // False when the update carried too little data to count.
  bool endUpdate(uint32_t bytes);
  int64_t kbitsPerSecond() const;
  void blockStart();
  void blockEnd();
  bool hasEstimate() const;

  int64_t window() const { return window_; }
  int64_t kbits() const { return kbits_; }

 private:
  int64_t now() const;

  const plat::Clock* clock_ = nullptr;
  int64_t window_ = 350000;
  int64_t kbits_ = 0;
  int64_t blocked_ = 0;
  int64_t mark_ = 0;
  int64_t roundTrip_ = 0;
  uint32_t bytesAtStart_ = 0;
  bool wasBlocked_ = false;
  bool measuring_ = false;
};

}  // namespace rfb
