#include "rfb/PixelCopy.h"

#include <atomic>
#include <cstring>
#include <type_traits>
#include <vector>

#include "rfb/FullFramePixelBuffer.h"
#include "rfb/PixelIo.h"
#include "rfb/Region.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace rfb {

namespace {

std::atomic<PixelPaths> gPaths{PixelPaths::kVector};

inline int32_t grey(const Rgba& s) { return (19661 * s.r + 38666 * s.g + 7209 * s.b) >> 16; }

}  // namespace

void setPixelPaths(PixelPaths paths) { gPaths.store(paths, std::memory_order_relaxed); }
PixelPaths pixelPaths() { return gPaths.load(std::memory_order_relaxed); }

void pixelOpCopy(const Rgba& s, Rgba& d) { d = s; }

void pixelOpOver(const Rgba& s, Rgba& d) {
  int32_t k = 255 - s.a;
  d.r = s.r + div255(d.r * k);
  d.g = s.g + div255(d.g * k);
  d.b = s.b + div255(d.b * k);
  d.a = s.a + div255(d.a * k);
}

void pixelOpGrey(const Rgba& s, Rgba& d) {
  int32_t v = grey(s);
  d = Rgba{v, v, v, s.a};
}

void pixelOpGreyOver(const Rgba& s, Rgba& d) {
  int32_t v = grey(s), k = 255 - s.a;
  d.r = v + div255(d.r * k);
  d.g = v + div255(d.g * k);
  d.b = v + div255(d.b * k);
  d.a = s.a + div255(d.a * k);
}

void pixelOpPremultiply(const Rgba& s, Rgba& d) {
  d = Rgba{div255(s.r * s.a), div255(s.g * s.a), div255(s.b * s.a), s.a};
}

void pixelOpUnpremultiply(const Rgba& s, Rgba& d) {
  if (s.a == 0) {
    d = Rgba{0, 0, 0, 0};
    return;
  }
  d = Rgba{(s.r * 255 + s.a / 2) / s.a, (s.g * 255 + s.a / 2) / s.a, (s.b * 255 + s.a / 2) / s.a,
           s.a};
}

void pixelOpHalfOver(const Rgba& s, Rgba& d) {
  int32_t k = 255 - div255(127 * s.a);
  d.r = div255(127 * s.r + k * d.r);
  d.g = div255(127 * s.g + k * d.g);
  d.b = div255(127 * s.b + k * d.b);
  d.a = div255(127 * s.a + k * d.a);
}

void copyRows(const uint8_t* src, uint8_t* dst, plat::Point size, int bpp, int32_t srcStride,
              int32_t dstStride) {
  if (srcStride == 0) srcStride = size.x;
  if (dstStride == 0) dstStride = size.x;
  if (size.x <= 0 || size.y <= 0 || bpp <= 0) return;
  const size_t rowBytes = size_t(size.x) * bpp;
  const ptrdiff_t sStep = ptrdiff_t(srcStride) * bpp, dStep = ptrdiff_t(dstStride) * bpp;
  if (sStep == dStep && size_t(sStep) == rowBytes) {
    std::memcpy(dst, src, rowBytes * size_t(size.y));
    return;
  }
  for (int32_t y = 0; y < size.y; y++) std::memcpy(dst + y * dStep, src + y * sStep, rowBytes);
}

namespace {

template <int B>
void rotateRows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, ptrdiff_t ss, ptrdiff_t ds,
                int rotation) {
  auto at = [&](int32_t col, int32_t row) { return src + (ptrdiff_t(row) * ss + col) * B; };
  // Rotations 2 and 3 produce rows from the bottom up.
  bool up = rotation != 1;
  for (int32_t i = 0; i < h; i++) {
    int32_t y = up ? h - 1 - i : i;
    uint8_t* out = dst + ptrdiff_t(y) * ds * B;
    for (int32_t x = 0; x < w; x++) {
      const uint8_t* in = rotation == 1   ? at(y, w - 1 - x)
                          : rotation == 2 ? at(w - 1 - x, h - 1 - y)
                                          : at(h - 1 - y, x);
      std::memcpy(out + ptrdiff_t(x) * B, in, B);
    }
  }
}

}  // namespace

void copyRowsRotated(const uint8_t* src, uint8_t* dst, plat::Point size, int bpp, int32_t srcStride,
                     int32_t dstStride, int rotation) {
  if (rotation == 0) {
    copyRows(src, dst, size, bpp, srcStride, dstStride);
    return;
  }
  if (rotation < 1 || rotation > 3 || size.x <= 0 || size.y <= 0) return;
  if (srcStride == 0) srcStride = rotation == 2 ? size.x : size.y;
  if (dstStride == 0) dstStride = size.x;
  switch (bpp) {
    case 1:
      rotateRows<1>(src, dst, size.x, size.y, srcStride, dstStride, rotation);
      break;
    case 2:
      rotateRows<2>(src, dst, size.x, size.y, srcStride, dstStride, rotation);
      break;
    case 3:
      rotateRows<3>(src, dst, size.x, size.y, srcStride, dstStride, rotation);
      break;
    case 4:
      rotateRows<4>(src, dst, size.x, size.y, srcStride, dstStride, rotation);
      break;
    default:
      break;
  }
}

