#include "rfb/TransPixelBuffer.h"

#include <cstring>
#include <type_traits>

#include "plat/Assert.h"
#include "rfb/ColorCubeOrth.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelIo.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RFB_TRANS_SSSE3 1
#endif

namespace rfb {

namespace {

// Table entries are as wide as the output pixel, 24 bits in four bytes.
template <int OB>
using Entry = std::conditional_t<OB == 1, uint8_t, std::conditional_t<OB == 2, uint16_t, uint32_t>>;

inline int entryBytesFor(int outBpp) { return outBpp == 8 ? 1 : outBpp == 16 ? 2 : 4; }

template <int IB>
inline uint32_t swapIn(uint32_t p) {
  if constexpr (IB == 2) return uint32_t(__builtin_bswap16(uint16_t(p)));
  if constexpr (IB == 4) return __builtin_bswap32(p);
  return p;
}

// ---- routines ----

template <int IB, int OB>
void transSimple(const void* table, const PixelFormat&, const uint8_t* in, int32_t inStride,
                 const PixelFormat&, uint8_t* out, int32_t outStride, int32_t w, int32_t h) {
  const Entry<OB>* t = static_cast<const Entry<OB>*>(table);
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = in + ptrdiff_t(y) * inStride * IB;
    uint8_t* d = out + ptrdiff_t(y) * outStride * OB;
    for (int32_t x = 0; x < w; x++, s += IB, d += OB)
      pixelio::store<OB>(d, t[pixelio::load<IB>(s)]);
  }
}

// Palette input wider than 16 bits: one table entry per palette index.
template <int IB, int OB>
void transIndexed(const void* table, const PixelFormat& inPF, const uint8_t* in, int32_t inStride,
                  const PixelFormat&, uint8_t* out, int32_t outStride, int32_t w, int32_t h) {
  const Entry<OB>* t = static_cast<const Entry<OB>*>(table);
  const bool swapped = inPF.swapped();
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = in + ptrdiff_t(y) * inStride * IB;
    uint8_t* d = out + ptrdiff_t(y) * outStride * OB;
    for (int32_t x = 0; x < w; x++, s += IB, d += OB) {
      uint32_t p = pixelio::load<IB>(s);
      if (swapped) p = inPF.swap(p);
      pixelio::store<OB>(d, t[p & 0xff]);
    }
  }
}

template <int IB, int OB, bool Swap, bool Cube>
void transChannelT(const void* table, const PixelFormat& pf, const uint8_t* in, int32_t inStride,
                   uint8_t* out, int32_t outStride, int32_t w, int32_t h) {
  const Entry<OB>* tr = static_cast<const Entry<OB>*>(table);
  const Entry<OB>* tg = tr + pf.redMax + 1;
  const Entry<OB>* tb = tg + pf.greenMax + 1;
  const Entry<OB>* tc = tb + pf.blueMax + 1;
  const uint32_t rm = pf.redMax, gm = pf.greenMax, bm = pf.blueMax;
  // A channel without bits may carry any shift; masking keeps it defined.
  const unsigned rs = pf.redShift & 31u, gs = pf.greenShift & 31u, bs = pf.blueShift & 31u;
  const bool fast555 =
      IB == 2 && !Swap && rm == 31 && gm == 31 && bm == 31 && rs == 10 && gs == 5 && bs == 0;
  // The usual true-colour source: constant shifts keep the loop in registers.
  const bool fast888 =
      IB == 4 && !Swap && rm == 255 && gm == 255 && bm == 255 && rs == 16 && gs == 8 && bs == 0;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = in + ptrdiff_t(y) * inStride * IB;
    uint8_t* d = out + ptrdiff_t(y) * outStride * OB;
    if (fast888) {
      for (int32_t x = 0; x < w; x++, s += IB, d += OB) {
        uint32_t p = pixelio::load<IB>(s);
        uint32_t v = uint32_t(tr[(p >> 16) & 255]) + tg[(p >> 8) & 255] + tb[p & 255];
        if constexpr (Cube) v = tc[v];
        pixelio::store<OB>(d, v);
      }
      continue;
    }
    if (fast555) {
      for (int32_t x = 0; x < w; x++, s += IB, d += OB) {
        uint32_t p = pixelio::load<IB>(s);
        uint32_t v = uint32_t(tr[(p >> 10) & 31]) + tg[(p >> 5) & 31] + tb[p & 31];
        if constexpr (Cube) v = tc[v];
        pixelio::store<OB>(d, v);
      }
      continue;
    }
    for (int32_t x = 0; x < w; x++, s += IB, d += OB) {
      uint32_t p = pixelio::load<IB>(s);
      if constexpr (Swap) p = swapIn<IB>(p);
      uint32_t v = uint32_t(tr[(p >> rs) & rm]) + tg[(p >> gs) & gm] + tb[(p >> bs) & bm];
      if constexpr (Cube) v = tc[v];
      pixelio::store<OB>(d, v);
    }
  }
}

