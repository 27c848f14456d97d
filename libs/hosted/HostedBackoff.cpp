#include "hosted/HostedBackoff.h"

#include "plat/LogSrc.h"

namespace hosted {

namespace {

plat::LogSrc vlog("HostedBackoff");

}  // namespace

int32_t HostedBackoff::next(int32_t maxSecs) {
  if (resetAt_ != -1 && plat::Clock::monotonic(clock_) > resetAt_ && delaySecs_ != kMinSecs) {
    delaySecs_ = kMinSecs;
    vlog.debug("[%p] Reset to %ds", static_cast<void*>(this), kMinSecs);
  }
  resetAt_ = -1;
  int32_t result = delaySecs_ < maxSecs ? delaySecs_ : maxSecs;
  // Doubling saturates: a maximum near 2^31 s would otherwise wrap negative.
  delaySecs_ = result > INT32_MAX / 2 ? INT32_MAX : result * 2;
  vlog.debug("[%p] Returned %ds (max: %ds)", static_cast<void*>(this), result, maxSecs);
  return result;
}

void HostedBackoff::reset() {
  if (delaySecs_ == kMinSecs) return;
  delaySecs_ = kMinSecs;
  resetAt_ = -1;
  vlog.debug("[%p] Reset to %ds", static_cast<void*>(this), kMinSecs);
}

void HostedBackoff::scheduleReset() {
  if (resetAt_ != -1) return;
  resetAt_ = plat::Clock::monotonic(clock_) + int64_t(kResetSecs) * 10000000;
  vlog.debug("[%p] Reset scheduled, will reset backoff in %ds", static_cast<void*>(this),
             kResetSecs);
}

}  // namespace hosted
