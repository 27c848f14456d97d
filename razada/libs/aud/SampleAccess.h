#pragma once

#include <cstdint>
#include <cstring>

#include "aud/AudioFormat.h"

namespace aud::sample {

// Sample k of a block of one sample type, by the rules of AudioFormat's
// readSample and writeSample, in a form the compiler vectorises.
template <SampleType T>
inline float load(const uint8_t* p, int32_t k) {
  if constexpr (T == SampleType::kFloat) {
    float v;
    std::memcpy(&v, p + 4 * k, 4);
    return v;
  } else if constexpr (T == SampleType::kS16LE || T == SampleType::kS16BE) {
    uint16_t u;
    std::memcpy(&u, p + 2 * k, 2);
    if constexpr (T == SampleType::kS16BE) u = __builtin_bswap16(u);
    return static_cast<float>(static_cast<int16_t>(u)) * kFrom16;
  } else {
    const uint8_t* q = p + 3 * k;
    uint32_t u = T == SampleType::kS24BE
                     ? (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8)
                     : (uint32_t(q[2]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[0]) << 8);
    return static_cast<float>(static_cast<int32_t>(u) >> 8) * kFrom24;
  }
}

template <SampleType T>
inline void store(uint8_t* p, int32_t k, float v) {
  if constexpr (T == SampleType::kFloat) {
    std::memcpy(p + 4 * k, &v, 4);
  } else if constexpr (T == SampleType::kS16LE || T == SampleType::kS16BE) {
    uint16_t u = static_cast<uint16_t>(to16(v));
    if constexpr (T == SampleType::kS16BE) u = __builtin_bswap16(u);
    std::memcpy(p + 2 * k, &u, 2);
  } else {
    uint32_t u = static_cast<uint32_t>(to24(v));
    uint8_t* q = p + 3 * k;
    q[T == SampleType::kS24BE ? 0 : 2] = static_cast<uint8_t>(u >> 16);
    q[1] = static_cast<uint8_t>(u >> 8);
    q[T == SampleType::kS24BE ? 2 : 0] = static_cast<uint8_t>(u);
  }
}

// Calls f(k) for k in [0, n): blocks of 8 with a fixed count, which the
// compiler turns into vector code, then the scalar tail.
// Indexes are 32-bit: their conversion to float vectorises, a 64-bit one
// does not on x86-64's base instruction set.
template <typename F>
inline void forBlocks(int32_t n, F&& f) {
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    for (int32_t j = 0; j < 8; j++) f(k + j);
  }
  for (; k < n; k++) f(k);
}

// Runs fn.template operator()<T>() for the format's sample type; false for none.
template <typename F>
inline bool dispatch(SampleType t, F&& fn) {
  switch (t) {
    case SampleType::kS16BE:
      fn.template operator()<SampleType::kS16BE>();
      return true;
    case SampleType::kS16LE:
      fn.template operator()<SampleType::kS16LE>();
      return true;
    case SampleType::kS24BE:
      fn.template operator()<SampleType::kS24BE>();
      return true;
    case SampleType::kS24LE:
      fn.template operator()<SampleType::kS24LE>();
      return true;
    case SampleType::kFloat:
      fn.template operator()<SampleType::kFloat>();
      return true;
    default:
      return false;
  }
}

}  // namespace aud::sample