// Big-endian input is read swapped, so the tables work on the channel values.
template <int IB, int OB, bool Cube>
void transChannel(const void* table, const PixelFormat& inPF, const uint8_t* in, int32_t inStride,
                  const PixelFormat&, uint8_t* out, int32_t outStride, int32_t w, int32_t h) {
  if (inPF.swapped())
    transChannelT<IB, OB, true, Cube>(table, inPF, in, inStride, out, outStride, w, h);
  else
    transChannelT<IB, OB, false, Cube>(table, inPF, in, inStride, out, outStride, w, h);
}

// Byte shuffles: out byte k = in byte order[k], 0xff meaning a zero byte.
template <int IB, int OB>
void shufflePlain(const uint8_t* order, const uint8_t* in, int32_t inStride, uint8_t* out,
                  int32_t outStride, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = in + ptrdiff_t(y) * inStride * IB;
    uint8_t* d = out + ptrdiff_t(y) * outStride * OB;
    for (int32_t x = 0; x < w; x++, s += IB, d += OB)
      for (int k = 0; k < OB; k++) d[k] = order[k] == 0xff ? 0 : s[order[k]];
  }
}

constexpr uint8_t kOrder32To24[3] = {2, 1, 0};
constexpr uint8_t kOrder24To32[4] = {2, 1, 0, 0xff};
constexpr uint8_t kOrder32To32[4] = {2, 1, 0, 3};

#ifdef RFB_TRANS_SSSE3
bool haveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}

// Four input pixels at a time: 16 bytes in for 32-bit input, 12 for 24-bit.
// Rows end with the plain form, so no byte past either row is touched.
template <int IB, int OB>
__attribute__((target("ssse3"))) void shuffleVector(const uint8_t* order, const uint8_t* in,
                                                    int32_t inStride, uint8_t* out,
                                                    int32_t outStride, int32_t w, int32_t h) {
  alignas(16) int8_t mask[16];
  std::memset(mask, -1, sizeof(mask));
  for (int p = 0; p < 4; p++)
    for (int k = 0; k < OB; k++)
      if (order[k] != 0xff) mask[p * OB + k] = int8_t(p * IB + order[k]);
  const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = in + ptrdiff_t(y) * inStride * IB;
    uint8_t* d = out + ptrdiff_t(y) * outStride * OB;
    int32_t x = 0;
    // Loads read 16 bytes and stores write 16: keep both inside the row.
    constexpr int32_t kNeed = (IB == 3 || OB == 3) ? 6 : 4;
    for (; x + kNeed <= w; x += 4) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + ptrdiff_t(x) * IB));
      v = _mm_shuffle_epi8(v, m);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + ptrdiff_t(x) * OB), v);
    }
    shufflePlain<IB, OB>(order, s + ptrdiff_t(x) * IB, 0, d + ptrdiff_t(x) * OB, 0, w - x, 1);
  }
}
#endif

