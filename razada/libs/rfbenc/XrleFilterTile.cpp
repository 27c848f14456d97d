/*
 * Turns a tile's bytes into differences that are small as signed values, and undoes this. filter
 * may first subtract green from red and blue, then picks NONE, GRADIENT, LEFT or UP by the lowest
 * sum of magnitudes. The result is at state.pixels, which may then point to a scratch buffer, and
 * the returned byte combines both choices. unfilter works in the opposite order, spatial filter
 * first and green last. Vector and plain paths must give equal bytes, as one may have to undo the
 * other.
 */
#include "rfbenc/XrleFilterTile.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rfb/PixelCopy.h"

namespace rfbenc {

namespace {

// The vector forms are used when the pixel routines may use them and the
// processor has SSE2; the plain forms define the results.
bool useSse2() {
  return rfb::pixelPaths() == rfb::PixelPaths::kVector && __builtin_cpu_supports("sse2");
}

inline uint32_t magnitude(uint8_t b) {
  // 0xFF counts as 1 and 0x80 as 128; widening to int first lets -128 be negated.
  int v = int8_t(b);
  return uint32_t(v < 0 ? -v : v);
}

inline uint8_t clampPredict(int l, int u, int ul) {
  int p = l + u - ul;
  return uint8_t(p < 0 ? 0 : p > 255 ? 255 : p);
}

uint32_t costPlain(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i++) sum += magnitude(p[i]);
  return sum;
}

// Sum of |int8(a[i] - b[i])|.
uint32_t diffCostPlain(const uint8_t* a, const uint8_t* b, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i++) sum += magnitude(uint8_t(a[i] - b[i]));
  return sum;
}

// Signed bytes biased to unsigned: the distance from the bias is the magnitude.
inline uint32_t sadBiased(__m128i v) {
  const __m128i bias = _mm_set1_epi8(char(0x80));
  // The XOR maps a signed byte v to v + 128, so its distance from 128 is |v|: 0xFF becomes 0x7F, a
  // distance of 1. The SAD leaves a sum of eight bytes in each 64-bit half, hence the two parts
  // added below.
  __m128i s = _mm_sad_epu8(_mm_xor_si128(v, bias), bias);
  return uint32_t(_mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4));
}

uint32_t costSse2(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    sum += sadBiased(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
  return sum + costPlain(p + i, n - i);
}

uint32_t diffCostSse2(const uint8_t* a, const uint8_t* b, size_t n) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    sum += sadBiased(_mm_sub_epi8(va, vb));
  }
  return sum + diffCostPlain(a + i, b + i, n - i);
}

uint32_t cost(const uint8_t* p, size_t n, bool vec) {
  return vec && n >= 16 ? costSse2(p, n) : costPlain(p, n);
}

uint32_t diffCost(const uint8_t* a, const uint8_t* b, size_t n, bool vec) {
  return vec ? diffCostSse2(a, b, n) : diffCostPlain(a, b, n);
}

// Adds (sign +1) or subtracts (-1) the green byte to or from red and blue.
void chromaPlain(const uint8_t* src, uint8_t* dst, size_t pixels, int r, int g, int b, int sign) {
  for (size_t i = 0; i < pixels; i++, src += 4, dst += 4) {
    uint8_t green = src[g];
    // The pixel is copied first because unfilter passes one buffer as both src and dst. Sums wrap
    // at 256, so adding undoes subtracting: red 10 less green 20 is 246, and 246 + 20 wraps to 10.
    uint8_t out[4] = {src[0], src[1], src[2], src[3]};
    out[r] = uint8_t(src[r] + sign * green);
    out[b] = uint8_t(src[b] + sign * green);
    std::memcpy(dst, out, 4);
  }
}

inline __m128i shiftLanes(__m128i v, int bytes) {
  return bytes >= 0 ? _mm_sll_epi32(v, _mm_cvtsi32_si128(8 * bytes))
                    : _mm_srl_epi32(v, _mm_cvtsi32_si128(-8 * bytes));
}

void chromaSse2(const uint8_t* src, uint8_t* dst, size_t pixels, int r, int g, int b, int sign) {
  const __m128i greenMask = _mm_set1_epi32(int32_t(0xFFu << (8 * g)));
  size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    __m128i green = _mm_and_si128(v, greenMask);
    // Byte p of a pixel sits at bit 8 * p of its lane. With r = 2, g = 1 and b = 0, green moves up
    // 8 bits for red and down 8 for blue, so one operation changes both.
    __m128i delta = _mm_or_si128(shiftLanes(green, r - g), shiftLanes(green, b - g));
    v = sign > 0 ? _mm_add_epi8(v, delta) : _mm_sub_epi8(v, delta);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), v);
  }
  chromaPlain(src + 4 * i, dst + 4 * i, pixels - i, r, g, b, sign);
}

