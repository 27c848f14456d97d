/*
 * Checks how pixel formats are printed, parsed, compared, validated and sent, and how colours pass
 * through them to pixel values and back. Formats come from the predefined accessors, from explicit
 * constructors, or from 16 hand-built wire bytes that two local helpers turn into a format.
 * Expected pixel values are written as literals, so rounding, byte order and bit positions are
 * pinned down exactly. The last two tests cover the 16-bit and the plain rectangle types, mainly
 * clamping, wire bytes and empty intersections.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/ColourMap.h"
#include "rfb/PixelFormat.h"
#include "rfb/RgnRect.h"

using rfb::PixelFormat;

namespace {

// The buffer must start as an empty string, because print appends to the text already there
// instead of overwriting it.
std::string text(const PixelFormat& pf) {
  char buf[128] = "";
  pf.print(buf);
  return buf;
}

PixelFormat readWire(const std::vector<uint8_t>& bytes) {
  rdr::MemInStream is(bytes.data(), int32_t(bytes.size()));
  PixelFormat pf;
  pf.read(is);
  return pf;
}

// bpp, depth, be, tc, rmax, gmax, bmax, rs, gs, bs, as, amax
std::vector<uint8_t> wire(int bpp, int depth, int rmax, int gmax, int bmax, int rs, int gs, int bs,
                          int as, int amax) {
  // The maxima take two bytes, high byte first, so 255 becomes 0, 255; the shifts take one byte
  // each. Byte order is fixed to little-endian (0) and true colour to 1, so a test that needs
  // other flags patches bytes 2 and 3 itself.
  return {uint8_t(bpp),
          uint8_t(depth),
          0,
          1,
          uint8_t(rmax >> 8),
          uint8_t(rmax),
          uint8_t(gmax >> 8),
          uint8_t(gmax),
          uint8_t(bmax >> 8),
          uint8_t(bmax),
          uint8_t(rs),
          uint8_t(gs),
          uint8_t(bs),
          uint8_t(as),
          uint8_t(amax >> 8),
          uint8_t(amax)};
}

}  // namespace

TEST(PixelFormat, DefaultIsBgr233) {
  PixelFormat pf;
  EXPECT_EQ(text(pf), "depth 8 (8 bpp) bgr233");
  // Parsing starts from a very different format, so equality shows that parse replaced the
  // compared fields and did not just leave defaults in place.
  PixelFormat parsed(PixelFormat::rgb888());
  ASSERT_TRUE(parsed.parse("bgr233"));
  EXPECT_TRUE(parsed.equal(pf));
}

// The printed name lists channels from the highest bits down, while the byte-named accessors
// follow memory order. On a little-endian pixel the first byte is the lowest, so B, G, R, X in
// memory prints as rgb888. Formats of 8 bpp print no byte order.
TEST(PixelFormat, PredefinedFormatsPrintTheirNames) {
  struct Case {
    // Some cases bind this reference to a temporary. Brace initialisation of an aggregate extends
    // the temporary's life to that of the array; giving the struct a constructor would lose that
    // and leave dangling references.
    const PixelFormat& pf;
    const char* text;
  } cases[] = {
      {PixelFormat::rgb888(), "depth 24 (32 bpp) little-endian rgb888"},
      {PixelFormat::bgr888(), "depth 24 (32 bpp) little-endian bgr888"},
      {PixelFormat::rgb565(), "depth 16 (16 bpp) little-endian rgb565"},
      {PixelFormat::rgb555(), "depth 15 (16 bpp) little-endian rgb555"},
      {PixelFormat::rgb222(), "depth 6 (8 bpp) rgb222"},
      {PixelFormat::rgb111(), "depth 3 (8 bpp) rgb111"},
      {PixelFormat::pal8(), "depth 8 (8 bpp) colour-map"},
      {PixelFormat::argb8888(), "depth 32 (32 bpp) little-endian argb8888"},
      {PixelFormat::byteBGRX(), "depth 24 (32 bpp) little-endian rgb888"},
      {PixelFormat::byteBGRA(), "depth 32 (32 bpp) little-endian argb8888"},
      {PixelFormat::byteRGBX(), "depth 24 (32 bpp) little-endian bgr888"},
      {PixelFormat::byteRGBA(), "depth 32 (32 bpp) little-endian abgr8888"},
      {PixelFormat(32, 32, true, true, 255, 255, 255, 24, 16, 8, 0, 255),
       "depth 32 (32 bpp) big-endian rgba8888"},
      {PixelFormat(32, 32, false, true, 255, 255, 255, 0, 8, 16, 24, 255),
       "depth 32 (32 bpp) little-endian abgr8888"},
      {PixelFormat(16, 16, false, true, 15, 15, 15, 4, 8, 12, 0, 15),
       "depth 16 (16 bpp) little-endian bgra4444"},
      // Low byte without meaning: no compact form fits.
      {PixelFormat(32, 24, false, true, 255, 255, 255, 24, 16, 8),
       "depth 24 (32 bpp) little-endian rgb max 255,255,255 shift 24,16,8"},
      {PixelFormat(32, 30, false, true, 255, 255, 255, 0, 8, 16, 28, 3),
       "depth 30 (32 bpp) little-endian rgb max 255,255,255 shift 0,8,16 alpha max 3 shift 28"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.pf), c.text);
}

TEST(PixelFormat, PrintIsCutToTheBuffer) {
  char buf[128];
  std::memset(buf, 'x', 100);
  buf[100] = '\0';
  // The 38 characters of the rgb888 text would follow the 100 already present and make 138. Only
  // 127 fit beside the terminator, so the tail is dropped and the string stays terminated.
  PixelFormat::rgb888().print(buf);
  EXPECT_EQ(std::strlen(buf), 127u);
}

// Case is ignored and a space may stand before the palette depth. Palette depths 0 and 9 fail, as
// do a missing digit, an extra digit and a channel of zero bits. For the failing rows the wanted
// format is a filler that is not compared.
TEST(PixelFormat, ParseShortForms) {
  struct Case {
    const char* text;
    bool ok;
    PixelFormat want;
  } cases[] = {
      {"RGB565", true, PixelFormat::rgb565()},
      {"rgb888", true, PixelFormat::rgb888()},
      {"bgr888", true, PixelFormat::bgr888()},
      {"rgb111", true, PixelFormat::rgb111()},
      {"pal4", true, PixelFormat(8, 4, false, false, 0, 0, 0, 0, 0, 0)},
      {"PAL 8", true, PixelFormat::pal8()},
      {"pal0", false, {}},
      {"pal9", false, {}},
      {"pal", false, {}},
      {"rgb5650", false, {}},
      {"rgb056", false, {}},
      {"xyz565", false, {}},
      {"rgb56", false, {}},
  };
  for (const Case& c : cases) {
    PixelFormat pf;
    EXPECT_EQ(pf.parse(c.text), c.ok) << c.text;
    if (c.ok) {
      EXPECT_TRUE(pf.equal(c.want)) << c.text << " gave " << text(pf);
    }
  }
  // Failure touches only the true-colour flag.
  PixelFormat pf = PixelFormat::rgb565();
  EXPECT_FALSE(pf.parse("pal9"));
  PixelFormat want = PixelFormat::rgb565();
  want.trueColour = false;
  // Bytes are compared because equal ignores maxima and shifts once the true-colour flag is off,
  // and would miss a damaged field.
  EXPECT_EQ(std::memcmp(&pf, &want, sizeof pf), 0);
}

TEST(PixelFormat, EqualityRules) {
  PixelFormat a = PixelFormat::rgb222(), b = a;
  b.bigEndian = true;
  EXPECT_TRUE(a.equal(b));  // byte order means nothing at 8 bpp
  PixelFormat c = PixelFormat::rgb565(), d = c;
  d.bigEndian = true;
  EXPECT_FALSE(c.equal(d));
  // For colour-map formats the channel maxima and shifts carry no meaning, so differences there
  // are ignored, but the depth still counts.
  PixelFormat m1 = PixelFormat::pal8(), m2 = m1;
  m2.redMax = 99;
  m2.blueShift = 3;
  EXPECT_TRUE(m1.equal(m2));
  m2.depth = 7;
  EXPECT_FALSE(m1.equal(m2));
  PixelFormat e = PixelFormat::argb8888(), f = e;
  f.alphaShift = 0;
  EXPECT_FALSE(e.equal(f));
}

TEST(PixelFormat, Validity) {
  EXPECT_TRUE(PixelFormat::pal8().isValid());
  // The pixel has 16 bits, so the depth would fit; a palette depth of 9 is refused all the same.
  PixelFormat pal9(16, 9, false, false, 0, 0, 0, 0, 0, 0);
  EXPECT_FALSE(pal9.isValid());
  PixelFormat bpp12(12, 12, false, true, 15, 15, 15, 8, 4, 0);
  EXPECT_FALSE(bpp12.isValid());
  // 511 needs nine bits. At shift 24 such a channel would also end at bit 33 of a 32-bit pixel.
  PixelFormat wideRed(32, 24, false, true, 511, 255, 255, 24, 8, 0);
  EXPECT_FALSE(wideRed.isValid());
  PixelFormat depth0 = PixelFormat::rgb888();
  depth0.depth = 0;
  EXPECT_FALSE(depth0.isValid());
  // With no alpha channel a shift equal to the full pixel width is still accepted, and 33 is the
  // first value refused. Encoding and decoding must therefore cope with a shift of 32.
  PixelFormat alphaShiftOnly = PixelFormat::rgb888();
  alphaShiftOnly.alphaShift = 32;
  EXPECT_TRUE(alphaShiftOnly.isValid());
  alphaShiftOnly.alphaShift = 33;
  EXPECT_FALSE(alphaShiftOnly.isValid());
  for (const PixelFormat* pf : {&PixelFormat::rgb888(), &PixelFormat::rgb565(),
                                &PixelFormat::argb8888(), &PixelFormat::rgb111()})
    EXPECT_TRUE(pf->isValid());
}

TEST(PixelFormat, UpdateDepthAndByteAlignment) {
  PixelFormat pf = PixelFormat::argb8888();
  pf.depth = 1;
  // The depth is recomputed from the channel widths, alpha included: 8 + 8 + 8 + 8 = 32. A palette
  // has no channel widths to add up, so its depth of 5 below survives.
  pf.updateDepth();
  EXPECT_EQ(pf.depth, 32);
  PixelFormat pal = PixelFormat::pal8();
  pal.depth = 5;
  pal.updateDepth();
  EXPECT_EQ(pal.depth, 5);
  EXPECT_TRUE(PixelFormat::rgb888().isByteAligned());
  EXPECT_FALSE(PixelFormat::rgb565().isByteAligned());
}

// Native means little-endian in these expectations. Reversing the bytes of a 32-bit pixel moves an
// 8-bit channel from shift s to 24 - s, so 16, 8, 0 become 8, 16, 24. This works only if every
// channel fills a whole byte.
TEST(PixelFormat, MakeNativeEndian) {
  PixelFormat be(32, 24, true, true, 255, 255, 255, 16, 8, 0);
  ASSERT_TRUE(be.makeNativeEndian());
  EXPECT_FALSE(be.bigEndian);
  EXPECT_EQ(be.redShift, 8);
  EXPECT_EQ(be.greenShift, 16);
  EXPECT_EQ(be.blueShift, 24);
  EXPECT_EQ(be.alphaShift, 0);  // no alpha: left alone

  PixelFormat beAlpha(32, 32, true, true, 255, 255, 255, 16, 8, 0, 24, 255);
  ASSERT_TRUE(beAlpha.makeNativeEndian());
  EXPECT_EQ(beAlpha.alphaShift, 0);
  EXPECT_EQ(beAlpha.blueShift, 24);

  PixelFormat be565 = PixelFormat::rgb565();
  be565.bigEndian = true;
  PixelFormat before = be565;
  // Green takes bits 5 to 10 and so straddles both bytes; no set of shifts can describe it after a
  // swap. The call reports failure and must leave the format exactly as it was.
  EXPECT_FALSE(be565.makeNativeEndian());
  EXPECT_EQ(std::memcmp(&be565, &before, sizeof be565), 0);

  PixelFormat be8 = PixelFormat::rgb222();
  be8.bigEndian = true;
  // A one-byte pixel has no byte order, so clearing the flag is enough and the shifts stay.
  EXPECT_TRUE(be8.makeNativeEndian());
  EXPECT_FALSE(be8.bigEndian);
  EXPECT_EQ(be8.redShift, 4);
}

TEST(PixelFormat, NativeEndianReadsTheSameMemory) {
  PixelFormat be(32, 24, true, true, 255, 255, 255, 16, 8, 0);
  PixelFormat le = be;
  ASSERT_TRUE(le.makeNativeEndian());
  rfb::Rgba c{12, 200, 77, 255};
  // The channels 12, 200, 77 are 0x0c, 0xc8, 0x4d. The big-endian format builds 0x000cc84d and
  // swaps it to 0x4dc80c00; the converted one reaches the same number directly through shifts 8,
  // 16 and 24.
  uint32_t p = be.pixelFromRGBA(c, nullptr);
  EXPECT_EQ(le.pixelFromRGBA(c, nullptr), p);
  rfb::Rgba back;
  le.rgbaFromPixel(p, &back, nullptr);
  EXPECT_EQ(back, c);
}

TEST(PixelFormat, WireFormRoundTrip) {
  rdr::MemOutStream os;
  PixelFormat::argb8888().write(os);
  ASSERT_EQ(os.length(), 16);
  // Bytes 10 to 12 are the colour shifts, byte 13 is the alpha shift and the last two are the
  // alpha maximum.
  const uint8_t want[16] = {32, 32, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 24, 0, 255};
  EXPECT_EQ(std::memcmp(os.data(), want, 16), 0);
  rdr::MemInStream is(os.data(), os.length());
  PixelFormat pf;
  pf.read(is);
  EXPECT_TRUE(pf.equal(PixelFormat::argb8888()));
}

TEST(PixelFormat, ReadKeepsAlphaOnlyWhenDepthCountsIt) {
  PixelFormat withAlpha = readWire(wire(32, 32, 255, 255, 255, 16, 8, 0, 24, 255));
  EXPECT_EQ(withAlpha.alphaMax, 255);
  EXPECT_EQ(withAlpha.alphaShift, 24);
  // The colours alone account for depth 24, so the alpha fields are taken as padding and both are
  // zeroed. In the first case 32 leaves room for eight alpha bits.
  PixelFormat depth24 = readWire(wire(32, 24, 255, 255, 255, 16, 8, 0, 24, 255));
  EXPECT_EQ(depth24.alphaMax, 0);
  EXPECT_EQ(depth24.alphaShift, 0);
  PixelFormat padding = readWire(wire(32, 24, 255, 255, 255, 16, 8, 0, 7, 0));
  EXPECT_EQ(padding.alphaShift, 0);
  // Any non-zero flag byte is true.
  std::vector<uint8_t> w = wire(16, 16, 31, 63, 31, 11, 5, 0, 0, 0);
  // 0x80 has its lowest bit clear, so a reader that tested only that bit would take it for false.
  w[2] = 7;
  w[3] = 0x80;
  PixelFormat flags = readWire(w);
  EXPECT_TRUE(flags.bigEndian);
  EXPECT_TRUE(flags.trueColour);
}

TEST(PixelFormat, ShortReadThrows) {
  std::vector<uint8_t> w = wire(32, 24, 255, 255, 255, 16, 8, 0, 0, 0);
  // Ten bytes cover the four leading fields and the three maxima; the data runs out at the first
  // shift.
  rdr::MemInStream is(w.data(), 10);
  PixelFormat pf;
  EXPECT_THROW(pf.read(is), plat::Exception);
}

TEST(PixelFormat, EncodeAndDecodeColours) {
  const PixelFormat& p565 = PixelFormat::rgb565();
  EXPECT_EQ(p565.pixelFromRGB({255, 255, 255}, nullptr), 0xffffu);
  // 128 * 31 / 255 is 15.56 and 128 * 63 / 255 is 31.62, so the expected fields are the nearest
  // integers, 16 and 32.
  EXPECT_EQ(p565.pixelFromRGB({128, 128, 128}, nullptr), (16u << 11) | (32u << 5) | 16u);
  rfb::Rgba red;
  p565.rgbaFromPixel(31u << 11, &red, nullptr);
  EXPECT_EQ(red, (rfb::Rgba{255, 0, 0, 255}));

  const PixelFormat& argb = PixelFormat::argb8888();
  EXPECT_EQ(argb.pixelFromRGBA({1, 2, 3, 4}, nullptr), 0x04010203u);
  // Encoding without an alpha value leaves the alpha bits zero; it does not make the pixel opaque.
  EXPECT_EQ(argb.pixelFromRGB({1, 2, 3}, nullptr), 0x00010203u);
  // No clamping: an overlarge channel spills into its neighbour.
  EXPECT_EQ(PixelFormat::rgb888().pixelFromRGBA({0, 256, 0, 255}, nullptr), 0x00010000u);

  PixelFormat be565 = p565;
  be565.bigEndian = true;
  // Full red is 31 << 11 = 0xf800, and the swapped bytes give 0x00f8.
  EXPECT_EQ(be565.pixelFromRGB({255, 0, 0}, nullptr), 0x00f8u);
  rfb::Rgb back;
  be565.rgbFromPixel(0x00f8u, &back, nullptr);
  EXPECT_EQ(back, (rfb::Rgb{255, 0, 0}));

  // Alpha at a maximum other than 255 is scaled both ways.
  PixelFormat a4(16, 16, false, true, 15, 15, 15, 8, 4, 0, 12, 15);
  // 128 * 15 / 255 is 7.53, which gives 8. Decoding gives 8 * 255 / 15 = 136, so four bits do not
  // bring back the original 128.
  uint32_t p = a4.pixelFromRGBA({255, 0, 0, 128}, nullptr);
  EXPECT_EQ(p >> 12, 8u);
  rfb::Rgba c;
  a4.rgbaFromPixel(p, &c, nullptr);
  EXPECT_EQ(c.a, 136);
}

TEST(PixelFormat, DecodeThenEncodeIsIdentityForNarrowChannels) {
  for (const PixelFormat* pf : {&PixelFormat::rgb565(), &PixelFormat::rgb555(),
                                &PixelFormat::rgb222(), &PixelFormat::argb8888()}) {
    // Formats of 8 and 16 bpp are tried with every pixel value. For 32 bpp, 65536 samples are
    // spread out by the multiplier; the largest product, 65535 * 65521, still fits in 32 bits.
    uint32_t limit = pf->bpp == 32 ? 1u << 16 : 1u << pf->bpp;
    for (uint32_t v = 0; v < limit; v++) {
      uint32_t p = pf->bpp == 32 ? v * 65521u : v;
      // Encoding opaque white sets every bit that belongs to a channel, which gives a mask, 0x7fff
      // for rgb555. Other bits are lost in decoding and would break the comparison.
      uint32_t used = pf->pixelFromRGBA({255, 255, 255, 255}, nullptr);
      p &= used;
      rfb::Rgba c;
      pf->rgbaFromPixel(p, &c, nullptr);
      ASSERT_EQ(pf->pixelFromRGBA(c, nullptr), p);
    }
  }
}

TEST(PixelFormat, ColourMapFormats) {
  rfb::ManagedColourMap cm(4);
  cm.setColour(0, {0, 0, 0});
  cm.setColour(1, {255, 0, 0});
  cm.setColour(2, {0, 255, 0});
  cm.setColour(3, {250, 10, 0});
  const PixelFormat& pal = PixelFormat::pal8();
  // Entry 3 differs by 10 in red and 10 in green, entry 1 by 15 and 20, so the closer entry wins
  // although none matches exactly.
  EXPECT_EQ(pal.pixelFromRGBA({240, 20, 0, 255}, &cm), 3u);
  EXPECT_EQ(pal.pixelFromRGB({0, 200, 0}, &cm), 2u);
  EXPECT_EQ(pal.pixelFromRGB({0, 200, 0}, nullptr), 0u);
  rfb::Rgba c;
  pal.rgbaFromPixel(1, &c, &cm);
  EXPECT_EQ(c, (rfb::Rgba{255, 0, 0, 255}));
  // Without a map the colour channels keep what the caller had, and only alpha is set to 255.
  rfb::Rgba untouched{1, 2, 3, 0};
  pal.rgbaFromPixel(1, &untouched, nullptr);
  EXPECT_EQ(untouched, (rfb::Rgba{1, 2, 3, 255}));
}

TEST(PixelFormat, ShiftsFromTheWireNeverOverflow) {
  // Shift 32 with an empty channel is valid; it must encode and decode quietly.
  PixelFormat pf = PixelFormat::rgb888();
  pf.alphaShift = 32;
  pf.alphaMax = 0;
  EXPECT_EQ(pf.pixelFromRGBA({1, 2, 3, 255}, nullptr), 0x010203u);
  PixelFormat odd = PixelFormat::rgb888();
  // Shifting a 32-bit value by 32 or more is undefined in C++, so such a channel has to be
  // skipped: it decodes as 0 and adds nothing when encoding.
  odd.redShift = 200;
  rfb::Rgba c;
  odd.rgbaFromPixel(0xffffffff, &c, nullptr);
  EXPECT_EQ(c.r, 0);
  EXPECT_EQ(odd.pixelFromRGBA({255, 0, 0, 0}, nullptr), 0u);
}

TEST(RgnRect, ClampsEachCoordinate) {
  rfb::Rect r(-40000, 5, 40000, 70000);
  rfb::RgnRect b(r);
  EXPECT_EQ(b, rfb::RgnRect(-32768, 5, 32767, 32767));
  EXPECT_FALSE(rfb::RgnRect::fits(r));
  EXPECT_TRUE(rfb::RgnRect::fits(rfb::Rect(-32768, 0, 32767, 10)));
  rdr::MemOutStream os;
  rfb::RgnRect(-2, 1, 300, -32768).write(os);
  // Coordinates travel as two's complement, high byte first: -2 is 0xfffe, 300 is 0x012c and
  // -32768 is 0x8000.
  const uint8_t want[8] = {0xff, 0xfe, 0, 1, 1, 0x2c, 0x80, 0};
  ASSERT_EQ(os.length(), 8);
  EXPECT_EQ(std::memcmp(os.data(), want, 8), 0);
  rdr::MemInStream is(os.data(), 8);
  rfb::RgnRect back;
  back.read(is);
  EXPECT_EQ(back, rfb::RgnRect(-2, 1, 300, -32768));
}

TEST(Rect, IntersectNeverCrossesCorners) {
  rfb::Rect a(0, 0, 10, 10);
  EXPECT_EQ(a.intersect(rfb::Rect(5, 5, 20, 20)), rfb::Rect(5, 5, 10, 10));
  // The larger left edge is 20 and the smaller right edge 10, which would cross. The left edge is
  // pulled back to 10, so the width is zero, never negative, while the rows 2 to 8 are kept.
  rfb::Rect disjoint = a.intersect(rfb::Rect(20, 2, 30, 8));
  EXPECT_TRUE(disjoint.isEmpty());
  EXPECT_EQ(disjoint, rfb::Rect(10, 2, 10, 8));
  EXPECT_TRUE(a.encloses(rfb::Rect(0, 0, 10, 10)));
  EXPECT_FALSE(a.encloses(rfb::Rect(0, 0, 11, 10)));
  EXPECT_EQ(a.translate({3, -4}), rfb::Rect(3, -4, 13, 6));
  EXPECT_STREQ(rfb::Rect(-1, 2, 3, 4).text().c_str(), "-1,2 to 3,4");
}