template <int IB, int OB, const uint8_t* Order>
void transShuffle(const void*, const PixelFormat&, const uint8_t* in, int32_t inStride,
                  const PixelFormat&, uint8_t* out, int32_t outStride, int32_t w, int32_t h) {
#ifdef RFB_TRANS_SSSE3
  if (pixelPaths() == PixelPaths::kVector && haveSsse3()) {
    shuffleVector<IB, OB>(Order, in, inStride, out, outStride, w, h);
    return;
  }
#endif
  shufflePlain<IB, OB>(Order, in, inStride, out, outStride, w, h);
}

#ifdef RFB_TRANS_SSSE3
// 32-bit input with byte channels into 16-bit true colour: computes
// (c * outMax + 127) / 255 for eight pixels at a time, the value the channel
// table holds, with the division as (y * 0x8081) >> 23 (exact below 2^16).
__attribute__((target("ssse3"))) void channel32To16Vector(const PixelFormat& in,
                                                          const PixelFormat& out,
                                                          const uint8_t* src, int32_t srcStride,
                                                          uint8_t* dst, int32_t dstStride,
                                                          int32_t w, int32_t h) {
  const __m128i byteMask = _mm_set1_epi32(0xff);
  const __m128i round = _mm_set1_epi16(127);
  const __m128i magic = _mm_set1_epi16(short(0x8081));
  const __m128i inShift[3] = {_mm_cvtsi32_si128(in.redShift), _mm_cvtsi32_si128(in.greenShift),
                              _mm_cvtsi32_si128(in.blueShift)};
  const __m128i outShift[3] = {_mm_cvtsi32_si128(out.redShift), _mm_cvtsi32_si128(out.greenShift),
                               _mm_cvtsi32_si128(out.blueShift)};
  const __m128i outMax[3] = {_mm_set1_epi16(short(out.redMax)), _mm_set1_epi16(short(out.greenMax)),
                             _mm_set1_epi16(short(out.blueMax))};
  const bool swap = out.swapped();
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = src + ptrdiff_t(y) * srcStride * 4;
    uint8_t* d = dst + ptrdiff_t(y) * dstStride * 2;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4 + 16));
      __m128i v = _mm_setzero_si128();
      for (int c = 0; c < 3; c++) {
        __m128i ca = _mm_and_si128(_mm_srl_epi32(a, inShift[c]), byteMask);
        __m128i cb = _mm_and_si128(_mm_srl_epi32(b, inShift[c]), byteMask);
        __m128i ch = _mm_packs_epi32(ca, cb);
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(ch, outMax[c]), round);
        t = _mm_srli_epi16(_mm_mulhi_epu16(t, magic), 7);
        v = _mm_or_si128(v, _mm_sll_epi16(t, outShift[c]));
      }
      if (swap) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), v);
    }
    for (; x < w; x++) {
      uint32_t p = pixelio::load<4>(s + x * 4);
      uint32_t v = 0;
      const uint32_t is[3] = {in.redShift, in.greenShift, in.blueShift};
      const uint32_t os[3] = {out.redShift, out.greenShift, out.blueShift};
      const uint32_t om[3] = {out.redMax, out.greenMax, out.blueMax};
      for (int c = 0; c < 3; c++) v |= ((((p >> is[c]) & 0xff) * om[c] + 127) / 255) << os[c];
      pixelio::store<2>(d + x * 2, out.swap(v));
    }
  }
}
// As channel32To16Vector, sixteen pixels at a time; packs interleaves the
// two 128-bit halves, which one permute puts back in order.
__attribute__((target("avx2"))) void channel32To16Avx2(const PixelFormat& in,
                                                       const PixelFormat& out, const uint8_t* src,
                                                       int32_t srcStride, uint8_t* dst,
                                                       int32_t dstStride, int32_t w, int32_t h) {
  const __m256i byteMask = _mm256_set1_epi32(0xff);
  const __m256i round = _mm256_set1_epi16(127);
  const __m256i magic = _mm256_set1_epi16(short(0x8081));
  const __m128i inShift[3] = {_mm_cvtsi32_si128(in.redShift), _mm_cvtsi32_si128(in.greenShift),
                              _mm_cvtsi32_si128(in.blueShift)};
  const __m128i outShift[3] = {_mm_cvtsi32_si128(out.redShift), _mm_cvtsi32_si128(out.greenShift),
                               _mm_cvtsi32_si128(out.blueShift)};
  const __m256i outMax[3] = {_mm256_set1_epi16(short(out.redMax)),
                             _mm256_set1_epi16(short(out.greenMax)),
                             _mm256_set1_epi16(short(out.blueMax))};
  const bool swap = out.swapped();
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = src + ptrdiff_t(y) * srcStride * 4;
    uint8_t* d = dst + ptrdiff_t(y) * dstStride * 2;
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4));
      __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x * 4 + 32));
      __m256i v = _mm256_setzero_si256();
      for (int c = 0; c < 3; c++) {
        __m256i ca = _mm256_and_si256(_mm256_srl_epi32(a, inShift[c]), byteMask);
        __m256i cb = _mm256_and_si256(_mm256_srl_epi32(b, inShift[c]), byteMask);
        __m256i ch = _mm256_packs_epi32(ca, cb);
        __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(ch, outMax[c]), round);
        t = _mm256_srli_epi16(_mm256_mulhi_epu16(t, magic), 7);
        v = _mm256_or_si256(v, _mm256_sll_epi16(t, outShift[c]));
      }
      if (swap) v = _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x * 2), _mm256_permute4x64_epi64(v, 0xD8));
    }
    if (x < w) channel32To16Vector(in, out, s + x * 4, 0, d + x * 2, 0, w - x, 1);
  }
}
#endif

