/*
 * Resizes a rectangle of pixels by area averaging and converts the pixel format on the way. A
 * Scaler holds the source, the destination size and format, and a kernel picked for the two
 * formats; getImage works out which source pixels the rectangle needs, fills a KernelArgs and runs
 * the kernel. The general kernel is resample with a codec that reads and writes pixels, while
 * 32-bit formats with byte channels have a faster route. After a change of destination,
 * chooseKernel must run before the next getImage, because the kernel and the number of
 * accumulators depend on it.
 */
#include "qvutil/Scaler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rfb/ColourMap.h"
#include "rfb/PixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelIo.h"

namespace qvutil {

using rfb::ColourMap;
using rfb::PixelFormat;
using rfb::Rgb;
using rfb::Rgba;

namespace {

// ---- codecs: how a family reads and writes pixels ----
// decode fills ch[0..N-1] with channel values; encode writes one pixel.

// True-colour channels to pixel bits through per-channel tables: the same
// values pixelFromRGB gives for channels 0..255.
struct Encoder {
  // The format is held by reference, so it must outlive the encoder. Without true colour the
  // tables stay unfilled and each pixel goes through pixelFromRGB with the colour map.
  Encoder(const PixelFormat& pf, const ColourMap* cm) : dpf(pf), dcm(cm), fast(pf.trueColour) {
    if (!fast) return;
    const bool all255 = pf.redMax == 255 && pf.greenMax == 255 && pf.blueMax == 255;
    const uint32_t max[3] = {pf.redMax, pf.greenMax, pf.blueMax};
    const uint32_t shift[3] = {pf.redShift, pf.greenShift, pf.blueShift};
    for (int c = 0; c < 3; c++)
      for (uint32_t v = 0; v < 256; v++) {
        // Scales to the channel's maximum with rounding: for a maximum of 31, the value 128
        // becomes (128 * 31 + 127) / 255 = 16.
        uint32_t x = all255 ? v : (v * max[c] + 127) / 255;
        // Shifting a 32-bit value by 32 or more is undefined, so such a channel contributes no
        // bits.
        bits[c][v] = shift[c] < 32 ? x << shift[c] : 0;
      }
  }
  uint32_t operator()(const int32_t* ch) const {
    if (!fast) return dpf.pixelFromRGB(Rgb{ch[0], ch[1], ch[2]}, dcm);
    // The masks keep each index inside its 256-entry table. Byte order is applied once, after the
    // three channels are joined.
    return dpf.swap(bits[0][ch[0] & 255] | bits[1][ch[1] & 255] | bits[2][ch[2] & 255]);
  }
  const PixelFormat& dpf;
  const ColourMap* dcm;
  bool fast;
  uint32_t bits[3][256];
};

// Pixel to 8-bit channels through per-channel tables, for true-colour
// formats whose channels fit in 8 bits: the same values rgbFromPixel gives.
struct Decoder {
  Decoder(const PixelFormat& pf, const ColourMap* cm)
      : spf(pf),
        scm(cm),
        fast(pf.trueColour && pf.redMax <= 255 && pf.greenMax <= 255 && pf.blueMax <= 255) {
    // The level tables hold 256 entries per channel, so wider channels are left to rgbFromPixel,
    // as are colour-mapped formats.
    if (!fast) return;
    const bool all255 = pf.redMax == 255 && pf.greenMax == 255 && pf.blueMax == 255;
    const uint32_t maxes[3] = {pf.redMax, pf.greenMax, pf.blueMax};
    const uint32_t shifts[3] = {pf.redShift, pf.greenShift, pf.blueShift};
    for (int c = 0; c < 3; c++) {
      max[c] = maxes[c];
      shift[c] = shifts[c] & 31;
      // The reverse of the encoder's scaling: for a maximum of 31, the value 16 becomes (16 * 255
      // + 15) / 31 = 132.
      for (uint32_t v = 0; v <= max[c]; v++)
        level[c][v] = uint8_t(all255 ? v : (v * 255 + max[c] / 2) / max[c]);
    }
  }
  void operator()(uint32_t v, int32_t* ch) const {
    if (!fast) {
      Rgb c;
      spf.rgbFromPixel(v, &c, scm);
      ch[0] = c.r;
      ch[1] = c.g;
      ch[2] = c.b;
      return;
    }
    // The swap must come before the shifts, which count from the low end of a pixel in native
    // order.
    v = spf.swap(v);
    for (int c = 0; c < 3; c++) ch[c] = level[c][(v >> shift[c]) & max[c]];
  }
  const PixelFormat& spf;
  const ColourMap* scm;
  bool fast;
  uint32_t max[3] = {};
  uint32_t shift[3] = {};
  uint8_t level[3][256] = {};
};

// Any format to any format through 8-bit channels.
template <int SB, int DB>
struct GeneralCodec {
  static constexpr int kSrcBytes = SB, kDstBytes = DB, kChannels = 3;
  explicit GeneralCodec(const Scaler::KernelArgs& a)
      : dec(*a.srcPf, a.srcCm), enc(*a.dstPf, a.dstCm) {}
  void decode(const uint8_t* p, int32_t* ch) const { dec(rfb::pixelio::load<SB>(p), ch); }
  void encode(uint8_t* p, const int32_t* ch) const { rfb::pixelio::store<DB>(p, enc(ch)); }
  Decoder dec;
  Encoder enc;
};

// 8-bit sources: each of the 256 values is decoded once per call.
template <int DB>
struct Source8Codec {
  static constexpr int kSrcBytes = 1, kDstBytes = DB, kChannels = 3;
  explicit Source8Codec(const Scaler::KernelArgs& a) : enc(*a.dstPf, a.dstCm) {
    // Filling the table costs 256 conversions per kernel call, whatever the image size. One source
    // byte cannot index outside it.
    for (uint32_t i = 0; i < 256; i++) a.srcPf->rgbFromPixel(i, &lut[i], a.srcCm);
  }
  void decode(const uint8_t* p, int32_t* ch) const {
    const Rgb& c = lut[*p];
    ch[0] = c.r;
    ch[1] = c.g;
    ch[2] = c.b;
  }
  void encode(uint8_t* p, const int32_t* ch) const { rfb::pixelio::store<DB>(p, enc(ch)); }
  Rgb lut[256];
  Encoder enc;
};

// Any native source into a 32-bit destination with alpha.
template <int SB>
struct AlphaTargetCodec {
  static constexpr int kSrcBytes = SB, kDstBytes = 4, kChannels = 4;
  explicit AlphaTargetCodec(const Scaler::KernelArgs& a)
      : spf(*a.srcPf), dpf(*a.dstPf), scm(a.srcCm) {}
  // Alpha is averaged as a fourth channel beside the colours; the colours are not weighted by it.
  void decode(const uint8_t* p, int32_t* ch) const {
    Rgba c;
    spf.rgbaFromPixel(rfb::pixelio::load<SB>(p), &c, scm);
    ch[0] = c.r;
    ch[1] = c.g;
    ch[2] = c.b;
    ch[3] = c.a;
  }
  void encode(uint8_t* p, const int32_t* ch) const {
    // No colour map is passed, because find picks this codec just for true-colour destinations.
    rfb::pixelio::store<4>(p, dpf.pixelFromRGBA(Rgba{ch[0], ch[1], ch[2], ch[3]}, nullptr));
  }
  const PixelFormat& spf;
  const PixelFormat& dpf;
  const ColourMap* scm;
};

// Equal native formats: raw channel values, averaged and written back.
template <int B, bool Alpha>
struct SameCodec {
  static constexpr int kSrcBytes = B, kDstBytes = B, kChannels = Alpha ? 4 : 3;
  explicit SameCodec(const Scaler::KernelArgs& a) {
    const PixelFormat& pf = *a.dstPf;
    const uint32_t maxes[4] = {pf.redMax, pf.greenMax, pf.blueMax, pf.alphaMax};
    const uint32_t shifts[4] = {pf.redShift, pf.greenShift, pf.blueShift, pf.alphaShift};
    for (int i = 0; i < 4; i++) {
      max[i] = maxes[i];
      shift[i] = shifts[i] & 31;
    }
  }
  void decode(const uint8_t* p, int32_t* ch) const {
    // The pixel is read without a byte swap, which is why find requires both formats to be
    // little-endian or 8-bit. Channels keep their own depth, so no precision goes into a detour
    // through 8 bits.
    uint32_t v = rfb::pixelio::load<B>(p);
    for (int i = 0; i < kChannels; i++) ch[i] = int32_t((v >> shift[i]) & max[i]);
  }
  void encode(uint8_t* p, const int32_t* ch) const {
    uint32_t v = 0;
    for (int i = 0; i < kChannels; i++) v |= (uint32_t(ch[i]) & max[i]) << shift[i];
    rfb::pixelio::store<B>(p, v);
  }
  uint32_t max[4];
  uint32_t shift[4];
};

// The commonest formats with their layout built in.
template <int B, int RS, int RM, int GS, int GM, int BS, int BM>
struct FixedCodec {
  static constexpr int kSrcBytes = B, kDstBytes = B, kChannels = 3;
  explicit FixedCodec(const Scaler::KernelArgs&) {}
  void decode(const uint8_t* p, int32_t* ch) const {
    uint32_t v = rfb::pixelio::load<B>(p);
    ch[0] = int32_t((v >> RS) & RM);
    ch[1] = int32_t((v >> GS) & GM);
    ch[2] = int32_t((v >> BS) & BM);
  }
  void encode(uint8_t* p, const int32_t* ch) const {
    // No masks are needed: an average of values no larger than the channel maximum cannot exceed
    // it, so channels do not spill into each other.
    rfb::pixelio::store<B>(p,
                           uint32_t(ch[0]) << RS | uint32_t(ch[1]) << GS | uint32_t(ch[2]) << BS);
  }
};

using Fixed222 = FixedCodec<1, 4, 3, 2, 3, 0, 3>;
using Fixed565 = FixedCodec<2, 11, 31, 5, 63, 0, 31>;

// ---- the area average shared by every kernel ----

template <class Codec>
void resample(const Scaler::KernelArgs& a) {
  // Both images are laid on one grid where a source pixel is dstW units wide and a destination
  // pixel srcW units, so that overlaps are whole numbers. From 3 columns to 2, source pixels cover
  // 0 to 2, 2 to 4 and 4 to 6, and destination pixels 0 to 3 and 3 to 6. Destination pixel 0
  // therefore takes source pixel 0 with weight 2 and pixel 1 with weight 1. Rows work the same way
  // with the heights.
  constexpr int N = Codec::kChannels, SB = Codec::kSrcBytes, DB = Codec::kDstBytes;
  const Codec codec(a);
  const int32_t srcW = a.coords.srcSz.x, srcH = a.coords.srcSz.y;
  const int32_t dstW = a.coords.dstSz.x, dstH = a.coords.dstSz.y;
  // 64-bit products: equal to the 32-bit ones whenever those fit, and
  // channels wider than 8 bits cannot overflow.
  const int64_t recipX = 8388608 / srcW, recipY = 8388608 / srcH;
  // Half the span is added so that averages round to nearest, and the division becomes a
  // multiplication by 2^23 / span and a shift. With a span of 3 and values 90 and 30 weighted 2
  // and 1, the sum is 210, and (210 + 1) * 2796202 >> 23 gives 70.
  const int64_t halfX = srcW / 2, halfY = srcH / 2;
  Scaler::Accumulator* acc = a.acc;

  int32_t dy0 = a.dstOrigin.y, sy0 = a.srcOrigin.y;
  const uint8_t* srow = a.src;
  uint8_t* drow = a.dst;
  for (int32_t row = 0; row < a.size.y; row++) {
    const int32_t dy1 = dy0 + srcH;
    for (;;) {
      const int32_t sy1 = sy0 + dstH;
      const int32_t wy = std::min(dy1, sy1) - std::max(dy0, sy0);
      // The overlap is zero when the previous destination row ended exactly where this source row
      // ends; the row is then skipped and the step below moves on.
      if (wy > 0) {
        int32_t dx0 = a.dstOrigin.x, sx0 = a.srcOrigin.x;
        const uint8_t* sp = srow;
        for (int32_t j = 0; j < a.size.x; j++) {
          const int32_t dx1 = dx0 + srcW;
          int32_t sum[N] = {};
          for (;;) {
            const int32_t ex = sx0 + dstW;
            const int32_t wx = std::min(ex, dx1) - std::max(sx0, dx0);
            if (wx > 0) {
              int32_t ch[4];
              codec.decode(sp, ch);
              for (int c = 0; c < N; c++) sum[c] += ch[c] * wx;
            }
            // A source pixel reaching to or past the end of the destination pixel is not stepped
            // over, since it may also cover the start of the next one.
            if (ex < dx1) {
              sx0 = ex;
              sp += SB;
            } else {
              break;
            }
          }
          // Indexing from r relies on the accumulator's channels being consecutive int32_t members
          // in the order r, g, b, a.
          int32_t* accj = &acc[j].r;
          // The row's average is rounded to a channel value before it is weighted by the row
          // overlap. The fast 32-bit route rounds at the same point, which keeps the two in
          // agreement.
          for (int c = 0; c < N; c++) accj[c] += int32_t(((sum[c] + halfX) * recipX) >> 23) * wy;
          dx0 = dx1;
        }
      }
      // A source row is kept on the same terms as a source pixel above. When enlarging, it is
      // decoded again for each destination row that it covers.
      if (sy1 < dy1) {
        sy0 = sy1;
        srow += ptrdiff_t(a.srcStride) * SB;
      } else {
        break;
      }
    }
    uint8_t* dp = drow;
    for (int32_t j = 0; j < a.size.x; j++, dp += DB) {
      int32_t* accj = &acc[j].r;
      int32_t ch[4];
      for (int c = 0; c < N; c++) {
        ch[c] = int32_t(((accj[c] + halfY) * recipY) >> 23);
        // Clearing after use leaves the sums at zero for the next row and the next call; nothing
        // clears them on entry.
        accj[c] = 0;
      }
      codec.encode(dp, ch);
    }
    dy0 = dy1;
    drow += ptrdiff_t(a.dstStride) * DB;
  }
}

// ---- 32-bit pixels with byte channels ----

// The same sums as resample, rearranged: a source row's
// horizontal averages do not depend on the destination row, so each is
// worked out once into a row of channel values and the vertical pass runs
// over whole rows. Every intermediate fits in 32 bits: a channel sum is at
// most 255.5 times the span, times a reciprocal of at most 2^23 / span.
struct Byte32Layout {
  unsigned shift[3];
};

// Per destination column: up to k taps, each a source pixel and its
// overlap, tap-major (tap i of column j at i * n + j). Unused taps weigh 0
// and point at the column's first pixel.
struct Taps {
  int32_t k = 0;
  int32_t pixels = 0;  // source pixels the taps reach
  std::vector<int32_t> index;
  std::vector<uint32_t> weight;
};

void makeTaps(const Scaler::KernelArgs& a, Taps* t) {
  const int32_t srcW = a.coords.srcSz.x, dstW = a.coords.dstSz.x;
  const size_t n = size_t(a.size.x);
  // A destination pixel can touch one source pixel more than the rounded-up ratio, as it may start
  // and end inside one. From 5 columns to 2 that gives (5 + 2 - 1) / 2 + 1 = 4 taps.
  t->k = (srcW + dstW - 1) / dstW + 1;
  t->index.assign(n * size_t(t->k), 0);
  t->weight.assign(n * size_t(t->k), 0);
  // s counts from a.src, the left edge of the fetched source area, not from the edge of the whole
  // image.
  int32_t dx0 = a.dstOrigin.x, sx0 = a.srcOrigin.x, s = 0;
  for (size_t j = 0; j < n; j++) {
    const int32_t dx1 = dx0 + srcW;
    int32_t used = 0;
    for (;;) {
      const int32_t ex = sx0 + dstW;
      const int32_t wx = std::min(ex, dx1) - std::max(sx0, dx0);
      if (wx > 0) {
        PLAT_ASSERT(used < t->k);
        t->index[size_t(used) * n + j] = s;
        t->weight[size_t(used) * n + j] = uint32_t(wx);
        used++;
      }
      if (ex < dx1) {
        sx0 = ex;
        s++;
      } else {
        break;
      }
    }
    // The vector code loads a pixel for unused taps as well, so their index has to be a readable
    // one; the zero weight removes its effect.
    for (int32_t i = used; i < t->k; i++) t->index[size_t(i) * n + j] = t->index[j];
    // The loop stops on a pixel that overlaps the column, so s + 1 counts just the pixels that are
    // really needed.
    t->pixels = std::max(t->pixels, s + 1);
    dx0 = dx1;
  }
}

// One source row's horizontal averages, channel-planar, from column `from`.
inline __attribute__((always_inline)) void horizontal32(const uint8_t* src, const Taps& t,
                                                        const Byte32Layout& l, int32_t from,
                                                        int32_t n, uint32_t half, uint32_t recip,
                                                        uint32_t* out) {
  for (int32_t j = from; j < n; j++) {
    // Starting at half builds the rounding term into the sum. The result for channel c of column j
    // goes to c * n + j: with n = 10, channel 2 of column 3 lands at 23.
    uint32_t sum[3] = {half, half, half};
    for (int32_t i = 0; i < t.k; i++) {
      const size_t at = size_t(i) * size_t(n) + size_t(j);
      uint32_t v;
      std::memcpy(&v, src + size_t(t.index[at]) * 4, 4);
      const uint32_t w = t.weight[at];
      for (int c = 0; c < 3; c++) sum[c] += ((v >> l.shift[c]) & 255) * w;
    }
    for (int c = 0; c < 3; c++) out[size_t(c) * size_t(n) + size_t(j)] = (sum[c] * recip) >> 23;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight columns at a time, the taps' pixels gathered.
__attribute__((target("avx2"))) inline void horizontal32Avx2(const uint8_t* src, const Taps& t,
                                                             const Byte32Layout& l, int32_t n,
                                                             uint32_t half, uint32_t recip,
                                                             uint32_t* out) {
  const __m128i shift[3] = {_mm_cvtsi32_si128(int(l.shift[0])), _mm_cvtsi32_si128(int(l.shift[1])),
                            _mm_cvtsi32_si128(int(l.shift[2]))};
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256i halfV = _mm256_set1_epi32(int(half)), recipV = _mm256_set1_epi32(int(recip));
  const auto* base = reinterpret_cast<const int*>(src);
  int32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    __m256i sum[3] = {halfV, halfV, halfV};
    for (int32_t i = 0; i < t.k; i++) {
      const size_t at = size_t(i) * size_t(n) + size_t(j);
      const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&t.index[at]));
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&t.weight[at]));
      __m256i v;
      // Enlarging, eight columns' taps lie within sixteen pixels: two
      // loads and byte-lane permutes are much cheaper than a gather.
      const int32_t first = t.index[size_t(j)];
      // first is the lowest index in the whole group, because source positions do not go back from
      // one column or tap to the next. The differences are therefore not negative.
      const __m256i rel = _mm256_sub_epi32(idx, _mm256_set1_epi32(first));
      // Both eight-pixel loads must end within the pixels that the taps reach, or they could read
      // past the row. Groups near the right edge, or spread wider than sixteen pixels, use the
      // gather.
      if (first + 16 <= t.pixels &&
          _mm256_movemask_epi8(_mm256_cmpgt_epi32(rel, _mm256_set1_epi32(15))) == 0) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + first));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + first + 8));
        // The permute looks at the low three bits of each index, so 9 selects lane 1 from both
        // loads; the blend then takes the one from hi, because 9 is above 7.
        v = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, rel),
                               _mm256_permutevar8x32_epi32(hi, rel),
                               _mm256_cmpgt_epi32(rel, _mm256_set1_epi32(7)));
      } else {
        v = _mm256_i32gather_epi32(base, idx, 4);
      }
      for (int c = 0; c < 3; c++)
        sum[c] = _mm256_add_epi32(
            sum[c], _mm256_mullo_epi32(_mm256_and_si256(_mm256_srl_epi32(v, shift[c]), byte), w));
    }
    for (int c = 0; c < 3; c++)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(c) * size_t(n) + size_t(j)),
                          _mm256_srli_epi32(_mm256_mullo_epi32(sum[c], recipV), 23));
  }
  // Finishes the last columns, fewer than eight, starting where the vector loop stopped.
  horizontal32(src, t, l, j, n, half, recip, out);
}

