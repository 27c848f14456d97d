#include "fops/ReceiveWindow.h"

#include <algorithm>

namespace fops {

namespace {

// A measurement longer than this many round trips spans a stall (a slow
// disk, a paused sender, the gap between files): it says nothing of the link.
constexpr int64_t kStallRoundTrips = 4;

}  // namespace

void ReceiveWindow::roundTrip(int64_t ns) {
  if (ns > 0 && (roundTrip_ == 0 || ns < roundTrip_)) roundTrip_ = ns;
}

void ReceiveWindow::arrived(uint64_t length, int64_t now) {
  if (roundTrip_ == 0) return;
  if (since_ == 0) {
    // The chunk that starts a measurement arrived before it began.
    since_ = now;
    bytes_ = 0;
    return;
  }
  bytes_ += length;
  int64_t elapsed = now - since_;
  if (elapsed < roundTrip_) return;
  if (elapsed <= kStallRoundTrips * roundTrip_) {
    rate_ = static_cast<double>(bytes_) * 1e9 / static_cast<double>(elapsed);
    if (roundTrip_ >= kMinRoundTripNs) {
      double target = 2 * rate_ * static_cast<double>(roundTrip_) / 1e9;
      if (target > static_cast<double>(window_))
        window_ = std::min(kCap, static_cast<uint64_t>(target));
    }
  }
  since_ = now;
  bytes_ = 0;
}

}  // namespace fops
