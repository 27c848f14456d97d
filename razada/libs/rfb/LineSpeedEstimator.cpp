#include "rfb/LineSpeedEstimator.h"

#include <algorithm>

#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace rfb {

namespace {

plat::LogSrc vlog("LineSpeedEstimator");

constexpr int64_t kOneSecond = 10000000;
// A round trip sets the measuring window within these limits (1 to 50 ms).
constexpr int64_t kMinWindow = 10000;
constexpr int64_t kMaxWindow = 500000;

}  // namespace

int64_t LineSpeedEstimator::now() const { return plat::Clock::monotonic(clock_); }

void LineSpeedEstimator::startRoundTrip() { mark_ = now(); }

void LineSpeedEstimator::endRoundTrip() {
  roundTrip_ = now() - mark_;
  window_ = std::clamp(roundTrip_, kMinWindow, kMaxWindow);
  vlog.debug("round trip %dms", static_cast<int>(roundTrip_ / 10000));
}

void LineSpeedEstimator::beginUpdate(uint32_t bytes) {
  measuring_ = true;
  // Old measurements fade: the rate is kept but weighs as one second only.
  if (window_ > kOneSecond) {
    kbits_ = (kbits_ * kOneSecond + window_ / 2) / window_;
    window_ = kOneSecond;
  }
  blocked_ = 0;
  wasBlocked_ = false;
  bytesAtStart_ = bytes;
}

bool LineSpeedEstimator::endUpdate(uint32_t bytes) {
  measuring_ = false;
  uint32_t n = bytes - bytesAtStart_;
  if (n < 1025 || (n < 8193 && !wasBlocked_)) return false;
  kbits_ += n / 125;
  // kbits * 100 ticks per kbit caps the rate at 100000 kbit/s.
  window_ = std::max(window_ + blocked_, kbits_ * 100);
  vlog.verbose("%6d bytes in %3dms blocked %d, %5d kbits in %4dms, avg %5d kbps",
               static_cast<int>(n), static_cast<int>(blocked_ / 10000), wasBlocked_ ? 1 : 0,
               static_cast<int>(kbits_), static_cast<int>(window_ / 10000),
               static_cast<int>(kbitsPerSecond()));
  return true;
}

int64_t LineSpeedEstimator::kbitsPerSecond() const { return kbits_ * kOneSecond / window_; }

void LineSpeedEstimator::blockStart() {
  if (!measuring_) return;
  mark_ = now();
  wasBlocked_ = true;
}

void LineSpeedEstimator::blockEnd() {
  if (measuring_) blocked_ += now() - mark_;
}

bool LineSpeedEstimator::hasEstimate() const { return kbits_ > 128 || window_ >= 2000001; }

}  // namespace rfb