// The vertical pass's sums and the row's output, eight values at a time:
// the same 32-bit products and shifts as the plain loops below them.
__attribute__((target("avx2"))) inline size_t weighAvx2(uint32_t* ac, const uint32_t* h,
                                                        size_t count, uint32_t w, bool first) {
  // The three channel planes are handled as one run of values. With first set, old sums are
  // overwritten instead of added to, and the returned index tells the caller where its plain loop
  // continues.
  const __m256i wv = _mm256_set1_epi32(int(w));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i v = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i)), wv);
    if (!first)
      v = _mm256_add_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ac + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ac + i), v);
  }
  return i;
}

// Keeping the low 32 bits of the product loses nothing: the largest value is 255.5 * 2^23 =
// 2143289344, which is below 2^32.
__attribute__((target("avx2"))) inline __m256i averageAvx2(const uint32_t* c, __m256i half,
                                                           __m256i recip) {
  return _mm256_srli_epi32(
      _mm256_mullo_epi32(
          _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)), half), recip),
      23);
}

__attribute__((target("avx2"))) inline int32_t outputAvx2(const uint32_t* r, const uint32_t* g,
                                                          const uint32_t* b, int32_t n,
                                                          const Byte32Layout& l, uint32_t half,
                                                          uint32_t recip, uint8_t* dp) {
  const __m256i halfV = _mm256_set1_epi32(int(half)), recipV = _mm256_set1_epi32(int(recip));
  const __m128i s0 = _mm_cvtsi32_si128(int(l.shift[0])), s1 = _mm_cvtsi32_si128(int(l.shift[1])),
                s2 = _mm_cvtsi32_si128(int(l.shift[2]));
  int32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    // Each average is at most 255, so with byte-aligned shifts the channels can be joined by OR.
    // Bits outside the three channels are written as 0.
    const __m256i v =
        _mm256_or_si256(_mm256_or_si256(_mm256_sll_epi32(averageAvx2(r + j, halfV, recipV), s0),
                                        _mm256_sll_epi32(averageAvx2(g + j, halfV, recipV), s1)),
                        _mm256_sll_epi32(averageAvx2(b + j, halfV, recipV), s2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp + size_t(j) * 4), v);
  }
  return j;
}
#endif