namespace {

// One rectangle's worth of conversion: both sides' memory, formats and maps.
struct Job {
  const uint8_t* src;
  ptrdiff_t srcStride;  // pixels
  const PixelFormat* spf;
  const ColourMap* scm;
  uint8_t* dst;
  ptrdiff_t dstStride;  // pixels
  const PixelFormat* dpf;
  const ColourMap* dcm;
  int32_t w;
  int32_t h;
  PixelOp op;
};

// The plain form, the definition of every other: decode both pixels,
// combine, encode.
template <int SB, int DB>
void plainRows(const Job& j) {
  for (int32_t y = 0; y < j.h; y++) {
    const uint8_t* s = j.src + y * j.srcStride * SB;
    uint8_t* d = j.dst + y * j.dstStride * DB;
    for (int32_t x = 0; x < j.w; x++, s += SB, d += DB) {
      Rgba sc{}, dc{};
      j.spf->rgbaFromPixel(pixelio::load<SB>(s), &sc, j.scm);
      j.dpf->rgbaFromPixel(pixelio::load<DB>(d), &dc, j.dcm);
      j.op(sc, dc);
      pixelio::store<DB>(d, j.dpf->pixelFromRGBA(dc, j.dcm));
    }
  }
}

template <int SB>
void plainFrom(const Job& j) {
  switch (j.dpf->bpp) {
    case 8:
      plainRows<SB, 1>(j);
      break;
    case 16:
      plainRows<SB, 2>(j);
      break;
    case 24:
      plainRows<SB, 3>(j);
      break;
    case 32:
      plainRows<SB, 4>(j);
      break;
    default:
      break;
  }
}

void plain(const Job& j) {
  switch (j.spf->bpp) {
    case 8:
      plainFrom<1>(j);
      break;
    case 16:
      plainFrom<2>(j);
      break;
    case 24:
      plainFrom<3>(j);
      break;
    case 32:
      plainFrom<4>(j);
      break;
    default:
      break;
  }
}

// Copies through a table of the 256 source values (8-bit sources of any kind:
// the conversion is a function of the source pixel alone).
template <int DB>
void lut8Rows(const Job& j, const uint32_t* lut) {
  for (int32_t y = 0; y < j.h; y++) {
    const uint8_t* s = j.src + y * j.srcStride;
    uint8_t* d = j.dst + y * j.dstStride * DB;
    for (int32_t x = 0; x < j.w; x++) pixelio::store<DB>(d + x * DB, lut[s[x]]);
  }
}

void lut8(const Job& j) {
  uint32_t lut[256];
  for (uint32_t v = 0; v < 256; v++) {
    Rgba c{};
    j.spf->rgbaFromPixel(v, &c, j.scm);
    lut[v] = j.dpf->pixelFromRGBA(c, j.dcm);
  }
  switch (j.dpf->bpp) {
    case 8:
      lut8Rows<1>(j, lut);
      break;
    case 16:
      lut8Rows<2>(j, lut);
      break;
    case 24:
      lut8Rows<3>(j, lut);
      break;
    case 32:
      lut8Rows<4>(j, lut);
      break;
    default:
      break;
  }
}

// True colour to true colour copy, channel by channel: decoding looks at one
// channel's bits only and encoding ORs one term per channel, so a table per
// source channel gives the destination bits directly.
constexpr int kMaxTableChannel = 4095;

struct ChannelTables {
  std::vector<uint32_t> t[4];
  uint8_t shift[4];
  uint16_t max[4];
  uint32_t constant = 0;  // the alpha term of a source without alpha
};

void buildTables(const Job& j, ChannelTables& ct) {
  PixelFormat s = *j.spf, d = *j.dpf;
  s.bigEndian = false;
  d.bigEndian = false;
  const uint16_t maxes[4] = {s.redMax, s.greenMax, s.blueMax, s.alphaMax};
  const uint8_t shifts[4] = {s.redShift, s.greenShift, s.blueShift, s.alphaShift};
  for (int c = 0; c < 4; c++) {
    ct.max[c] = maxes[c];
    ct.shift[c] = shifts[c];
    ct.t[c].assign(size_t(maxes[c]) + 1, 0);
    for (uint32_t raw = 0; raw <= maxes[c]; raw++) {
      Rgba dec{};
      s.rgbaFromPixel(shifts[c] < 32 ? raw << shifts[c] : 0, &dec, nullptr);
      Rgba one{};
      if (c == 0) one.r = dec.r;
      if (c == 1) one.g = dec.g;
      if (c == 2) one.b = dec.b;
      if (c == 3) one.a = dec.a;
      ct.t[c][raw] = d.pixelFromRGBA(one, nullptr);
    }
  }
  if (s.alphaMax == 0) {
    ct.t[3].assign(1, 0);
    ct.max[3] = 0;
    ct.constant = d.pixelFromRGBA(Rgba{0, 0, 0, 255}, nullptr);
  }
}

template <int SB, int DB>
void tableRows(const Job& j, const ChannelTables& ct) {
  // Everything in locals: the byte stores below may alias any field.
  const PixelFormat spf = *j.spf, dpf = *j.dpf;
  const bool sSwap = spf.swapped(), dSwap = dpf.swapped();
  const uint32_t *tr = ct.t[0].data(), *tg = ct.t[1].data(), *tb = ct.t[2].data(),
                 *ta = ct.t[3].data();
  const unsigned sr = ct.shift[0] < 32 ? ct.shift[0] : 31, sg = ct.shift[1] < 32 ? ct.shift[1] : 31,
                 sb = ct.shift[2] < 32 ? ct.shift[2] : 31, sa = ct.shift[3] < 32 ? ct.shift[3] : 31;
  // A shift past the pixel reads nothing: its mask is 0.
  const uint32_t mr = ct.shift[0] < 32 ? ct.max[0] : 0, mg = ct.shift[1] < 32 ? ct.max[1] : 0,
                 mb = ct.shift[2] < 32 ? ct.max[2] : 0, ma = ct.shift[3] < 32 ? ct.max[3] : 0;
  const uint32_t constant = ct.constant;
  const uint8_t* src = j.src;
  uint8_t* dst = j.dst;
  const ptrdiff_t ss = j.srcStride * SB, ds = j.dstStride * DB;
  const int32_t w = j.w, h = j.h;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = src + y * ss;
    uint8_t* d = dst + y * ds;
    for (int32_t x = 0; x < w; x++) {
      uint32_t p = pixelio::load<SB>(s + x * SB);
      if (sSwap) p = spf.swap(p);
      uint32_t out = tr[(p >> sr) & mr] | tg[(p >> sg) & mg] | tb[(p >> sb) & mb] |
                     ta[(p >> sa) & ma] | constant;
      if (dSwap) out = dpf.swap(out);
      pixelio::store<DB>(d + x * DB, out);
    }
  }
}

