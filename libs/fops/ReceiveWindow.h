#pragma once

#include <cstdint>

namespace fops {

// How far ahead of what has arrived a receiver asks for bytes. A fixed
// window caps a transfer at window / round trip whatever the link carries,
// so the window grows, as TCP's receive buffer does, to twice what arrives
// in one round trip: a window-bound transfer doubles each round trip until
// the link, not the window, sets the rate. The round trip is the least one
// seen (queueing behind our own bytes would otherwise feed the growth), a
// link under kMinRoundTripNs never grows the window (the floor already
// fills it), and the window never shrinks. Times are nanoseconds of any
// monotonic clock. A round trip is timed from a request to the arrival of
// its first chunk, so it holds that chunk's crossing: on a slow link with
// large chunks the window may grow by up to two chunks more than the link
// needs, never more.
class ReceiveWindow {
 public:
  static constexpr uint64_t kInitial = 1048576;
  static constexpr uint64_t kCap = 16777216;
  // The next request goes out when this much has arrived since the last, so
  // that a grown window stays full rather than being asked for a half at a
  // time once per round trip.
  static constexpr uint64_t kStep = 524288;
  static constexpr int64_t kMinRoundTripNs = 1000000;

  uint64_t window() const { return window_; }
  // 0 until a round trip was measured.
  int64_t roundTripNs() const { return roundTrip_; }
  // Bytes per second of the last whole measurement, 0 before one.
  double rate() const { return rate_; }

  // A request was answered: its first new chunk arrived `ns` after the
  // request left.
  void roundTrip(int64_t ns);
  // `length` bytes arrived at `now`.
  void arrived(uint64_t length, int64_t now);

 private:
  uint64_t window_ = kInitial;
  int64_t roundTrip_ = 0;
  double rate_ = 0;
  int64_t since_ = 0;  // start of the measurement, 0: none running
  uint64_t bytes_ = 0;
};

}  // namespace fops
