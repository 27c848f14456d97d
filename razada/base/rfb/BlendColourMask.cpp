/*
 * Blends one colour into the frame through an 8-bit coverage mask. blendColourMask clips the
 * rectangle, describes the work in a BlendJob and picks a loop by pixel size, or a four-pixel SSE2
 * loop for rgb888. The vector loop hands its leftover pixels to the plain one, so both must round
 * alike.
 */
#include <cstring>

#include "rfb/FullFramePixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelIo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rfb {

namespace {

// Both strides count elements, so dstStride is multiplied by the pixel size to get bytes, while a
// mask element is one byte.
struct BlendJob {
  uint8_t* dst;
  ptrdiff_t dstStride;  // pixels
  const uint8_t* mask;
  ptrdiff_t maskStride;
  int32_t w;
  int32_t h;
  const PixelFormat* pf;
  const ColourMap* cm;
  Rgba colour;
};

// The colour is taken as premultiplied: its channels are scaled by the coverage alone, and the old
// pixel by what coverage times alpha leaves over. Where the coverage is 0, k is 255 and the
// channels keep their values.
template <int B>
void blendPlain(const BlendJob& j) {
  const Rgba& f = j.colour;
  for (int32_t y = 0; y < j.h; y++) {
    uint8_t* d = j.dst + y * j.dstStride * B;
    const uint8_t* m = j.mask + y * j.maskStride;
    for (int32_t x = 0; x < j.w; x++, d += B) {
      Rgba c{};
      j.pf->rgbaFromPixel(pixelio::load<B>(d), &c, j.cm);
      int32_t cover = m[x];
      int32_t k = 255 - div255(cover * f.a);
      c.r = div255(cover * f.r + k * c.r);
      c.g = div255(cover * f.g + k * c.g);
      c.b = div255(cover * f.b + k * c.b);
      c.a = div255(cover * f.a + k * c.a);
      pixelio::store<B>(d, j.pf->pixelFromRGBA(c, j.cm));
    }
  }
}

#if defined(__SSE2__)
// rgb888: blue, green, red and an unused byte that the plain form leaves 0.
// Four pixels at a time in 16-bit lanes; with channels 0..255 and no colour
// channel above alpha every sum stays below 65535.
template <bool kOpaque>
void blendRgb888(const BlendJob& j) {
  const Rgba& f = j.colour;
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
  const __m128i colour = _mm_setr_epi16(int16_t(f.b), int16_t(f.g), int16_t(f.r), 0, int16_t(f.b),
                                        int16_t(f.g), int16_t(f.r), 0);
  const __m128i alpha = _mm_set1_epi16(int16_t(f.a));
  const __m128i keep = _mm_set1_epi32(0x00ffffff);
  // (x + 128) * 257 >> 16 is (x + 127) / 255 for every x up to 65406.
  auto div255v = [&](__m128i x) { return _mm_mulhi_epu16(_mm_add_epi16(x, c128), c257); };
  // With channels up to alpha, the sum is at most 255 * 255 + 127 = 65152, which is within the
  // range of div255v. For example coverage 255, alpha and red 128 over red 200 give k = 127 and
  // 32640 + 25400 = 58040, which becomes 228. An opaque colour can skip one division, as m * 255 /
  // 255 is m.
  auto half = [&](__m128i m, __m128i d) {
    __m128i k =
        kOpaque ? _mm_sub_epi16(c255, m) : _mm_sub_epi16(c255, div255v(_mm_mullo_epi16(m, alpha)));
    return div255v(_mm_add_epi16(_mm_mullo_epi16(m, colour), _mm_mullo_epi16(k, d)));
  };
  for (int32_t y = 0; y < j.h; y++) {
    uint8_t* d = j.dst + y * j.dstStride * 4;
    const uint8_t* m = j.mask + y * j.maskStride;
    int32_t x = 0;
    for (; x + 4 <= j.w; x += 4) {
      uint32_t cover;
      std::memcpy(&cover, m + x, 4);
      __m128i m16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(cover)), zero);
      __m128i m32 = _mm_unpacklo_epi16(m16, m16);
      // Repeats each coverage byte over the four channel lanes of its pixel.
      __m128i mlo = _mm_unpacklo_epi32(m32, m32), mhi = _mm_unpackhi_epi32(m32, m32);
      __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x * 4));
      __m128i lo = half(mlo, _mm_unpacklo_epi8(dv, zero));
      __m128i hi = half(mhi, _mm_unpackhi_epi8(dv, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4),
                       _mm_and_si128(_mm_packus_epi16(lo, hi), keep));
    }
    // One to three pixels are left. A height of 1 keeps the strides out of play.
    if (x < j.w) {
      BlendJob rest = j;
      rest.dst = d + x * 4;
      rest.mask = m + x;
      rest.w = j.w - x;
      rest.h = 1;
      blendPlain<4>(rest);
    }
  }
}
#endif

[[maybe_unused]] bool inByteRange(int32_t v) { return v >= 0 && v <= 255; }

}  // namespace

void FullFramePixelBuffer::blendColourMask(const Rect& r, const Rgba& colour, const uint8_t* mask,
                                           int32_t maskStride) {
  Rect c = r.intersect(rect_);
  if (c.isEmpty() || !pixelio::supported(format_.bpp)) return;
  // The width before clipping, because the mask covers the whole rectangle asked for.
  if (maskStride == 0) maskStride = r.width();
  BlendJob j;
  int32_t stride;
  j.dst = getPixelsRW(c, &stride);
  j.dstStride = stride;
  // Skips the mask rows and columns that were clipped away: a rectangle starting at x = -3 in a
  // frame starting at 0 begins at mask column 3.
  j.mask = mask + ptrdiff_t(c.tl.y - r.tl.y) * maskStride + (c.tl.x - r.tl.x);
  j.maskStride = maskStride;
  j.w = c.width();
  j.h = c.height();
  j.pf = &format_;
  j.cm = getColourMap();
  j.colour = colour;
#if defined(__SSE2__)
  const Rgba& f = colour;
  // These checks are what the 16-bit lanes rely on; a colour with a channel above its alpha could
  // overflow them and takes the plain loop.
  if (pixelPaths() == PixelPaths::kVector && format_.equal(PixelFormat::rgb888()) &&
      inByteRange(f.a) && inByteRange(f.r) && inByteRange(f.g) && inByteRange(f.b) && f.r <= f.a &&
      f.g <= f.a && f.b <= f.a) {
    if (f.a == 255)
      blendRgb888<true>(j);
    else
      blendRgb888<false>(j);
    return;
  }
#endif
  switch (format_.bpp) {
    case 8:
      blendPlain<1>(j);
      break;
    case 16:
      blendPlain<2>(j);
      break;
    case 24:
      blendPlain<3>(j);
      break;
    case 32:
      blendPlain<4>(j);
      break;
    default:
      break;
  }
}

}  // namespace rfb