template <int SB>
void tablesFrom(const Job& j, const ChannelTables& ct) {
  switch (j.dpf->bpp) {
    case 8:
      tableRows<SB, 1>(j, ct);
      break;
    case 16:
      tableRows<SB, 2>(j, ct);
      break;
    case 24:
      tableRows<SB, 3>(j, ct);
      break;
    case 32:
      tableRows<SB, 4>(j, ct);
      break;
    default:
      break;
  }
}

#if defined(__SSE2__)
// True colour to true colour in 32-bit lanes, four pixels at a time, for
// 16- and 32-bit pixels in memory order with channels of at most 8 bits.
// Decoding divides by the channel's maximum through a multiplier checked
// against every value the channel can hold; encoding rounds by 255 exactly.
struct VecChannel {
  __m128i srcShift, dstShift;
  __m128i srcMax;
  bool decode;                         // scale up from srcMax to 8 bits
  __m128i half = _mm_setzero_si128();  // srcMax / 2
  __m128i mul = _mm_setzero_si128();   // the divisor's multiplier
  __m128i postShift = _mm_setzero_si128();
  bool encode;  // scale down from 8 bits to the destination's maximum
  __m128i dstMax;
};

bool findDivisor(uint32_t m, uint16_t& mul, int& post) {
  const uint32_t h = m / 2;
  for (int s = 0; s <= 8; s++) {
    uint64_t mm = ((uint64_t(1) << (16 + s)) + m - 1) / m;
    if (mm > 65535) return false;
    bool ok = true;
    for (uint32_t raw = 0; raw <= m && ok; raw++) {
      uint32_t n = raw * 255 + h;
      ok = uint32_t((n * mm) >> (16 + s)) == n / m;
    }
    if (ok) {
      mul = uint16_t(mm);
      post = s;
      return true;
    }
  }
  return false;
}

struct VecPlan {
  VecChannel ch[4];
  int n = 0;
  __m128i constant;
};

bool planVector(const PixelFormat& s, const PixelFormat& d, VecPlan& plan) {
  if (!s.trueColour || !d.trueColour || s.swapped() || d.swapped()) return false;
  if ((s.bpp != 16 && s.bpp != 32) || (d.bpp != 16 && d.bpp != 32)) return false;
  const uint16_t smax[4] = {s.redMax, s.greenMax, s.blueMax, s.alphaMax};
  const uint8_t sshift[4] = {s.redShift, s.greenShift, s.blueShift, s.alphaShift};
  const uint16_t dmax[4] = {d.redMax, d.greenMax, d.blueMax, d.alphaMax};
  const uint8_t dshift[4] = {d.redShift, d.greenShift, d.blueShift, d.alphaShift};
  uint32_t constant = 0;
  for (int c = 0; c < 4; c++) {
    if (smax[c] > 255 || dmax[c] > 255) return false;
    if (c == 3 && dmax[3] == 0) continue;  // no alpha bits to write
    if (c == 3 && smax[3] == 0) {
      // Opaque source: the destination's alpha bits are a constant.
      PixelFormat le = d;
      constant = le.pixelFromRGBA(Rgba{0, 0, 0, 255}, nullptr);
      continue;
    }
    if (smax[c] == 0) continue;  // decodes to 0, encodes to nothing
    VecChannel& v = plan.ch[plan.n++];
    v.srcShift = _mm_cvtsi32_si128(sshift[c]);
    v.dstShift = _mm_cvtsi32_si128(dshift[c]);
    // 16-bit sources are masked in 16-bit lanes, 32-bit ones in 32-bit lanes.
    v.srcMax = s.bpp == 16 ? _mm_set1_epi16(int16_t(smax[c])) : _mm_set1_epi32(smax[c]);
    v.decode = smax[c] != 255;
    if (v.decode) {
      uint16_t mul;
      int post;
      if (!findDivisor(smax[c], mul, post)) return false;
      v.half = _mm_set1_epi16(int16_t(smax[c] / 2));
      v.mul = _mm_set1_epi16(int16_t(mul));
      v.postShift = _mm_cvtsi32_si128(post);
    }
    v.encode = dmax[c] != 255;
    v.dstMax = _mm_set1_epi16(int16_t(dmax[c]));
  }
  plan.constant = d.bpp == 16 ? _mm_set1_epi16(int16_t(constant)) : _mm_set1_epi32(int(constant));
  return true;
}

