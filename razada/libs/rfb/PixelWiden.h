#pragma once

// Three-byte pixels widened to four with the spare byte zero: at the top
// (kFirst: the three bytes come first) or at the bottom. The vector form
// gives exactly the plain form's bytes; PixelPaths picks between them.
#include <cstddef>
#include <cstdint>

#include "rfb/PixelCopy.h"
#include "rfb/PixelIo.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace rfb::pixelwiden {

template <bool kFirst>
inline void widenPlain(const uint8_t* src, uint8_t* out, int32_t n) {
  for (int32_t x = 0; x < n; x++) {
    uint32_t v = pixelio::load<3>(src + 3 * x);
    pixelio::store<4>(out + 4 * ptrdiff_t(x), kFirst ? v : v << 8);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a shuffle; loads read 16 bytes, so the last pixels of the row
// go the plain way and nothing past it is read.
template <bool kFirst>
__attribute__((target("ssse3"))) inline void widenSsse3(const uint8_t* src, uint8_t* out,
                                                        int32_t n) {
  const __m128i m =
      kFirst ? _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128)
             : _mm_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
  int32_t x = 0;
  for (; x + 6 <= n; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * ptrdiff_t(x)), _mm_shuffle_epi8(v, m));
  }
  widenPlain<kFirst>(src + 3 * x, out + 4 * ptrdiff_t(x), n - x);
}
#endif

template <bool kFirst>
inline void widen(const uint8_t* src, uint8_t* out, int32_t n) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3 && pixelPaths() == PixelPaths::kVector) {
    widenSsse3<kFirst>(src, out, n);
    return;
  }
#endif
  widenPlain<kFirst>(src, out, n);
}

// The spare byte of four-byte pixels set to zero in place: the last byte of
// each pixel (kLast) or the first.
template <bool kLast>
inline void clearPadPlain(uint8_t* p, int32_t n) {
  for (int32_t x = 0; x < n; x++) p[4 * ptrdiff_t(x) + (kLast ? 3 : 0)] = 0;
}

#if defined(__x86_64__) || defined(__i386__)
template <bool kLast>
__attribute__((target("sse2"))) inline void clearPadSse2(uint8_t* p, int32_t n) {
  const __m128i keep = _mm_set1_epi32(kLast ? 0x00FFFFFF : int(0xFFFFFF00u));
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    __m128i* q = reinterpret_cast<__m128i*>(p + 4 * ptrdiff_t(x));
    _mm_storeu_si128(q, _mm_and_si128(_mm_loadu_si128(q), keep));
  }
  clearPadPlain<kLast>(p + 4 * ptrdiff_t(x), n - x);
}
#endif

template <bool kLast>
inline void clearPad(uint8_t* p, int32_t n) {
#if defined(__x86_64__) || defined(__i386__)
  if (pixelPaths() == PixelPaths::kVector) {
    clearPadSse2<kLast>(p, n);
    return;
  }
#endif
  clearPadPlain<kLast>(p, n);
}

}  // namespace rfb::pixelwiden