// Forced inlining compiles a copy of this body inside each wrapper below, so the plain loops may
// use AVX2 instructions in the wrapper that is marked for it and not in the other. The Avx2 form
// must run just where the processor supports it.
template <bool Avx2>
inline __attribute__((always_inline)) void resampleByte32Body(const Scaler::KernelArgs& a) {
  const PixelFormat& pf = *a.dstPf;
  // One layout serves for reading and writing, because this kernel is picked for equal formats.
  const Byte32Layout l{{pf.redShift, pf.greenShift, pf.blueShift}};
  const int32_t srcW = a.coords.srcSz.x, srcH = a.coords.srcSz.y;
  const int32_t dstH = a.coords.dstSz.y;
  const uint32_t recipX = 8388608u / uint32_t(srcW), recipY = 8388608u / uint32_t(srcH);
  const uint32_t halfX = uint32_t(srcW / 2), halfY = uint32_t(srcH / 2);
  const int32_t n = a.size.x;
  const size_t plane = size_t(n) * 3;
  Taps taps;
  makeTaps(a, &taps);
  // The horizontal averages of the current source row and the sums.
  std::vector<uint32_t> rowBuf(plane), acc(plane, 0);
  // Remembers which source row rowBuf holds. Enlarging from 2 rows to 6, each source row serves
  // three destination rows but is averaged horizontally once.
  const uint8_t* cached = nullptr;

  int32_t dy0 = a.dstOrigin.y, sy0 = a.srcOrigin.y;
  const uint8_t* srow = a.src;
  uint8_t* drow = a.dst;
  for (int32_t row = 0; row < a.size.y; row++) {
    const int32_t dy1 = dy0 + srcH;
    bool first = true;
    for (;;) {
      const int32_t sy1 = sy0 + dstH;
      const int32_t wy = std::min(dy1, sy1) - std::max(dy0, sy0);
      if (wy > 0) {
        if (srow != cached) {
#if defined(__x86_64__) || defined(__i386__)
          if constexpr (Avx2)
            horizontal32Avx2(srow, taps, l, n, halfX, recipX, rowBuf.data());
          else
#endif
            horizontal32(srow, taps, l, 0, n, halfX, recipX, rowBuf.data());
          cached = srow;
        }
        const uint32_t w = uint32_t(wy);
        uint32_t* ac = acc.data();
        const uint32_t* h = rowBuf.data();
        size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Avx2) i = weighAvx2(ac, h, plane, w, first);
#endif
        // The first contributing row replaces the sums left from the previous destination row,
        // which saves clearing acc each time.
        if (first)
          for (; i < plane; i++) ac[i] = h[i] * w;
        else
          for (; i < plane; i++) ac[i] += h[i] * w;
        first = false;
      }
      if (sy1 < dy1) {
        sy0 = sy1;
        srow += ptrdiff_t(a.srcStride) * 4;
      } else {
        break;
      }
    }
    // With first still set no source row contributed, and acc could hold the previous row's sums.
    if (first) std::fill(acc.begin(), acc.end(), 0u);
    const uint32_t* r = acc.data();
    const uint32_t* g = r + n;
    const uint32_t* b = g + n;
    uint8_t* dp = drow;
    int32_t j = 0;
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (Avx2) j = outputAvx2(r, g, b, n, l, halfY, recipY, dp);
#endif
    for (; j < n; j++) {
      // Shifts bind tighter than OR and run left to right, so each average is brought down by 23
      // bits and then up to its channel's place.
      const uint32_t v = ((r[j] + halfY) * recipY) >> 23 << l.shift[0] |
                         ((g[j] + halfY) * recipY) >> 23 << l.shift[1] |
                         ((b[j] + halfY) * recipY) >> 23 << l.shift[2];
      std::memcpy(dp + size_t(j) * 4, &v, 4);
    }
    dy0 = dy1;
    drow += ptrdiff_t(a.dstStride) * 4;
  }
}