// Eight pixels: each channel is taken into 16-bit lanes, scaled there, and
// put in place at the destination's width.
template <int SB, int DB, int N>
inline void convert8(__m128i a, __m128i b, const VecPlan& plan, __m128i& outA, __m128i& outB) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
  outA = plan.constant;
  outB = plan.constant;
#pragma GCC unroll 4
  for (int i = 0; i < N; i++) {
    const VecChannel& c = plan.ch[i];
    __m128i v;
    if constexpr (SB == 2) {
      v = _mm_and_si128(_mm_srl_epi16(a, c.srcShift), c.srcMax);
    } else {
      v = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(a, c.srcShift), c.srcMax),
                          _mm_and_si128(_mm_srl_epi32(b, c.srcShift), c.srcMax));
    }
    if (c.decode)
      v = _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(v, c255), c.half), c.mul),
                        c.postShift);
    // (x + 128) * 257 >> 16 is (x + 127) / 255 for every x up to 65406.
    if (c.encode) v = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(v, c.dstMax), c128), c257);
    if constexpr (DB == 2) {
      outA = _mm_or_si128(outA, _mm_sll_epi16(v, c.dstShift));
    } else {
      outA = _mm_or_si128(outA, _mm_sll_epi32(_mm_unpacklo_epi16(v, zero), c.dstShift));
      outB = _mm_or_si128(outB, _mm_sll_epi32(_mm_unpackhi_epi16(v, zero), c.dstShift));
    }
  }
}

template <int SB, int DB, int N>
void vectorRows(const Job& j, const VecPlan& plan, const ChannelTables& ct) {
  const uint8_t* src = j.src;
  uint8_t* dst = j.dst;
  const ptrdiff_t ss = j.srcStride * SB, ds = j.dstStride * DB;
  const int32_t w = j.w, h = j.h;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = src + y * ss;
    uint8_t* d = dst + y * ds;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * SB)), b = a;
      if constexpr (SB == 4) b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4 + 16));
      __m128i outA, outB;
      convert8<SB, DB, N>(a, b, plan, outA, outB);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * DB), outA);
      if constexpr (DB == 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4 + 16), outB);
    }
    if (x < w) {
      Job rest = j;
      rest.src = s + x * SB;
      rest.dst = d + x * DB;
      rest.w = w - x;
      rest.h = 1;
      tableRows<SB, DB>(rest, ct);
    }
  }
}

// 32-bit to 16-bit pixels (888 to 565 and the like), sixteen at a time: the
// SSE2 form's arithmetic in 256-bit registers. packs interleaves the two
// 128-bit halves, which one permute at the end puts back in order.
template <int N>
__attribute__((target("avx2"))) void vectorRows42Avx2(const Job& j, const VecPlan& plan,
                                                      const ChannelTables& ct) {
  __m256i smax[4], half[4], mul[4], dmax[4];
  for (int i = 0; i < N; i++) {
    smax[i] = _mm256_broadcastsi128_si256(plan.ch[i].srcMax);
    half[i] = _mm256_broadcastsi128_si256(plan.ch[i].half);
    mul[i] = _mm256_broadcastsi128_si256(plan.ch[i].mul);
    dmax[i] = _mm256_broadcastsi128_si256(plan.ch[i].dstMax);
  }
  const __m256i c255 = _mm256_set1_epi16(255), c128 = _mm256_set1_epi16(128),
                c257 = _mm256_set1_epi16(257);
  const __m256i constant = _mm256_broadcastsi128_si256(plan.constant);
  const ptrdiff_t ss = j.srcStride * 4, ds = j.dstStride * 2;
  for (int32_t y = 0; y < j.h; y++) {
    const uint8_t* s = j.src + y * ss;
    uint8_t* d = j.dst + y * ds;
    int32_t x = 0;
    for (; x + 16 <= j.w; x += 16) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4 + 32));
      __m256i out = constant;
