/*
 * Undoes the gradient filter in place on a tile of four-byte pixels, from the second row down; row
 * 0 must already hold finished pixels, as each row is predicted from the one above.
 */
#include <emmintrin.h>

#include <cstring>

#include "plat/Assert.h"
#include "rfbenc/XrleFilterTile.h"

namespace rfbenc {

void xrleUnfilterGradientRows4(uint8_t* tile, int w, int h) {
  PLAT_ASSERT(w > 0);
  const ptrdiff_t stride = ptrdiff_t(w) * 4;
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    // Sixteen-bit lanes hold left + up - upper left, -255 to 510, without wrapping.
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
  };
  for (int r = 1; r < h; r++) {
    uint8_t* row = tile + r * stride;
    const uint8_t* up = row - stride;
    for (int i = 0; i < 4; i++) row[i] = uint8_t(row[i] + up[i]);
    __m128i left = load(row);
    for (int x = 1; x < w; x++) {
      __m128i u = load(up + 4 * x);
      __m128i ul = load(up + 4 * x - 4);
      // Saturating pack is the clamp to 0..255.
      __m128i pred = _mm_packus_epi16(_mm_sub_epi16(_mm_add_epi16(left, u), ul), zero);
      int32_t res;
      std::memcpy(&res, row + 4 * x, 4);
      // This sum wraps: prediction 255 plus residue 1 gives 0.
      __m128i out = _mm_add_epi8(_mm_cvtsi32_si128(res), pred);
      int32_t v = _mm_cvtsi128_si32(out);
      std::memcpy(row + 4 * x, &v, 4);
      left = _mm_unpacklo_epi8(out, zero);
    }
  }
}

}  // namespace rfbenc