// Eligible when the input has byte channels in a little-endian 32-bit pixel
// and the output's channels fit in 8 bits at 16 bits per pixel.
bool channel32To16Applies(const PixelFormat& in, const PixelFormat& out) {
  return in.bpp == 32 && !in.bigEndian && in.trueColour && in.redMax == 255 && in.greenMax == 255 &&
         in.blueMax == 255 && in.redShift % 8 == 0 && in.greenShift % 8 == 0 &&
         in.blueShift % 8 == 0 && in.redShift < 32 && in.greenShift < 32 && in.blueShift < 32 &&
         out.bpp == 16 && out.trueColour && out.redMax <= 255 && out.greenMax <= 255 &&
         out.blueMax <= 255 && out.redShift < 16 && out.greenShift < 16 && out.blueShift < 16;
}

void transChannel32To16(const void* table, const PixelFormat& inPF, const uint8_t* in,
                        int32_t inStride, const PixelFormat& outPF, uint8_t* out, int32_t outStride,
                        int32_t w, int32_t h) {
#ifdef RFB_TRANS_SSSE3
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (pixelPaths() == PixelPaths::kVector && avx2) {
    channel32To16Avx2(inPF, outPF, in, inStride, out, outStride, w, h);
    return;
  }
  if (pixelPaths() == PixelPaths::kVector && haveSsse3()) {
    channel32To16Vector(inPF, outPF, in, inStride, out, outStride, w, h);
    return;
  }
#endif
  transChannel<4, 2, false>(table, inPF, in, inStride, outPF, out, outStride, w, h);
}

using TransFn = TransPixelBuffer::TransFn;

// Indexed by output bytes per pixel minus one.
template <int IB>
constexpr TransFn kSimpleFns[4] = {transSimple<IB, 1>, transSimple<IB, 2>, transSimple<IB, 3>,
                                   transSimple<IB, 4>};
template <int IB, bool Cube>
constexpr TransFn kChannelFns[4] = {transChannel<IB, 1, Cube>, transChannel<IB, 2, Cube>,
                                    transChannel<IB, 3, Cube>, transChannel<IB, 4, Cube>};

TransFn simpleFn(int inBpp, int outBpp) {
  int o = outBpp / 8 - 1;
  return inBpp == 8 ? kSimpleFns<1>[o] : kSimpleFns<2>[o];
}

TransFn channelFn(int inBpp, int outBpp, bool cube) {
  int o = outBpp / 8 - 1;
  switch (inBpp) {
    case 16:
      return cube ? kChannelFns<2, true>[o] : kChannelFns<2, false>[o];
    case 24:
      return cube ? kChannelFns<3, true>[o] : kChannelFns<3, false>[o];
    default:
      return cube ? kChannelFns<4, true>[o] : kChannelFns<4, false>[o];
  }
}