void resampleByte32Plain(const Scaler::KernelArgs& a) { resampleByte32Body<false>(a); }
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void resampleByte32Avx2(const Scaler::KernelArgs& a) {
  resampleByte32Body<true>(a);
}
#endif

// Same results either way; AVX2 where the processor has it.
void resampleByte32(const Scaler::KernelArgs& a) {
#if defined(__x86_64__) || defined(__i386__)
  // The processor is asked once per process, while the pixelPaths setting is read on every call.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && rfb::pixelPaths() == rfb::PixelPaths::kVector) {
    resampleByte32Avx2(a);
    return;
  }
#endif
  resampleByte32Plain(a);
}

// The fast kernel has a channel maximum of 255 built in and writes three channels, so a format
// with alpha would lose it. Byte order is not tested here because find has already done so.
bool byteChannels32(const PixelFormat& pf) {
  return pf.bpp == 32 && pf.trueColour && pf.alphaMax == 0 && pf.redMax == 255 &&
         pf.greenMax == 255 && pf.blueMax == 255 && pf.redShift % 8 == 0 &&
         pf.greenShift % 8 == 0 && pf.blueShift % 8 == 0 && pf.redShift < 32 &&
         pf.greenShift < 32 && pf.blueShift < 32;
}

// Equal 32-bit formats: byte channels take the fast form.
void same32(const Scaler::KernelArgs& a) {
  if (byteChannels32(*a.dstPf))
    resampleByte32(a);
  else
    resample<SameCodec<4, false>>(a);
}

