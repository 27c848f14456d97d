#include "rfb/PixelFormat.h"

#include <bit>
#include <cstring>

#include "plat/NumParse.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/ColourMap.h"

namespace rfb {

namespace {

// Shifts by a wire value: anything at or past 32 leaves no bits.
inline uint32_t shl(uint32_t v, unsigned s) { return s < 32 ? v << s : 0; }
inline uint32_t shr(uint32_t v, unsigned s) { return s < 32 ? v >> s : 0; }

inline uint32_t mask(int n) {
  if (n <= 0) return 0;
  return n >= 32 ? 0xffffffffu : (1u << n) - 1;
}

// The channel occupies exactly bits from..to.
inline bool fills(int max, int from, int to) {
  return to > from && uint32_t(max) == mask(to - from);
}

inline int32_t scaleDown(int32_t v, int max) {
  return static_cast<int32_t>((int64_t(v) * max + 127) / 255);
}

inline int32_t scaleUp(uint32_t raw, uint32_t max) { return int32_t((raw * 255 + max / 2) / max); }

}  // namespace

PixelFormat::PixelFormat(int bpp_, int depth_, bool bigEndian_, bool trueColour_, int redMax_,
                         int greenMax_, int blueMax_, int redShift_, int greenShift_,
                         int blueShift_, int alphaShift_, int alphaMax_)
    : bpp(uint8_t(bpp_)),
      depth(uint8_t(depth_)),
      bigEndian(bigEndian_),
      trueColour(trueColour_),
      redMax(uint16_t(redMax_)),
      greenMax(uint16_t(greenMax_)),
      blueMax(uint16_t(blueMax_)),
      alphaMax(uint16_t(alphaMax_)),
      redShift(uint8_t(redShift_)),
      greenShift(uint8_t(greenShift_)),
      blueShift(uint8_t(blueShift_)),
      alphaShift(uint8_t(alphaShift_)) {}

bool PixelFormat::equal(const PixelFormat& o) const {
  if (bpp != o.bpp || depth != o.depth) return false;
  if (bpp != 8 && bigEndian != o.bigEndian) return false;
  if (trueColour != o.trueColour) return false;
  if (!trueColour) return true;
  return redMax == o.redMax && greenMax == o.greenMax && blueMax == o.blueMax &&
         redShift == o.redShift && greenShift == o.greenShift && blueShift == o.blueShift &&
         alphaShift == o.alphaShift && alphaMax == o.alphaMax;
}

bool PixelFormat::isValid() const {
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (depth < 1 || depth > bpp) return false;
  if (!trueColour) return depth <= 8;
  const uint16_t maxes[4] = {redMax, greenMax, blueMax, alphaMax};
  const uint8_t shifts[4] = {redShift, greenShift, blueShift, alphaShift};
  for (int i = 0; i < 4; i++)
    if (std::popcount(maxes[i]) + shifts[i] > bpp) return false;
  return true;
}

void PixelFormat::updateDepth() {
  if (!trueColour) return;
  uint32_t bits = shl(redMax, redShift) | shl(greenMax, greenShift) | shl(blueMax, blueShift) |
                  shl(alphaMax, alphaShift);
  depth = uint8_t(std::popcount(bits));
}

bool PixelFormat::isByteAligned() const {
  return redMax <= 255 && greenMax <= 255 && blueMax <= 255 && alphaMax <= 255 &&
         redShift % 8 == 0 && greenShift % 8 == 0 && blueShift % 8 == 0 && alphaShift % 8 == 0;
}

bool PixelFormat::makeNativeEndian() {
  if (!bigEndian) return true;
  if (bpp == 8) {
    bigEndian = false;
    return true;
  }
  if (!isByteAligned()) return false;
  bigEndian = false;
  redShift = uint8_t(bpp - 8 - redShift);
  greenShift = uint8_t(bpp - 8 - greenShift);
  blueShift = uint8_t(bpp - 8 - blueShift);
  if (alphaMax) alphaShift = uint8_t(bpp - 8 - alphaShift);
  return true;
}

void PixelFormat::read(rdr::InStream& is) {
  bpp = is.readU8();
  depth = is.readU8();
  bigEndian = is.readU8() != 0;
  trueColour = is.readU8() != 0;
  redMax = is.readU16();
  greenMax = is.readU16();
  blueMax = is.readU16();
  redShift = is.readU8();
  greenShift = is.readU8();
  blueShift = is.readU8();
  alphaShift = is.readU8();
  alphaMax = is.readU16();
  // Peers that leave the old padding bytes unset describe no alpha.
  int colourBits = std::popcount(redMax) + std::popcount(greenMax) + std::popcount(blueMax);
  if (alphaMax == 0 || depth != colourBits + std::popcount(alphaMax)) {
    alphaMax = 0;
    alphaShift = 0;
  }
}

void PixelFormat::write(rdr::OutStream& os) const {
  os.writeU8(bpp);
  os.writeU8(depth);
  os.writeU8(bigEndian ? 1 : 0);
  os.writeU8(trueColour ? 1 : 0);
  os.writeU16(redMax);
  os.writeU16(greenMax);
  os.writeU16(blueMax);
  os.writeU8(redShift);
  os.writeU8(greenShift);
  os.writeU8(blueShift);
  os.writeU8(alphaShift);
  os.writeU16(alphaMax);
}

void PixelFormat::print(char (&buf)[128]) const {
  const size_t n = sizeof(buf);
  plat::strAppendf(buf, n, "depth %d (%d bpp)", depth, bpp);
  if (bpp != 8) plat::strAppendf(buf, n, " %s-endian", bigEndian ? "big" : "little");
  if (!trueColour) {
    plat::strAppend(buf, n, " colour-map");
    return;
  }
  const int d = depth, rs = redShift, gs = greenShift, bs = blueShift, as = alphaShift;
  if (fills(blueMax, bs, gs) && fills(greenMax, gs, rs)) {
    if (alphaMax == 0 && bs == 0 && fills(redMax, rs, d)) {
      plat::strAppendf(buf, n, " rgb%d%d%d", d - rs, rs - gs, gs);
      return;
    }
    if (as == 0 && fills(alphaMax, 0, bs) && fills(redMax, rs, d)) {
      plat::strAppendf(buf, n, " rgba%d%d%d%d", d - rs, rs - gs, gs - bs, bs);
      return;
    }
    if (bs == 0 && fills(redMax, rs, as) && fills(alphaMax, as, d)) {
      plat::strAppendf(buf, n, " argb%d%d%d%d", d - as, as - rs, rs - gs, gs);
      return;
    }
  } else {
    if (alphaMax == 0 && rs == 0 && fills(redMax, 0, gs) && fills(greenMax, gs, bs) &&
        fills(blueMax, bs, d)) {
      plat::strAppendf(buf, n, " bgr%d%d%d", d - bs, bs - gs, gs);
      return;
    }
    if (as == 0 && fills(alphaMax, 0, rs) && fills(redMax, rs, gs) && fills(greenMax, gs, bs) &&
        fills(blueMax, bs, d)) {
      plat::strAppendf(buf, n, " bgra%d%d%d%d", d - bs, bs - gs, gs - rs, rs);
      return;
    }
    if (rs == 0 && fills(redMax, 0, gs) && fills(greenMax, gs, bs) && fills(blueMax, bs, as) &&
        fills(alphaMax, as, d)) {
      plat::strAppendf(buf, n, " abgr%d%d%d%d", d - as, as - bs, bs - gs, gs);
      return;
    }
  }
  plat::strAppendf(buf, n, " rgb max %d,%d,%d shift %d,%d,%d", redMax, greenMax, blueMax, rs, gs,
                   bs);
  if (alphaMax) plat::strAppendf(buf, n, " alpha max %d shift %d", alphaMax, as);
}

bool PixelFormat::parse(const char* text) {
  if (!text) return false;
  trueColour = !plat::strStartsWithNoCase(text, "pal");
  int newDepth;
  if (!trueColour) {
    const char* cursor = text + 3;
    int32_t v;
    if (!plat::parseInt(v, cursor, 10) || v < 1 || v > 8) return false;
    newDepth = v;
  } else {
    if (std::strlen(text) != 6) return false;
    bool rgb = plat::strStartsWithNoCase(text, "rgb");
    if (!rgb && !plat::strStartsWithNoCase(text, "bgr")) return false;
    int w[3];
    for (int i = 0; i < 3; i++) {
      char c = text[3 + i];
      if (c < '1' || c > '9') return false;
      w[i] = c - '0';
    }
    newDepth = w[0] + w[1] + w[2];
    greenMax = uint16_t(mask(w[1]));
    greenShift = uint8_t(w[2]);
    uint16_t firstMax = uint16_t(mask(w[0])), lastMax = uint16_t(mask(w[2]));
    if (rgb) {
      redMax = firstMax;
      redShift = uint8_t(w[1] + w[2]);
      blueMax = lastMax;
      blueShift = 0;
    } else {
      blueMax = firstMax;
      blueShift = uint8_t(w[1] + w[2]);
      redMax = lastMax;
      redShift = 0;
    }
  }
  depth = uint8_t(newDepth);
  bpp = newDepth <= 8 ? 8 : newDepth <= 16 ? 16 : 32;
  bigEndian = false;
  return true;
}

uint32_t PixelFormat::swap(uint32_t p) const {
  if (!bigEndian) return p;
  if (bpp == 16) return (p & 0xffff0000u) | ((p & 0xff) << 8) | ((p >> 8) & 0xff);
  if (bpp == 32) return __builtin_bswap32(p);
  return p;
}

uint32_t PixelFormat::pixelFromRGBA(const Rgba& c, const ColourMap* cm) const {
  if (!trueColour) return cm ? uint32_t(cm->findColour(Rgb{c.r, c.g, c.b})) : 0;
  int32_t r = c.r, g = c.g, b = c.b, a;
  if (redMax != 255 || greenMax != 255 || blueMax != 255) {
    r = scaleDown(r, redMax);
    g = scaleDown(g, greenMax);
    b = scaleDown(b, blueMax);
  }
  a = alphaMax == 255 ? c.a : alphaMax == 0 ? 0 : scaleDown(c.a, alphaMax);
  uint32_t p = shl(uint32_t(r), redShift) | shl(uint32_t(g), greenShift) |
               shl(uint32_t(b), blueShift) | shl(uint32_t(a), alphaShift);
  return swap(p);
}

uint32_t PixelFormat::pixelFromRGB(const Rgb& c, const ColourMap* cm) const {
  if (!trueColour) return cm ? uint32_t(cm->findColour(c)) : 0;
  int32_t r = c.r, g = c.g, b = c.b;
  if (redMax != 255 || greenMax != 255 || blueMax != 255) {
    r = scaleDown(r, redMax);
    g = scaleDown(g, greenMax);
    b = scaleDown(b, blueMax);
  }
  uint32_t p =
      shl(uint32_t(r), redShift) | shl(uint32_t(g), greenShift) | shl(uint32_t(b), blueShift);
  return swap(p);
}

void PixelFormat::rgbaFromPixel(uint32_t p, Rgba* c, const ColourMap* cm) const {
  p = swap(p);
  if (!trueColour) {
    if (cm) {
      Rgb rgb;
      cm->lookup(int32_t(p), &rgb);
      c->r = rgb.r;
      c->g = rgb.g;
      c->b = rgb.b;
    }
    c->a = 255;
    return;
  }
  uint32_t r = shr(p, redShift) & redMax, g = shr(p, greenShift) & greenMax,
           b = shr(p, blueShift) & blueMax;
  if (redMax == 255 && greenMax == 255 && blueMax == 255) {
    c->r = int32_t(r);
    c->g = int32_t(g);
    c->b = int32_t(b);
  } else {
    c->r = redMax ? scaleUp(r, redMax) : 0;
    c->g = greenMax ? scaleUp(g, greenMax) : 0;
    c->b = blueMax ? scaleUp(b, blueMax) : 0;
  }
  uint32_t a = shr(p, alphaShift) & alphaMax;
  c->a = alphaMax == 0 ? 255 : alphaMax == 255 ? int32_t(a) : scaleUp(a, alphaMax);
}

void PixelFormat::rgbFromPixel(uint32_t p, Rgb* c, const ColourMap* cm) const {
  p = swap(p);
  if (!trueColour) {
    if (cm) cm->lookup(int32_t(p), c);
    return;
  }
  uint32_t r = shr(p, redShift) & redMax, g = shr(p, greenShift) & greenMax,
           b = shr(p, blueShift) & blueMax;
  if (redMax == 255 && greenMax == 255 && blueMax == 255) {
    c->r = int32_t(r);
    c->g = int32_t(g);
    c->b = int32_t(b);
  } else {
    c->r = redMax ? scaleUp(r, redMax) : 0;
    c->g = greenMax ? scaleUp(g, greenMax) : 0;
    c->b = blueMax ? scaleUp(b, blueMax) : 0;
  }
}

namespace {

// The byte-order formats are the little-endian ones on every host we build for;
// a big-endian host would fetch them through makeNativeEndian.
const PixelFormat& native(const PixelFormat& little) {
  static_assert(std::endian::native == std::endian::little);
  return little;
}

}  // namespace

const PixelFormat& PixelFormat::rgb888() {
  static const PixelFormat pf(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  return pf;
}
const PixelFormat& PixelFormat::bgr888() {
  static const PixelFormat pf(32, 24, false, true, 255, 255, 255, 0, 8, 16);
  return pf;
}
const PixelFormat& PixelFormat::rgb565() {
  static const PixelFormat pf(16, 16, false, true, 31, 63, 31, 11, 5, 0);
  return pf;
}
const PixelFormat& PixelFormat::rgb555() {
  static const PixelFormat pf(16, 15, false, true, 31, 31, 31, 10, 5, 0);
  return pf;
}
const PixelFormat& PixelFormat::rgb222() {
  static const PixelFormat pf(8, 6, false, true, 3, 3, 3, 4, 2, 0);
  return pf;
}
const PixelFormat& PixelFormat::rgb111() {
  static const PixelFormat pf(8, 3, false, true, 1, 1, 1, 2, 1, 0);
  return pf;
}
const PixelFormat& PixelFormat::pal8() {
  static const PixelFormat pf(8, 8, false, false, 0, 0, 0, 0, 0, 0);
  return pf;
}
const PixelFormat& PixelFormat::argb8888() {
  static const PixelFormat pf(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255);
  return pf;
}
const PixelFormat& PixelFormat::byteBGRX() { return native(rgb888()); }
const PixelFormat& PixelFormat::byteBGRA() { return native(argb8888()); }
const PixelFormat& PixelFormat::byteRGBX() { return native(bgr888()); }
const PixelFormat& PixelFormat::byteRGBA() {
  static const PixelFormat pf(32, 32, false, true, 255, 255, 255, 0, 8, 16, 24, 255);
  return native(pf);
}

}  // namespace rfb
