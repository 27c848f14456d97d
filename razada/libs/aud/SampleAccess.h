#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "aud/AudioFormat.h"

namespace aud::sample {

constexpr bool isInt(SampleType t) { return t != SampleType::kFloat && t != SampleType::kNone; }

// Integer sample k in 24-bit scale (16-bit values times 256), so that
// integer to integer conversion moves bytes.
template <SampleType T>
inline int32_t loadRaw(const uint8_t* p, int32_t k) {
  if constexpr (T == SampleType::kS16LE || T == SampleType::kS16BE) {
    uint16_t u;
    std::memcpy(&u, p + 2 * k, 2);
    if constexpr (T == SampleType::kS16BE) u = __builtin_bswap16(u);
    return int32_t(static_cast<int16_t>(u)) * 256;
  } else {
    const uint8_t* q = p + 3 * k;
    uint32_t u = T == SampleType::kS24BE
                     ? (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8)
                     : (uint32_t(q[2]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[0]) << 8);
    return static_cast<int32_t>(u) >> 8;
  }
}

template <SampleType T>
inline void storeRaw(uint8_t* p, int32_t k, int32_t v) {
  if constexpr (T == SampleType::kS16LE || T == SampleType::kS16BE) {
    uint16_t u = static_cast<uint16_t>(v >> 8);
    if constexpr (T == SampleType::kS16BE) u = __builtin_bswap16(u);
    std::memcpy(p + 2 * k, &u, 2);
  } else {
    uint32_t u = static_cast<uint32_t>(v);
    uint8_t* q = p + 3 * k;
    q[T == SampleType::kS24BE ? 0 : 2] = static_cast<uint8_t>(u >> 16);
    q[1] = static_cast<uint8_t>(u >> 8);
    q[T == SampleType::kS24BE ? 2 : 0] = static_cast<uint8_t>(u);
  }
}

// Sample k of a block of one sample type, by the rules of AudioFormat's
// readSample and writeSample. A 16-bit value times 256 times 2^-23 is
// exactly the value times 2^-15.
template <SampleType T>
inline float load(const uint8_t* p, int32_t k) {
  if constexpr (T == SampleType::kFloat) {
    float v;
    std::memcpy(&v, p + 4 * k, 4);
    return v;
  } else {
    return static_cast<float>(loadRaw<T>(p, k)) * kFrom24;
  }
}

template <SampleType T>
inline void store(uint8_t* p, int32_t k, float v) {
  if constexpr (T == SampleType::kFloat) {
    std::memcpy(p + 4 * k, &v, 4);
  } else if constexpr (T == SampleType::kS16LE || T == SampleType::kS16BE) {
    storeRaw<T>(p, k, to16(v) * 256);
  } else {
    storeRaw<T>(p, k, to24(v));
  }
}

// Four samples at a time for the 16-bit and float types, in the compilers'
// generic 16-byte vectors, with the same operations lane by lane as load
// and store above. The loops below take two of them per block of eight.
using V4f = float __attribute__((vector_size(16)));
using V4i = int32_t __attribute__((vector_size(16)));
using V4s = int16_t __attribute__((vector_size(8)));
using V4u = uint16_t __attribute__((vector_size(8)));

template <SampleType T>
constexpr bool kHasVector =
    T == SampleType::kFloat || T == SampleType::kS16LE || T == SampleType::kS16BE;

inline V4i iota4(int32_t k) { return V4i{0, 1, 2, 3} + k; }

inline V4f select4(V4i mask, V4f a, V4f b) {
  return reinterpret_cast<V4f>((mask & reinterpret_cast<V4i>(a)) |
                               (~mask & reinterpret_cast<V4i>(b)));
}

template <SampleType T>
inline V4f load4(const uint8_t* p, int32_t k) {
  if constexpr (T == SampleType::kFloat) {
    V4f v;
    std::memcpy(&v, p + 4 * k, sizeof v);
    return v;
  } else {
    V4u u;
    std::memcpy(&u, p + 2 * k, sizeof u);
    if constexpr (T == SampleType::kS16BE) u = (u << 8) | (u >> 8);
    return __builtin_convertvector(__builtin_convertvector(reinterpret_cast<V4s>(u), V4i), V4f) *
           kFrom16;
  }
}

template <SampleType T>
inline void store4(uint8_t* p, int32_t k, V4f v) {
  if constexpr (T == SampleType::kFloat) {
    std::memcpy(p + 4 * k, &v, sizeof v);
  } else {
    const V4f hi = V4f{} + 32767.0f, lo = V4f{} - 32768.0f;
    V4f x = v * 32767.0f;
    x = select4(x < hi, x, hi);  // NaN compares false and takes hi, as in to16
    x = select4(x > lo, x, lo);
    V4u u = reinterpret_cast<V4u>(__builtin_convertvector(__builtin_convertvector(x, V4i), V4s));
    if constexpr (T == SampleType::kS16BE) u = (u << 8) | (u >> 8);
    std::memcpy(p + 2 * k, &u, sizeof u);
  }
}

// Runs vec(k) on four samples, two at a time, where the type has a vector form,
// then scalar(k) on the rest.
template <SampleType T, typename V, typename S>
inline void forBlocks(int32_t n, V&& vec, S&& scalar) {
  int32_t k = 0;
  if constexpr (kHasVector<T>)
    for (; k + 8 <= n; k += 8) {
      vec(k);
      vec(k + 4);
    }
  for (; k < n; k++) scalar(k);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#if defined(__x86_64__)
// Eight samples at a time with AVX2, for the CPUs that have it: the same
// operations lane by lane as load4 and store4 (no fused multiply-add, whose
// single rounding would differ). Callers test hasAvx2() first.
#define QTM_AUD_AVX2 __attribute__((target("avx2")))

inline bool hasAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

QTM_AUD_AVX2 inline __m128i swapBytes16(__m128i u) {
  return _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
}

template <SampleType T>
QTM_AUD_AVX2 inline __m256 load8(const uint8_t* p, int32_t k) {
  if constexpr (T == SampleType::kFloat) {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(p + 4 * k));
  } else {
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
    if constexpr (T == SampleType::kS16BE) u = swapBytes16(u);
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(u)), _mm256_set1_ps(kFrom16));
  }
}

template <SampleType T>
QTM_AUD_AVX2 inline void store8(uint8_t* p, int32_t k, __m256 v) {
  if constexpr (T == SampleType::kFloat) {
    _mm256_storeu_ps(reinterpret_cast<float*>(p + 4 * k), v);
  } else {
    __m256 x = _mm256_mul_ps(v, _mm256_set1_ps(32767.0f));
    // min is x < hi ? x : hi and max x > lo ? x : lo: NaN takes hi, as in to16.
    x = _mm256_max_ps(_mm256_min_ps(x, _mm256_set1_ps(32767.0f)), _mm256_set1_ps(-32768.0f));
    const __m256i i = _mm256_cvttps_epi32(x);
    __m128i u = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
    if constexpr (T == SampleType::kS16BE) u = swapBytes16(u);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * k), u);
  }
}
#endif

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