// ---- kernel tables ----

struct NamedKernel {
  Scaler::Kernel kernel;
  const char* name;
};

template <int SB>
constexpr NamedKernel kGeneralRow[4] = {
    {resample<GeneralCodec<SB, 1>>, SB == 1   ? "general 1 to 1"
                                    : SB == 2 ? "general 2 to 1"
                                    : SB == 3 ? "general 3 to 1"
                                              : "general 4 to 1"},
    {resample<GeneralCodec<SB, 2>>, SB == 1   ? "general 1 to 2"
                                    : SB == 2 ? "general 2 to 2"
                                    : SB == 3 ? "general 3 to 2"
                                              : "general 4 to 2"},
    {resample<GeneralCodec<SB, 3>>, SB == 1   ? "general 1 to 3"
                                    : SB == 2 ? "general 2 to 3"
                                    : SB == 3 ? "general 3 to 3"
                                              : "general 4 to 3"},
    {resample<GeneralCodec<SB, 4>>, SB == 1   ? "general 1 to 4"
                                    : SB == 2 ? "general 2 to 4"
                                    : SB == 3 ? "general 3 to 4"
                                              : "general 4 to 4"},
};

// Indexed by source bytes minus one, then destination bytes minus one: kGeneral[1][3] turns 16-bit
// pixels into 32-bit ones.
const NamedKernel* const kGeneral[4] = {kGeneralRow<1>, kGeneralRow<2>, kGeneralRow<3>,
                                        kGeneralRow<4>};