void chroma(const uint8_t* src, uint8_t* dst, size_t pixels, int r, int g, int b, int sign) {
  bool between = (r < g && g < b) || (b < g && g < r);
  if (between && pixels * 4 >= 16 && useSse2())
    chromaSse2(src, dst, pixels, r, g, b, sign);
  else
    chromaPlain(src, dst, pixels, r, g, b, sign);
}

// Forward GRADIENT of src into dst.
void gradientForward(const uint8_t* src, uint8_t* dst, int w, int h, int bpp, bool vec) {
  const ptrdiff_t stride = ptrdiff_t(w) * bpp;
  // The first pixel has no neighbour and is stored as it is. The rest of the top row is predicted
  // from the left, and the first pixel of each later row from above.
  for (int i = 0; i < bpp; i++) dst[i] = src[i];
  for (ptrdiff_t i = bpp; i < stride; i++) dst[i] = uint8_t(src[i] - src[i - bpp]);
  const __m128i zero = _mm_setzero_si128();
  for (int r = 1; r < h; r++) {
    const uint8_t* row = src + r * stride;
    const uint8_t* up = row - stride;
    uint8_t* out = dst + r * stride;
    for (int i = 0; i < bpp; i++) out[i] = uint8_t(row[i] - up[i]);
    ptrdiff_t i = bpp;
    if (vec) {
      for (; i + 8 <= stride; i += 8) {
        auto load8 = [&](const uint8_t* p) {
          return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        };
        // The sum runs from -255 to 510, so it needs 16 bits; packing then saturates to 0..255 as
        // clampPredict does, where 200 + 100 - 20 becomes 255. Neighbours come from the source, so
        // eight bytes can be done at once.
        __m128i pred = _mm_packus_epi16(
            _mm_sub_epi16(_mm_add_epi16(load8(row + i - bpp), load8(up + i)), load8(up + i - bpp)),
            zero);
        __m128i cur = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(cur, pred));
      }
    }
    for (; i < stride; i++)
      out[i] = uint8_t(row[i] - clampPredict(row[i - bpp], up[i], up[i - bpp]));
  }
}

void gradientInversePlainRows(uint8_t* tile, int w, int h, int bpp) {
  const ptrdiff_t stride = ptrdiff_t(w) * bpp;
  // Starts at row 1, as unfilter restores row 0 first. Each row runs left to right because a
  // prediction needs the left byte already restored.
  for (int r = 1; r < h; r++) {
    uint8_t* row = tile + r * stride;
    const uint8_t* up = row - stride;
    for (int i = 0; i < bpp; i++) row[i] = uint8_t(row[i] + up[i]);
    for (ptrdiff_t i = bpp; i < stride; i++)
      row[i] = uint8_t(row[i] + clampPredict(row[i - bpp], up[i], up[i - bpp]));
  }
}

void leftInverse(uint8_t* tile, int w, int h, int bpp) {
  const ptrdiff_t stride = ptrdiff_t(w) * bpp;
  for (int r = 0; r < h; r++) {
    uint8_t* row = tile + r * stride;
    for (ptrdiff_t i = bpp; i < stride; i++) row[i] = uint8_t(row[i] + row[i - bpp]);
  }
}

void growScratch(plat::MBuf& buf, int32_t bytes) {
  if (buf.size() < bytes) buf.assign(0, nullptr, bytes);
}

[[noreturn]] void badFilter(uint8_t filter) {
  plat::ProtocolError e("Bad XRLE filter ");
  e.appendf("%x", filter);
  throw e;
}

}  // namespace

uint32_t XrleFilterTile::cost(const uint8_t* p, size_t n) { return rfbenc::cost(p, n, useSse2()); }