// ---- table builders ----

// colour -> pixel in the limit format -> colour.
Rgb limitColour(const Rgb& c, const PixelFormat* limit) {
  if (!limit) return c;
  Rgb out;
  limit->rgbFromPixel(limit->pixelFromRGB(c, nullptr), &out, nullptr);
  return out;
}

template <int OB>
std::unique_ptr<uint8_t[]> simpleTable(const PixelFormat& inPF, const ColourMap* inCm,
                                       const PixelFormat& outPF, const ColourMap* outCm,
                                       const PixelFormat* limit) {
  const uint32_t n = 1u << inPF.bpp;
  std::unique_ptr<uint8_t[]> mem(new uint8_t[size_t(n) * sizeof(Entry<OB>)]);
  Entry<OB>* t = reinterpret_cast<Entry<OB>*>(mem.get());
  const uint32_t mask = inPF.depth >= 32 ? 0xffffffffu : (1u << inPF.depth) - 1;
  for (uint32_t i = 0; i < n; i++) {
    Rgb c;
    if (inPF.trueColour) {
      inPF.rgbFromPixel(i, &c, inCm);
    } else if (inCm) {
      // The depth limits the palette index, not the bytes in memory.
      inCm->lookup(int32_t(inPF.swap(i) & mask), &c);
    }
    t[i] = Entry<OB>(outPF.pixelFromRGB(limitColour(c, limit), outCm));
  }
  return mem;
}

// 256 entries by palette index, for palette input of 24 or 32 bits.
template <int OB>
std::unique_ptr<uint8_t[]> indexedTable(const PixelFormat& inPF, const ColourMap* inCm,
                                        const PixelFormat& outPF, const ColourMap* outCm,
                                        const PixelFormat* limit) {
  std::unique_ptr<uint8_t[]> mem(new uint8_t[256 * sizeof(Entry<OB>)]);
  Entry<OB>* t = reinterpret_cast<Entry<OB>*>(mem.get());
  const uint32_t mask = (1u << (inPF.depth > 8 ? 8 : inPF.depth)) - 1;
  for (uint32_t i = 0; i < 256; i++) {
    Rgb c;
    if (inCm) inCm->lookup(int32_t(i & mask), &c);
    t[i] = Entry<OB>(outPF.pixelFromRGB(limitColour(c, limit), outCm));
  }
  return mem;
}

// One channel part of an output pixel, in the output's byte order. 24-bit
// pixels are never swapped, as everywhere else.
template <int OB>
Entry<OB> orderPart(uint32_t v, const PixelFormat& outPF) {
  return Entry<OB>(outPF.swap(v));
}

inline uint32_t scaleChannel(uint32_t i, uint32_t inMax, uint32_t outMax) {
  return inMax ? (i * outMax + inMax / 2) / inMax : 0;
}

template <int OB>
std::unique_ptr<uint8_t[]> channelTable(const PixelFormat& inPF, const PixelFormat& outPF,
                                        const PixelFormat* limit) {
  const uint32_t inMax[3] = {inPF.redMax, inPF.greenMax, inPF.blueMax};
  const uint32_t outMax[3] = {outPF.redMax, outPF.greenMax, outPF.blueMax};
  const uint32_t outShift[3] = {outPF.redShift, outPF.greenShift, outPF.blueShift};
  uint32_t limMax[3] = {0, 0, 0};
  if (limit) {
    limMax[0] = limit->redMax;
    limMax[1] = limit->greenMax;
    limMax[2] = limit->blueMax;
  }
  const size_t n = size_t(inMax[0]) + inMax[1] + inMax[2] + 3;
  std::unique_ptr<uint8_t[]> mem(new uint8_t[n * sizeof(Entry<OB>)]);
  Entry<OB>* t = reinterpret_cast<Entry<OB>*>(mem.get());
  for (int ch = 0; ch < 3; ch++) {
    for (uint32_t i = 0; i <= inMax[ch]; i++) {
      uint32_t v;
      if (limit) {
        uint32_t m = limMax[ch];
        uint32_t tl = scaleChannel(i, inMax[ch], m);
        v = m ? (tl * outMax[ch] + m / 2) / m : 0;
      } else {
        v = scaleChannel(i, inMax[ch], outMax[ch]);
      }
      *t++ = orderPart<OB>(outShift[ch] < 32 ? v << outShift[ch] : 0, outPF);
    }
  }
  return mem;
}