// By destination index: 1 and 3 bytes share the general kernels.
const NamedKernel kSource8[4] = {
    kGeneralRow<1>[0],
    { resample<Source8Codec<2>>, "8-bit source to 2" },
    kGeneralRow<1>[2],
    { resample<Source8Codec<4>>, "8-bit source to 4" },
};

const NamedKernel kSame[4] = {
    {resample<SameCodec<1, false>>, "same 1"},
    {resample<SameCodec<2, false>>, "same 2"},
    {resample<SameCodec<3, false>>, "same 3"},
    {same32, "same 4"},
};

// The empty entries mean that equal formats with alpha have no kernel at 8 or 24 bits; find turns
// them into a null result.
const NamedKernel kSameAlpha[4] = {
    {nullptr, nullptr},
    {resample<SameCodec<2, true>>, "same alpha 2"},
    {nullptr, nullptr},
    {resample<SameCodec<4, true>>, "same alpha 4"},
};

const NamedKernel kAlphaTarget[4] = {
    {resample<AlphaTargetCodec<1>>, "alpha target 1"},
    {resample<AlphaTargetCodec<2>>, "alpha target 2"},
    {resample<AlphaTargetCodec<3>>, "alpha target 3"},
    {resample<AlphaTargetCodec<4>>, "alpha target 4"},
};