uint8_t XrleFilterTile::filter(int w, int h, int bytespp, XrleTileState& state, int redPos,
                               int greenPos, int bluePos, int sparePos) {
  PLAT_ASSERT(w > 0 && h > 0);
  // One-byte pixels are left as they are, and state is not touched.
  if (bytespp == 1) return NONE;
  PLAT_ASSERT(bytespp == 1 || bytespp == 2 || bytespp == 4);
  const bool vec = useSse2();
  const ptrdiff_t stride = ptrdiff_t(w) * bytespp;
  const size_t n = size_t(stride) * h;
  const int32_t scratchBytes = int32_t((int64_t(w) * h + 1) * bytespp);

  uint8_t* src = state.pixels;
  // A candidate must be strictly cheaper than the best so far, so a tie keeps the earlier choice
  // and an all-zero tile stays NONE.
  uint32_t best = rfbenc::cost(src, n, vec);
  uint8_t colour = 0;

  if (bytespp == 4 && redPos >= 0 && greenPos >= 0 && bluePos >= 0 && sparePos >= 0) {
    growScratch(state.chromaBuf, scratchBytes);
    chroma(src, state.chromaBuf.data(), size_t(w) * h, redPos, greenPos, bluePos, -1);
    uint32_t c = rfbenc::cost(state.chromaBuf.data(), n, vec);
    if (c < best) {
      // From here the spatial filters work on the copy with green subtracted, and the original
      // pixels stay unchanged.
      src = state.chromaBuf.data();
      best = c;
      colour = CHROMA_G;
    }
  }

  growScratch(state.gradientBuf, scratchBytes);
  gradientForward(src, state.gradientBuf.data(), w, h, bytespp, vec);
  uint32_t c3 = rfbenc::cost(state.gradientBuf.data(), n, vec);
  uint8_t code = NONE;
  if (c3 < best) {
    code = GRADIENT;
    best = c3;
  }

  // LEFT and UP are only estimated, each row adding to a sum that stops
  // as soon as it cannot win any more.
  uint32_t sum = 0;
  bool better = true;
  for (int r = 0; r < h && better; r++) {
    const uint8_t* row = src + r * stride;
    // The first pixel of a row has no left neighbour, so its own bytes count.
    sum += costPlain(row, size_t(bytespp)) +
           diffCost(row + bytespp, row, size_t(stride - bytespp), vec);
    if (sum >= best) better = false;
  }
  if (better) {
    code = LEFT;
    best = sum;
  }
  sum = 0;
  better = true;
  for (int r = 0; r < h && better; r++) {
    const uint8_t* row = src + r * stride;
    sum += r == 0 ? rfbenc::cost(row, size_t(stride), vec)
                  : diffCost(row, row - stride, size_t(stride), vec);
    if (sum >= best) better = false;
  }
  if (better) code = UP;

  switch (code) {
    case LEFT:
      for (int r = 0; r < h; r++) {
        uint8_t* row = src + r * stride;
        // Right to left, so that the neighbour subtracted in place still has its unfiltered value.
        for (ptrdiff_t i = stride - 1; i >= bytespp; i--)
          row[i] = uint8_t(row[i] - row[i - bytespp]);
      }
      break;
    case UP:
      // Bottom to top for the same reason: the row above must still be unfiltered. Row 0 stays as
      // it is.
      for (int r = h - 1; r >= 1; r--) {
        uint8_t* row = src + r * stride;
        for (ptrdiff_t i = 0; i < stride; i++) row[i] = uint8_t(row[i] - row[i - stride]);
      }
      break;
    case GRADIENT:
      src = state.gradientBuf.data();
      break;
    default:
      break;
  }
  state.pixels = src;
  return uint8_t(code | colour);
}

void XrleFilterTile::unfilter(uint8_t filter, uint8_t* tile, int w, int h, int bytespp, int redPos,
                              int greenPos, int bluePos, int sparePos) {
  if (w < 1 || h < 1) return;
  const ptrdiff_t stride = ptrdiff_t(w) * bytespp;
  switch (filter & 7) {
    case NONE:
      break;
    case LEFT:
      leftInverse(tile, w, h, bytespp);
      break;
    case UP:
      // In rising order the row above is already restored when it is added.
      for (ptrdiff_t i = stride; i < stride * h; i++) tile[i] = uint8_t(tile[i] + tile[i - stride]);
      break;
    case GRADIENT:
      // The later rows build on the one above, so the top row, which was predicted only from the
      // left, is restored first.
      leftInverse(tile, w, 1, bytespp);
      if (bytespp == 4 && w > 1 && useSse2())
        xrleUnfilterGradientRows4(tile, w, h);
      else
        gradientInversePlainRows(tile, w, h, bytespp);
      break;
    default:
      badFilter(filter);
  }
  uint8_t colour = filter & 0xF0;
  if (colour == 0) return;
  // The spatial filter has already been undone in place, so a throw from here on leaves the tile
  // changed.
  if (colour != CHROMA_G) badFilter(filter);
  if (bytespp != 4 || redPos < 0 || greenPos < 0 || bluePos < 0 || sparePos < 0)
    throw plat::ProtocolError("Unsuitable format for CHROMA_G");
  chroma(tile, tile, size_t(w) * h, redPos, greenPos, bluePos, +1);
}

}  // namespace rfbenc
