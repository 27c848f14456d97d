/*
 * Keeps the time source for certificate checks in one process-wide atomic pointer, so a swap is
 * seen by every thread.
 */
#include "ssl/CertClock.h"

#include <atomic>
#include <ctime>

namespace ssl {

namespace {
std::atomic<CertClockFn> clockFn{nullptr};
}

CertClockFn setCertClock(CertClockFn clock) { return clockFn.exchange(clock); }

int64_t certClockNow() {
  CertClockFn fn = clockFn.load();
  return fn ? fn() : static_cast<int64_t>(std::time(nullptr));
}

}  // namespace ssl