const NamedKernel kFixed222{resample<Fixed222>, "fixed rgb222"};
const NamedKernel kFixed565{resample<Fixed565>, "fixed rgb565"};
const NamedKernel kFixed888{resampleByte32, "fixed rgb888"};

// A one-byte pixel has no byte order, so the flag does not matter for it.
bool littleOr8(const PixelFormat& pf) { return !pf.bigEndian || pf.bpp == 8; }

// Goes from the most specific kernel to the most general, so the order of the tests matters: equal
// rgb565 formats would also fit kSame, and must be caught before it. A null result means that the
// pair cannot be scaled.
const NamedKernel* find(const PixelFormat& s, const PixelFormat& d) {
  const int srcIdx = s.bpp / 8 - 1, dstIdx = d.bpp / 8 - 1;
  PLAT_ASSERT(srcIdx >= 0 && srcIdx <= 3 && dstIdx >= 0 && dstIdx <= 3);
  const bool native = d.trueColour && littleOr8(s) && littleOr8(d);
  if (native && s.equal(d)) {
    if (d.equal(PixelFormat::rgb222())) return &kFixed222;
    if (d.equal(PixelFormat::rgb565())) return &kFixed565;
    if (d.equal(PixelFormat::rgb888())) return &kFixed888;
    if (d.alphaMax == 0) return &kSame[dstIdx];
    return kSameAlpha[dstIdx].kernel ? &kSameAlpha[dstIdx] : nullptr;
  }
  // Comes before the alpha test below, which would otherwise refuse every pair with an alpha
  // destination.
  if (native && d.alphaMax != 0 && d.bpp == 32) return &kAlphaTarget[srcIdx];
  // The kernels that remain carry three channels. A source with alpha going to rgb565, for
  // example, is refused rather than losing its alpha silently.
  if (s.alphaMax != 0 || d.alphaMax != 0) return nullptr;
  if (s.bpp == 8 && (d.bpp == 8 || !d.bigEndian)) return &kSource8[dstIdx];
  return &kGeneral[srcIdx][dstIdx];
}

}  // namespace

Scaler::Scaler() = default;
Scaler::~Scaler() = default;

void Scaler::setSource(const rfb::PixelBuffer* source, bool usePf) {
  PLAT_ASSERT(source);
  source_ = source;
  // The size is copied here and not read again, so a source that is resized later has to be set
  // again.
  coords_.srcSz = source->getRect().size();
  if (usePf) {
    dstPf_ = source->getPf();
    dstCm_ = source->getColourMap();
  }
  chooseKernel();
}

