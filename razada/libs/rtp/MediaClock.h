#pragma once

#include <cstdint>

namespace rtp {

// Now on the monotonic clock in 100 ns ticks: the clock of the thread's timer
// manager when there is one (tests run it on a fake clock), else the system's.
int64_t mediaNow();

// A tick count in the 64-bit NTP format (32.32 fixed point seconds),
// saturating; the compact form is its middle 32 bits.
uint64_t ntpFromTicks(int64_t ticks);
inline uint32_t compactNtp(uint64_t ntp) { return static_cast<uint32_t>(ntp >> 16); }

}  // namespace rtp