template <int OB>
std::unique_ptr<uint8_t[]> channelCubeTable(const PixelFormat& inPF, const ColourMap& palette,
                                            const ColorCubeOrth* cube, const PixelFormat* limit) {
  const ColourMap& orth = cube ? static_cast<const ColourMap&>(*cube) : palette;
  PLAT_ASSERT(orth.isOrthogonal());
  const uint32_t inMax[3] = {inPF.redMax, inPF.greenMax, inPF.blueMax};
  const bool direct =
      !inPF.trueColour || (inPF.redMax == 255 && inPF.greenMax == 255 && inPF.blueMax == 255);
  const size_t channelEntries = size_t(inMax[0]) + inMax[1] + inMax[2] + 3;
  const size_t n = channelEntries + (cube ? size_t(cube->size()) : 0);
  std::unique_ptr<uint8_t[]> mem(new uint8_t[n * sizeof(Entry<OB>)]);
  Entry<OB>* t = reinterpret_cast<Entry<OB>*>(mem.get());
  for (int ch = 0; ch < 3; ch++) {
    for (uint32_t i = 0; i <= inMax[ch]; i++) {
      int32_t v = direct ? int32_t(i) : int32_t(scaleChannel(i, inMax[ch], 255));
      Rgb c;
      (ch == 0 ? c.r : ch == 1 ? c.g : c.b) = v;
      *t++ = Entry<OB>(orth.findColour(limitColour(c, limit)));
    }
  }
  if (cube) {
    for (int32_t k = 0; k < cube->size(); k++) {
      Rgb c;
      cube->lookup(k, &c);
      *t++ = Entry<OB>(palette.findColour(c));
    }
  }
  return mem;
}

template <template <int> class F, typename... Args>
std::unique_ptr<uint8_t[]> byOutput(int outBpp, Args&&... args) {
  switch (outBpp) {
    case 8:
      return F<1>::build(args...);
    case 16:
      return F<2>::build(args...);
    case 24:
      return F<3>::build(args...);
    default:
      return F<4>::build(args...);
  }
}

template <int OB>
struct SimpleBuilder {
  template <typename... A>
  static std::unique_ptr<uint8_t[]> build(A&&... a) {
    return simpleTable<OB>(a...);
  }
};
template <int OB>
struct IndexedBuilder {
  template <typename... A>
  static std::unique_ptr<uint8_t[]> build(A&&... a) {
    return indexedTable<OB>(a...);
  }
};
template <int OB>
struct ChannelBuilder {
  template <typename... A>
  static std::unique_ptr<uint8_t[]> build(A&&... a) {
    return channelTable<OB>(a...);
  }
};
template <int OB>
struct ChannelCubeBuilder {
  template <typename... A>
  static std::unique_ptr<uint8_t[]> build(A&&... a) {
    return channelCubeTable<OB>(a...);
  }
};

// The largest n with n^3 <= 2^depth; 0 when not even two colours fit.
uint32_t cubeLevels(int depth) {
  uint64_t colours = uint64_t(1) << (depth > 32 ? 32 : depth);
  if (colours < 3) return 0;
  uint32_t n = 1;
  while (uint64_t(n + 1) * (n + 1) * (n + 1) <= colours) n++;
  return n;
}

}  // namespace

TransPixelBuffer::TransPixelBuffer(bool channelTables16) : channelTables16_(channelTables16) {}

TransPixelBuffer::~TransPixelBuffer() = default;

