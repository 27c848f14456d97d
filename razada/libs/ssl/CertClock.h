#pragma once

#include <cstdint>

namespace ssl {

// The clock that certificate validity is judged by, in seconds since 1970.
// Verification at a given time replaces it for a while; null restores the
// system clock. Answers the clock it replaced (null: the system's).
using CertClockFn = int64_t (*)();
CertClockFn setCertClock(CertClockFn clock);
int64_t certClockNow();

}  // namespace ssl