#pragma GCC unroll 4
      for (int i = 0; i < N; i++) {
        const VecChannel& c = plan.ch[i];
        __m256i v = _mm256_packs_epi32(_mm256_and_si256(_mm256_srl_epi32(a, c.srcShift), smax[i]),
                                       _mm256_and_si256(_mm256_srl_epi32(b, c.srcShift), smax[i]));
        if (c.decode)
          v = _mm256_srl_epi16(
              _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(v, c255), half[i]), mul[i]),
              c.postShift);
        if (c.encode)
          v = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(v, dmax[i]), c128), c257);
        out = _mm256_or_si256(out, _mm256_sll_epi16(v, c.dstShift));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x * 2),
                          _mm256_permute4x64_epi64(out, 0xD8));
    }
    if (x < j.w) {
      Job rest = j;
      rest.src = s + x * 4;
      rest.dst = d + x * 2;
      rest.w = j.w - x;
      rest.h = 1;
      tableRows<4, 2>(rest, ct);
    }
  }
}

bool vectorCopy(const Job& j, const ChannelTables& ct) {
  VecPlan plan;
  if (!planVector(*j.spf, *j.dpf, plan)) return false;
  const int kind = (j.spf->bpp == 16 ? 0 : 2) + (j.dpf->bpp == 16 ? 0 : 1);
  auto run = [&](auto n) {
    constexpr int N = decltype(n)::value;
    switch (kind) {
      case 0:
        vectorRows<2, 2, N>(j, plan, ct);
        break;
      case 1:
        vectorRows<2, 4, N>(j, plan, ct);
        break;
      case 2: {
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2)
          vectorRows42Avx2<N>(j, plan, ct);
        else
          vectorRows<4, 2, N>(j, plan, ct);
        break;
      }
      default:
        vectorRows<4, 4, N>(j, plan, ct);
        break;
    }
  };
  switch (plan.n) {
    case 0:
      run(std::integral_constant<int, 0>());
      break;
    case 1:
      run(std::integral_constant<int, 1>());
      break;
    case 2:
      run(std::integral_constant<int, 2>());
      break;
    case 3:
      run(std::integral_constant<int, 3>());
      break;
    default:
      run(std::integral_constant<int, 4>());
      break;
  }
  return true;
}
#endif

// 32-bit pixels with 8-bit channels on both sides: each destination byte is
// one source byte or a constant (alpha 255 for an opaque source, 0 for bytes
// no channel uses), so the copy is a byte shuffle at memory speed.
struct Shuffle32 {
  int8_t from[4];  // source byte per destination byte, -1: the constant
  uint8_t fill[4];
};

int channelByte(const PixelFormat& pf, int shift) {
  return pf.bigEndian ? 3 - shift / 8 : shift / 8;
}

bool byteChannelFormat32(const PixelFormat& pf) {
  return pf.bpp == 32 && pf.trueColour && pf.redMax == 255 && pf.greenMax == 255 &&
         pf.blueMax == 255 && (pf.alphaMax == 0 || pf.alphaMax == 255) && pf.isByteAligned() &&
         pf.redShift <= 24 && pf.greenShift <= 24 && pf.blueShift <= 24 &&
         (pf.alphaMax == 0 || pf.alphaShift <= 24);
}

bool planShuffle32(const PixelFormat& s, const PixelFormat& d, Shuffle32& plan) {
  if (!byteChannelFormat32(s) || !byteChannelFormat32(d)) return false;
  std::memset(plan.from, -1, sizeof(plan.from));
  std::memset(plan.fill, 0, sizeof(plan.fill));
  const int sShift[4] = {s.redShift, s.greenShift, s.blueShift, s.alphaShift};
  const int dShift[4] = {d.redShift, d.greenShift, d.blueShift, d.alphaShift};
  const int channels = d.alphaMax ? 4 : 3;
  unsigned written = 0;
  for (int c = 0; c < channels; c++) {
    int to = channelByte(d, dShift[c]);
    if (written & (1u << to)) return false;  // two channels in one byte: ORed
    written |= 1u << to;
    if (c == 3 && s.alphaMax == 0)
      plan.fill[to] = 255;
    else
      plan.from[to] = int8_t(channelByte(s, sShift[c]));
  }
  return true;
}

void shuffle32Plain(const Job& j, const Shuffle32& p, int32_t x0, int32_t y0, int32_t h) {
  for (int32_t y = y0; y < y0 + h; y++) {
    const uint8_t* s = j.src + y * j.srcStride * 4;
    uint8_t* d = j.dst + y * j.dstStride * 4;
    for (int32_t x = x0; x < j.w; x++)
      for (int k = 0; k < 4; k++) d[x * 4 + k] = p.from[k] < 0 ? p.fill[k] : s[x * 4 + p.from[k]];
  }
}

#if defined(__x86_64__) || defined(__i386__)
void shuffleMask(const Shuffle32& p, int8_t (&mask)[32], uint8_t (&fill)[32]) {
  for (int i = 0; i < 32; i++) {
    int k = i % 4;
    mask[i] = p.from[k] < 0 ? int8_t(-128) : int8_t(i / 4 * 4 + p.from[k]);
    fill[i] = p.fill[k];
  }
}

__attribute__((target("avx2"))) void shuffle32Avx2(const Job& j, const Shuffle32& p) {
  int8_t mask[32];
  uint8_t fill[32];
  shuffleMask(p, mask, fill);
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask));
  const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fill));
  for (int32_t y = 0; y < j.h; y++) {
    const uint8_t* s = j.src + y * j.srcStride * 4;
    uint8_t* d = j.dst + y * j.dstStride * 4;
    int32_t x = 0;
    for (; x + 8 <= j.w; x += 8) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x * 4),
                          _mm256_or_si256(_mm256_shuffle_epi8(v, m), f));
    }
    if (x < j.w) shuffle32Plain(j, p, x, y, 1);
  }
}