void TransPixelBuffer::setSource(PixelBuffer* source) {
  PixelBuffer* previous = source_;
  source_ = source;
  if (!source) {
    rect_ = Rect();
    return;
  }
  rect_ = source->getRect();
  if (previous && source->getPf().equal(inPF_)) return;
  inPF_ = source->getPf();
  rebuild();
}

void TransPixelBuffer::setPF(const PixelFormat& pf) {
  if (pf.equal(format_)) return;
  format_ = pf;
  if (source_) rebuild();
}

void TransPixelBuffer::setColourMap(const ColourMap* cm) {
  explicitMap_ = cm;
  if (source_) rebuild();
}

void TransPixelBuffer::setLimitPF(const PixelFormat& pf) {
  if (!pf.trueColour) return;
  limitPF_ = std::make_unique<PixelFormat>(pf);
}

const ColourMap* TransPixelBuffer::getColourMap() const {
  if (explicitMap_) return explicitMap_;
  return cubeOrSourceColourMap();
}

const ColourMap* TransPixelBuffer::cubeOrSourceColourMap() const {
  if (cube_) return cube_.get();
  return source_ ? source_->getColourMap() : nullptr;
}

bool TransPixelBuffer::limitAllows() const { return !limitPF_ || limitPF_->depth >= format_.depth; }

void TransPixelBuffer::useSimple(const ColourMap* inCm, const ColourMap* outCm,
                                 const PixelFormat* limit) {
  if (inPF_.bpp > 16) {
    // A table over every pixel value would need 2^24 or 2^32 entries; the
    // palette index lies in the low byte.
    static constexpr TransFn kIndexed[2][4] = {
        {transIndexed<3, 1>, transIndexed<3, 2>, transIndexed<3, 3>, transIndexed<3, 4>},
        {transIndexed<4, 1>, transIndexed<4, 2>, transIndexed<4, 3>, transIndexed<4, 4>}};
    table_ = byOutput<IndexedBuilder>(format_.bpp, inPF_, inCm, format_, outCm, limit);
    entryBytes_ = entryBytesFor(format_.bpp);
    transFn_ = kIndexed[inPF_.bpp == 32 ? 1 : 0][format_.bpp / 8 - 1];
    method_ = Method::kSimple;
    return;
  }
  table_ = byOutput<SimpleBuilder>(format_.bpp, inPF_, inCm, format_, outCm, limit);
  entryBytes_ = entryBytesFor(format_.bpp);
  transFn_ = simpleFn(inPF_.bpp, format_.bpp);
  method_ = Method::kSimple;
}

void TransPixelBuffer::useChannel(const PixelFormat* limit) {
  table_ = byOutput<ChannelBuilder>(format_.bpp, inPF_, format_, limit);
  entryBytes_ = entryBytesFor(format_.bpp);
  transFn_ = channelFn(inPF_.bpp, format_.bpp, false);
  // The vector form computes what the table holds, which a limit would change.
  if (!limit && channel32To16Applies(inPF_, format_)) transFn_ = transChannel32To16;
  method_ = Method::kChannel;
}

void TransPixelBuffer::useChannelCube(const ColourMap* palette, const ColorCubeOrth* cube,
                                      bool cubeRoutine) {
  table_ = byOutput<ChannelCubeBuilder>(format_.bpp, inPF_, *palette, cube, nullptr);
  entryBytes_ = entryBytesFor(format_.bpp);
  transFn_ = channelFn(inPF_.bpp, format_.bpp, cubeRoutine);
  method_ = cubeRoutine ? Method::kChannelCube : Method::kChannel;
}

