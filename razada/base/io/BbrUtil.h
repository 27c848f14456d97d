#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plat/Timer.h"

// Arithmetic shared by the two halves of the BBR model.
namespace io::bbr {

// The loop's clock, so that a simulated clock drives the model in tests.
inline int64_t clockNow() {
  const plat::TimerManager* m = plat::TimerManager::currentOrNull();
  return m ? m->monotonicNow() : plat::monotonicNow();
}

inline double clamp(double x, double lo, double hi) { return std::max(std::min(x, hi), lo); }

// Toward zero; values beyond the type saturate (NaN gives 0).
inline int32_t trunc32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

inline int64_t trunc64(double x) {
  if (!(x == x)) return 0;
  if (x >= 9223372036854775807.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

inline int32_t addSat32(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT32_MAX : INT32_MIN;
  return r;
}

// Log forms: KiB/s from bytes per tick, milliseconds from ticks.
inline double kib(double bytesPerTick) { return bytesPerTick * 9765; }
inline double ms(int64_t ticks) { return static_cast<double>(ticks) / 10000.0; }

}  // namespace io::bbr