#endif

// Without AVX2 the vector path leaves these to the channel tables, whose
// SSE2 form is faster than the plain shuffle.
bool shuffle32(const Job& j, PixelPaths paths) {
  Shuffle32 p;
  if (!planShuffle32(*j.spf, *j.dpf, p)) return false;
  if (paths == PixelPaths::kVector) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (!avx2) return false;
    shuffle32Avx2(j, p);
    return true;
#else
    return false;
#endif
  }
  shuffle32Plain(j, p, 0, 0, j.h);
  return true;
}

bool tableCopy(const Job& j, PixelPaths paths) {
  const PixelFormat &s = *j.spf, &d = *j.dpf;
  if (!s.trueColour || !d.trueColour) return false;
  if (s.redMax > kMaxTableChannel || s.greenMax > kMaxTableChannel ||
      s.blueMax > kMaxTableChannel || s.alphaMax > kMaxTableChannel)
    return false;
  ChannelTables ct;
  buildTables(j, ct);
#if defined(__SSE2__)
  if (paths == PixelPaths::kVector && vectorCopy(j, ct)) return true;
#endif
  switch (s.bpp) {
    case 8:
      tablesFrom<1>(j, ct);
      break;
    case 16:
      tablesFrom<2>(j, ct);
      break;
    case 24:
      tablesFrom<3>(j, ct);
      break;
    case 32:
      tablesFrom<4>(j, ct);
      break;
    default:
      break;
  }
  return true;
}

// 32-bit byte channels with the same colour bytes on both sides and, on a
// source with alpha, the alpha byte of the destination too (or none there).
bool byteChannels32(const PixelFormat& pf) {
  return pf.bpp == 32 && !pf.swapped() && pf.trueColour && pf.redMax == 255 && pf.greenMax == 255 &&
         pf.blueMax == 255 && (pf.alphaMax == 0 || pf.alphaMax == 255) && pf.isByteAligned() &&
         pf.redShift <= 24 && pf.greenShift <= 24 && pf.blueShift <= 24 && pf.alphaShift <= 24;
}

bool over32Applies(const Job& j) {
  const PixelFormat &s = *j.spf, &d = *j.dpf;
  if (!byteChannels32(s) || !byteChannels32(d) || s.alphaMax != 255) return false;
  if (s.redShift != d.redShift || s.greenShift != d.greenShift || s.blueShift != d.blueShift)
    return false;
  if (d.alphaMax == 255 && d.alphaShift != s.alphaShift) return false;
  // All four channel bytes distinct in the source.
  unsigned used = (1u << s.redShift / 8) | (1u << s.greenShift / 8) | (1u << s.blueShift / 8) |
                  (1u << s.alphaShift / 8);
  return used == 0xf;
}

// One pixel of the over shortcut, as the plain form computes it.
inline uint32_t over32Pixel(uint32_t sp, uint32_t dp, const PixelFormat& s, const PixelFormat& d) {
  uint32_t sa = (sp >> s.alphaShift) & 255;
  uint32_t k = 255 - sa;
  uint32_t da = d.alphaMax ? (dp >> d.alphaShift) & 255 : 255;
  auto ch = [&](unsigned shift) {
    return ((sp >> shift) & 255) + (((dp >> shift) & 255) * k + 127) / 255;
  };
  uint32_t out = (ch(s.redShift) << s.redShift) | (ch(s.greenShift) << s.greenShift) |
                 (ch(s.blueShift) << s.blueShift);
  if (d.alphaMax) out |= (sa + (da * k + 127) / 255) << d.alphaShift;
  return out;
}

void over32Scalar(const Job& j, int32_t x0, int32_t y) {
  const uint8_t* s = j.src + y * j.srcStride * 4;
  uint8_t* d = j.dst + y * j.dstStride * 4;
  for (int32_t x = x0; x < j.w; x++)
    pixelio::store<4>(d + x * 4, over32Pixel(pixelio::load<4>(s + x * 4),
                                             pixelio::load<4>(d + x * 4), *j.spf, *j.dpf));
}