void TransPixelBuffer::rebuild() {
  PLAT_ASSERT(inPF_.isValid());
  PLAT_ASSERT(format_.isValid());
  cube_.reset();
  table_.reset();
  entryBytes_ = 0;
  transFn_ = nullptr;
  method_ = Method::kNone;
  const PixelFormat& r = inPF_;
  const PixelFormat& w = format_;
  const PixelFormat* limit = limitPF_.get();

  if (w.trueColour) {
    if (r.equal(w) && limitAllows()) return;
    if (r.bpp == 32 && w.bpp == 24 && limitAllows()) {
      PixelFormat t = r;
      t.bigEndian = !t.bigEndian;
      if (t.makeNativeEndian() && t.redShift >= 8 && t.greenShift >= 8 && t.blueShift >= 8 &&
          (t.alphaMax == 0 || t.alphaShift >= 8)) {
        t.bpp = 24;
        t.redShift -= 8;
        t.greenShift -= 8;
        t.blueShift -= 8;
        if (t.alphaMax) t.alphaShift -= 8;
        if (w.equal(t)) {
          transFn_ = transShuffle<4, 3, kOrder32To24>;
          method_ = Method::kShuffle32To24;
          return;
        }
      }
    }
    if (r.bpp == 24 && w.bpp == 32 && limitAllows()) {
      PixelFormat t = r;
      t.bigEndian = !t.bigEndian;
      if (t.makeNativeEndian()) {
        t.bpp = 32;
        if (w.equal(t)) {
          transFn_ = transShuffle<3, 4, kOrder24To32>;
          method_ = Method::kShuffle24To32;
          return;
        }
      }
    }
    if (r.bpp == 32 && w.bpp == 32 && r.isByteAligned() && limitAllows()) {
      PixelFormat t = r;
      if (t.makeNativeEndian()) {
        auto flip = [](uint8_t s) { return uint8_t(24 - ((s + 8) % 32)); };
        t.redShift = flip(t.redShift);
        t.greenShift = flip(t.greenShift);
        t.blueShift = flip(t.blueShift);
        if (t.alphaMax)
          t.alphaShift = flip(t.alphaShift);
        else
          t.alphaShift = w.alphaShift;
        if (w.equal(t)) {
          transFn_ = transShuffle<4, 4, kOrder32To32>;
          method_ = Method::kShuffle32To32;
          return;
        }
      }
    }
    if (!r.trueColour) {
      useSimple(source_->getColourMap(), nullptr, limit);
    } else if (r.bpp == 8 || (r.bpp == 16 && !channelTables16_)) {
      useSimple(nullptr, nullptr, limit);
    } else {
      useChannel(limit);
    }
    return;
  }

  if (!r.trueColour) {
    if (r.bpp == w.bpp && !explicitMap_) return;
    useSimple(source_->getColourMap(), getColourMap(), nullptr);
    return;
  }
  uint32_t n = cubeLevels(w.depth);
  cube_ = std::make_unique<ColorCubeOrth>(n, n, n);
  if (r.bpp == 8 || (r.bpp == 16 && !channelTables16_)) {
    useSimple(source_->getColourMap(), getColourMap(), nullptr);
    return;
  }
  const ColourMap* p = getColourMap();
  if (p->isOrthogonal())
    useChannelCube(p, nullptr, false);
  else
    useChannelCube(p, cube_.get(), true);
}

void TransPixelBuffer::getImage(void* dst, const Rect& r, int32_t dstStride) const {
  if (!transFn_) {
    source_->getImage(dst, r, dstStride);
    return;
  }
  if (r.isEmpty()) return;
  int32_t inStride = 0;
  const uint8_t* in = source_->getPixelsR(r, &inStride);
  transFn_(table_.get(), inPF_, in, inStride, format_, static_cast<uint8_t*>(dst),
           dstStride ? dstStride : r.width(), r.width(), r.height());
}

const uint8_t* TransPixelBuffer::getPixelsR(const Rect& r, int32_t* stride) const {
  if (!transFn_) return source_->getPixelsR(r, stride);
  if (!scratch_) scratch_ = std::make_unique<ManagedPixelBuffer>();
  scratch_->setPF(format_);
  scratch_->setSize(r.size());
  int32_t s = 0;
  uint8_t* p = scratch_->getPixelsRW(Rect(r.size()), &s);
  getImage(p, r, s);
  if (stride) *stride = s;
  return p;
}

void TransPixelBuffer::grabRegion(const Region& region) {
  if (source_) source_->grabRegion(region);
}

}  // namespace rfb