void Scaler::chooseKernel() {
  // Without a source there is no format to choose by; setSource calls this again once there is
  // one.
  if (!source_) return;
  if (source_->getPf().equal(dstPf_) && coords_.srcSz == coords_.dstSz) {
    kernel_ = copyKernel;
    return;
  }
  // One accumulator per destination column. The array grows but does not shrink, and the trailing
  // parentheses zero it, as resample expects. The copy kernel needs none and returns before this.
  if (accCount_ < coords_.dstSz.x) {
    acc_.reset(new Accumulator[size_t(coords_.dstSz.x)]());
    accCount_ = coords_.dstSz.x;
  }
  // The result may be null for an unsupported pair; that is reported when getImage is called, not
  // here.
  kernel_ = kernelFor(source_->getPf(), dstPf_);
}

Scaler::Kernel Scaler::kernelFor(const PixelFormat& src, const PixelFormat& dst) {
  const NamedKernel* k = find(src, dst);
  return k ? k->kernel : nullptr;
}

const char* Scaler::kernelName(Kernel kernel) {
  // Testing for null first matters, because kSameAlpha contains null entries that a null kernel
  // would match in the search below.
  if (!kernel) return "none";
  if (kernel == copyKernel) return "copy";
  for (const NamedKernel* k : {&kFixed222, &kFixed565, &kFixed888})
    if (k->kernel == kernel) return k->name;
  // Some general kernels for 8-bit sources are found in two tables, but under the same name, so
  // the search order does not change the answer.
  for (const NamedKernel* table : {kSource8, kSame, kSameAlpha, kAlphaTarget, kGeneral[0],
                                   kGeneral[1], kGeneral[2], kGeneral[3]})
    for (int i = 0; i < 4; i++)
      if (table[i].kernel == kernel) return table[i].name;
  return "unknown";
}

// Runs when sizes and formats are equal, so the source area matches the requested rectangle pixel
// for pixel. Strides are in pixels, as for the other kernels.
void Scaler::copyKernel(const KernelArgs& a) {
  rfb::copyRows(a.src, a.dst, a.size, a.dstPf->bpp / 8, a.srcStride, a.dstStride);
}

void Scaler::getImage(void* dst, const rfb::Rect& r, int32_t dstStride) const {
  if (r.isEmpty()) return;
  // A missing kernel has two causes, told apart here: no source was set, or the two formats have
  // no kernel between them.
  if (!kernel_) {
    if (!source_) throw plat::Exception(1, "Scaler error: no source");
    char from[128] = "", to[128] = "";
    source_->getPf().print(from);
    dstPf_.print(to);
    throw plat::Exception(1, "Scaler error: %s to %s", from, to);
  }
  const Coords& c = coords_;
  PLAT_ASSERT(c.srcSz.x > 0 && c.srcSz.y > 0 && c.dstSz.x > 0 && c.dstSz.y > 0);
  // A destination changed without chooseKernel must not run past the sums.
  PLAT_ASSERT(kernel_ == copyKernel || r.width() <= accCount_);
  // The source area is rounded outwards to take in partly covered pixels, with 64-bit products
  // against overflow. From 3 columns to 2, destination column 1 gives 1 * 3 / 2 = 1 and (2 * 3 +
  // 1) / 2 = 3, which means source columns 1 and 2.
  const int32_t sx1 = int32_t(int64_t(r.tl.x) * c.srcSz.x / c.dstSz.x);
  const int32_t sy1 = int32_t(int64_t(r.tl.y) * c.srcSz.y / c.dstSz.y);
  const int32_t sx2 = int32_t((int64_t(r.br.x) * c.srcSz.x + c.dstSz.x - 1) / c.dstSz.x);
  const int32_t sy2 = int32_t((int64_t(r.br.y) * c.srcSz.y + c.dstSz.y - 1) / c.dstSz.y);
  // The calculation above counts from the source's corner, while getPixelsR takes the source's own
  // coordinates.
  const rfb::Rect foot = rfb::Rect(sx1, sy1, sx2, sy2).translate(source_->getRect().tl);
  KernelArgs a;
  a.size = r.size();
  a.dst = static_cast<uint8_t*>(dst);
  // A stride of 0 stands for tightly packed rows. It is counted in pixels, not bytes.
  a.dstStride = dstStride ? dstStride : r.width();
  a.dstPf = &dstPf_;
  a.dstCm = dstCm_;
  a.src = source_->getPixelsR(foot, &a.srcStride);
  a.srcPf = &source_->getPf();
  a.srcCm = source_->getColourMap();
  // Both origins are on the kernel's shared grid. In the example above the source area starts at 1
  // * 2 = 2 and the destination column at 1 * 3 = 3, so the first source pixel counts for half its
  // width.
  a.srcOrigin = plat::Point(sx1 * c.dstSz.x, sy1 * c.dstSz.y);
  a.dstOrigin = plat::Point(r.tl.x * c.srcSz.x, r.tl.y * c.srcSz.y);
  a.coords = c;
  // Although getImage is const, resample writes to these shared sums, so calls on one Scaler must
  // not run at the same time.
  a.acc = acc_.get();
  kernel_(a);
}

}  // namespace qvutil