#if defined(__SSE2__)
// Four pixels at a time in 16-bit lanes; a group whose result spills past a
// byte (a source that is not premultiplied) is redone pixel by pixel.
template <int kAlphaIndex, bool kDstAlpha>
void over32VectorRows(const Job& j) {
  const PixelFormat sf = *j.spf, df = *j.dpf;
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
  uint32_t keep = (0xffu << sf.redShift) | (0xffu << sf.greenShift) | (0xffu << sf.blueShift);
  if (kDstAlpha) keep |= 0xffu << df.alphaShift;
  const __m128i keepMask = _mm_set1_epi32(int(keep));
  const __m128i alphaMask = _mm_set1_epi32(int(0xffu << sf.alphaShift));
  // Without alpha the destination decodes with alpha 255.
  uint16_t lane[8] = {};
  lane[kAlphaIndex] = lane[kAlphaIndex + 4] = 255;
  const __m128i daFill = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane));
  constexpr int kShuffle = kAlphaIndex * 0x55;

  // The blended part of the destination, div255(d * (255 - alpha)), per half.
  auto scaled = [&](__m128i s16, __m128i d16) {
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, kShuffle), kShuffle);
    if (!kDstAlpha) d16 = _mm_or_si128(d16, daFill);  // the lane holds 0..255: OR gives 255
    __m128i k = _mm_sub_epi16(c255, a);
    // (x + 128) * 257 >> 16 is (x + 127) / 255 for every x up to 65406.
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(d16, k), c128), c257);
  };
  const int keepBits = _mm_movemask_epi8(keepMask);

  const uint8_t* src = j.src;
  uint8_t* dst = j.dst;
  const ptrdiff_t ss = j.srcStride * 4, ds = j.dstStride * 4;
  const int32_t w = j.w, h = j.h;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = src + y * ss;
    uint8_t* d = dst + y * ds;
    int32_t x = 0;
    for (; x + 4 <= w; x += 4) {
      __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
      __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x * 4));
      // Opaque groups give the source, empty ones the destination (cursors
      // and glyphs are mostly both): the plain form's bytes without the sums.
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sv, alphaMask), alphaMask)) == 0xffff) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), _mm_and_si128(sv, keepMask));
        continue;
      }
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(sv, zero)) == 0xffff) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), _mm_and_si128(dv, keepMask));
        continue;
      }
      __m128i t =
          _mm_packus_epi16(scaled(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero)),
                           scaled(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero)));
      // A sum past 255 in a byte the destination keeps spills into its
      // neighbour in the plain form: such a group goes pixel by pixel.
      __m128i sum = _mm_add_epi8(sv, t);
      if (~_mm_movemask_epi8(_mm_cmpeq_epi8(sum, _mm_adds_epu8(sv, t))) & keepBits) [[unlikely]] {
        for (int i = 0; i < 4; i++)
          pixelio::store<4>(d + (x + i) * 4,
                            over32Pixel(pixelio::load<4>(s + (x + i) * 4),
                                        pixelio::load<4>(d + (x + i) * 4), sf, df));
        continue;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), _mm_and_si128(sum, keepMask));
    }
    for (; x < w; x++)
      pixelio::store<4>(
          d + x * 4, over32Pixel(pixelio::load<4>(s + x * 4), pixelio::load<4>(d + x * 4), sf, df));
  }
}

// div255(d * (255 - alpha)) for four pixels in 16-bit lanes of each half.
template <int kAlphaIndex, bool kDstAlpha>
__attribute__((target("avx2"))) inline __m256i over32Avx2Scaled(__m256i s16, __m256i d16,
                                                                __m256i daFill) {
  constexpr int kShuffle = kAlphaIndex * 0x55;
  __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, kShuffle), kShuffle);
  if (!kDstAlpha) d16 = _mm256_or_si256(d16, daFill);
  __m256i k = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
  return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(d16, k), _mm256_set1_epi16(128)),
                            _mm256_set1_epi16(257));
}

// The same eight pixels at a time.
template <int kAlphaIndex, bool kDstAlpha>
__attribute__((target("avx2"))) void over32Avx2Rows(const Job& j) {
  const PixelFormat sf = *j.spf, df = *j.dpf;
  const __m256i zero = _mm256_setzero_si256();
  uint32_t keep = (0xffu << sf.redShift) | (0xffu << sf.greenShift) | (0xffu << sf.blueShift);
  if (kDstAlpha) keep |= 0xffu << df.alphaShift;
  const __m256i keepMask = _mm256_set1_epi32(int(keep));
  const __m256i alphaMask = _mm256_set1_epi32(int(0xffu << sf.alphaShift));
  uint16_t lane[16] = {};
  for (int i = kAlphaIndex; i < 16; i += 4) lane[i] = 255;
  const __m256i daFill = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lane));
  const uint32_t keepBits = uint32_t(_mm256_movemask_epi8(keepMask));
  const ptrdiff_t ss = j.srcStride * 4, ds = j.dstStride * 4;
  for (int32_t y = 0; y < j.h; y++) {
    const uint8_t* s = j.src + y * ss;
    uint8_t* d = j.dst + y * ds;
    int32_t x = 0;
    for (; x + 8 <= j.w; x += 8) {
      __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4));
      __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x * 4));
      __m256i* out = reinterpret_cast<__m256i*>(d + x * 4);
      if (uint32_t(_mm256_movemask_epi8(
              _mm256_cmpeq_epi32(_mm256_and_si256(sv, alphaMask), alphaMask))) == 0xffffffffu) {
        _mm256_storeu_si256(out, _mm256_and_si256(sv, keepMask));
        continue;
      }
      if (uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi32(sv, zero))) == 0xffffffffu) {
        _mm256_storeu_si256(out, _mm256_and_si256(dv, keepMask));
        continue;
      }
      // Unpacking works within each 128-bit half; packing puts the halves back.
      __m256i t = _mm256_packus_epi16(
          over32Avx2Scaled<kAlphaIndex, kDstAlpha>(_mm256_unpacklo_epi8(sv, zero),
                                                   _mm256_unpacklo_epi8(dv, zero), daFill),
          over32Avx2Scaled<kAlphaIndex, kDstAlpha>(_mm256_unpackhi_epi8(sv, zero),
                                                   _mm256_unpackhi_epi8(dv, zero), daFill));
      __m256i sum = _mm256_add_epi8(sv, t);
      if (~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(sum, _mm256_adds_epu8(sv, t)))) &
          keepBits) [[unlikely]] {
        for (int i = 0; i < 8; i++)
          pixelio::store<4>(d + (x + i) * 4,
                            over32Pixel(pixelio::load<4>(s + (x + i) * 4),
                                        pixelio::load<4>(d + (x + i) * 4), sf, df));
        continue;
      }
      _mm256_storeu_si256(out, _mm256_and_si256(sum, keepMask));
    }
    for (; x < j.w; x++)
      pixelio::store<4>(
          d + x * 4, over32Pixel(pixelio::load<4>(s + x * 4), pixelio::load<4>(d + x * 4), sf, df));
  }
}

template <int kAlphaIndex>
void over32VectorFor(const Job& j) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && j.w >= 8) {
    if (j.dpf->alphaMax)
      over32Avx2Rows<kAlphaIndex, true>(j);
    else
      over32Avx2Rows<kAlphaIndex, false>(j);
    return;
  }
  if (j.dpf->alphaMax)
    over32VectorRows<kAlphaIndex, true>(j);
  else
    over32VectorRows<kAlphaIndex, false>(j);
}

void over32Vector(const Job& j) {
  switch (j.spf->alphaShift / 8) {
    case 0:
      over32VectorFor<0>(j);
      break;
    case 1:
      over32VectorFor<1>(j);
      break;
    case 2:
      over32VectorFor<2>(j);
      break;
    default:
      over32VectorFor<3>(j);
      break;
  }
}
#endif

void over32(const Job& j, PixelPaths paths) {
#if defined(__SSE2__)
  if (paths == PixelPaths::kVector) {
    over32Vector(j);
    return;
  }
#endif
  for (int32_t y = 0; y < j.h; y++) over32Scalar(j, 0, y);
}

// Below this many pixels a table costs more than it saves.
constexpr int64_t kTableMinPixels = 256;

void convert(const Job& j) {
  PixelPaths paths = pixelPaths();
  if (paths != PixelPaths::kPlain) {
    int64_t pixels = int64_t(j.w) * j.h;
    if (j.op == pixelOpCopy && shuffle32(j, paths)) return;
    if (j.op == pixelOpCopy && pixels >= kTableMinPixels) {
      if (j.spf->bpp == 8 && pixelio::supported(j.dpf->bpp)) {
        lut8(j);
        return;
      }
      if (pixelio::supported(j.spf->bpp) && pixelio::supported(j.dpf->bpp) && tableCopy(j, paths))
        return;
    }
    if (j.op == pixelOpOver && over32Applies(j)) {
      over32(j, paths);
      return;
    }
  }
  plain(j);
}

}  // namespace

void PixelBuffer::copyRectTo(plat::Point srcPos, FullFramePixelBuffer& dst, const Rect& dstRect,
                             PixelOp op) const {
  plat::Point toDst(dstRect.tl.x - srcPos.x, dstRect.tl.y - srcPos.y);
  Rect c = dstRect.intersect(rect_.translate(toDst)).intersect(dst.getRect());
  if (c.isEmpty()) return;
  Rect srcRect = c.translate(plat::Point(-toDst.x, -toDst.y));
  if (op == pixelOpCopy || (op == pixelOpOver && format_.alphaMax == 0)) {
    if (format_.equal(dst.getPf())) {
      int32_t stride;
      const uint8_t* s = getPixelsR(srcRect, &stride);
      dst.imageRect(c, s, stride);
      return;
    }
    op = pixelOpCopy;
  }
  if (!pixelio::supported(format_.bpp) || !pixelio::supported(dst.getPf().bpp)) return;
  Job j;
  int32_t ss, ds;
  j.src = getPixelsR(srcRect, &ss);
  j.scm = getColourMap();
  j.dst = dst.getPixelsRW(c, &ds);
  j.dcm = dst.getColourMap();
  j.srcStride = ss;
  j.dstStride = ds;
  j.spf = &format_;
  j.dpf = &dst.getPf();
  j.w = c.width();
  j.h = c.height();
  j.op = op;
  convert(j);
}

void PixelBuffer::copyRegionTo(plat::Point srcOffset, FullFramePixelBuffer& dst,
                               const Region& region, plat::Point chunk) const {
  if (region.isEmpty()) return;
  for (const RgnRect& box : region) {
    Rect b(box);
    int32_t cw = chunk.x > 0 ? chunk.x : b.width(), ch = chunk.y > 0 ? chunk.y : b.height();
    for (int32_t y = b.tl.y; y < b.br.y; y += ch) {
      for (int32_t x = b.tl.x; x < b.br.x; x += cw) {
        Rect c = Rect(x, y, x + cw, y + ch).intersect(b);
        int32_t stride;
        const uint8_t* s = getPixelsR(c.translate(srcOffset), &stride);
        dst.imageRect(c, s, stride);
      }
    }
  }
}

}  // namespace rfb
