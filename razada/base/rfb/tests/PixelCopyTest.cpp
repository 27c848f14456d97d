/*
 * Checks pixel copying, blending, rotation and format conversion, partly against values worked out
 * by hand and partly by running the same input through several code paths. The path is a global
 * setting, so PathsGuard changes it for one scope. The comparison tests run the plain path first,
 * keep its bytes and then require the same bytes from the faster ones. Random input comes from
 * generators with fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "rfb/ColourMap.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/Region.h"
#include "rfb/SolidPixelBuffer.h"

using plat::Point;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;
using rfb::Rgba;

namespace {

// The old setting is read in the initializer list, before the body replaces it. The destructor
// restores it even when an ASSERT leaves the test early, so later tests are not affected.
class PathsGuard {
 public:
  explicit PathsGuard(rfb::PixelPaths p) : old_(rfb::pixelPaths()) { rfb::setPixelPaths(p); }
  ~PathsGuard() { rfb::setPixelPaths(old_); }

 private:
  rfb::PixelPaths old_;
};

void randomFill(ManagedPixelBuffer& pb, std::mt19937& rng) {
  int32_t stride;
  uint8_t* p = pb.getPixelsRW(pb.getRect(), &stride);
  // The stride counts pixels, not bytes. Bits that the format does not use are filled too, such as
  // the top byte of rgb888.
  size_t n = size_t(stride) * pb.height() * (pb.getPf().bpp / 8);
  for (size_t i = 0; i < n; i++) p[i] = uint8_t(rng());
}

// Raw memory rather than colours, so comparisons also notice differences in unused bits.
std::vector<uint8_t> bytesOf(const ManagedPixelBuffer& pb) {
  int32_t stride;
  const uint8_t* p = pb.getPixelsR(pb.getRect(), &stride);
  return std::vector<uint8_t>(p, p + size_t(stride) * pb.height() * (pb.getPf().bpp / 8));
}

// An operator changes its second argument in place; taking d by value leaves the table entry as it
// was.
Rgba apply(rfb::PixelOp op, Rgba s, Rgba d) {
  op(s, d);
  return d;
}

}  // namespace

TEST(PixelOps, KnownResults) {
  // Colours are premultiplied for the over operators: source alpha 128 leaves 127/255 of the
  // destination, so red is 64 + 200 * 127 / 255 = 64 + 100. Unpremultiplying divides, 64 * 255 /
  // 128 rounding to 128, and alpha 0 gives all zeros instead of a division by zero.
  struct Case {
    rfb::PixelOp op;
    Rgba s, d, want;
  } cases[] = {
      {rfb::pixelOpCopy, {1, 2, 3, 4}, {9, 9, 9, 9}, {1, 2, 3, 4}},
      {rfb::pixelOpOver, {0, 0, 0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {rfb::pixelOpOver, {255, 0, 0, 255}, {10, 20, 30, 40}, {255, 0, 0, 255}},
      {rfb::pixelOpOver, {64, 0, 0, 128}, {200, 100, 0, 255}, {64 + 100, 50, 0, 255}},
      {rfb::pixelOpHalfOver, {255, 255, 255, 255}, {0, 0, 0, 255}, {127, 127, 127, 255}},
      {rfb::pixelOpUnpremultiply, {64, 32, 0, 128}, {1, 1, 1, 1}, {128, 64, 0, 128}},
      {rfb::pixelOpUnpremultiply, {64, 32, 7, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {rfb::pixelOpPremultiply, {255, 128, 0, 128}, {1, 1, 1, 1}, {128, 64, 0, 128}},
      {rfb::pixelOpGrey, {255, 255, 255, 200}, {1, 1, 1, 1}, {255, 255, 255, 200}},
      {rfb::pixelOpGrey, {255, 0, 0, 255}, {1, 1, 1, 1}, {76, 76, 76, 255}},
      {rfb::pixelOpGreyOver, {255, 0, 0, 255}, {9, 9, 9, 9}, {76, 76, 76, 255}},
      {rfb::pixelOpGreyOver, {0, 0, 0, 0}, {9, 8, 7, 6}, {9, 8, 7, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(apply(c.op, c.s, c.d), c.want);
}

TEST(PixelCopy, OverFromASourceWithoutAlphaIsACopy) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  ManagedPixelBuffer dst(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  // The top byte is 0, which would mean fully transparent if it were read as alpha. The format has
  // none, so the source counts as opaque and replaces the destination.
  src.fillRect(src.getRect(), 0x00102030);
  dst.fillRect(dst.getRect(), 0xffffffff);
  src.copyRectTo({0, 0}, dst, dst.getRect(), rfb::pixelOpOver);
  EXPECT_EQ(dst.getPixel({3, 3}), 0x00102030u);
}

TEST(PixelCopy, ConvertsBetweenFormats) {
  ManagedPixelBuffer src(PixelFormat::rgb565(), Rect(0, 0, 20, 20));
  ManagedPixelBuffer dst(PixelFormat::rgb888(), Rect(0, 0, 20, 20));
  src.fillRect(src.getRect(), 31u << 11);
  dst.fillRect(dst.getRect(), 0xffffffff);
  for (rfb::PixelPaths p : {rfb::PixelPaths::kPlain, rfb::PixelPaths::kVector}) {
    PathsGuard g(p);
    src.copyRectTo({0, 0}, dst, dst.getRect(), rfb::pixelOpCopy);
    // Full 5-bit red, 31, widens to 255 and not to 31 * 8 = 248, and the unused top byte is
    // written as 0.
    EXPECT_EQ(dst.getPixel({19, 19}), 0x00ff0000u);
  }
}

TEST(PixelCopy, ClipsOnBothSides) {
  ManagedPixelBuffer src(PixelFormat::rgb222(), Rect(10, 10, 14, 14));
  for (int y = 10; y < 14; y++)
    for (int x = 10; x < 14; x++) src.setPixel({x, y}, uint32_t(x * 4 + y));
  ManagedPixelBuffer dst(PixelFormat::rgb222(), Rect(0, 0, 6, 6));
  dst.fillRect(dst.getRect(), 0);
  // Source position 12,9 lands on destination -1,1: only part overlaps.
  src.copyRectTo({12, 9}, dst, Rect(-1, 1, 5, 10), rfb::pixelOpCopy);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++) {
      // Goes back from a destination pixel to its source: (0, 2) comes from (13, 10) and reads 13
      // * 4 + 10 = 62. Row 1 would need source row 9, above the buffer, so it stays 0.
      int sx = x - (-1) + 12, sy = y - 1 + 9;
      bool in = x >= 0 && y >= 1 && sx < 14 && sy >= 10 && sy < 14;
      EXPECT_EQ(dst.getPixel({x, y}), in ? uint32_t(sx * 4 + sy) : 0u) << x << "," << y;
    }
}

TEST(PixelCopy, BlendColourMaskAnyFormat) {
  const Rgba colour{200, 100, 50, 255};
  const uint8_t cover[4] = {128, 128, 0, 255};
  for (const PixelFormat* pf :
       {&PixelFormat::rgb888(), &PixelFormat::bgr888(), &PixelFormat::argb8888()}) {
    ManagedPixelBuffer pb(*pf, Rect(0, 0, 4, 1));
    // On black the background adds nothing, so the result is the colour scaled by coverage alone:
    // 128 * 200 / 255 gives 100.
    pb.fillRect(pb.getRect(), pf->pixelFromRGB({0, 0, 0}, nullptr));
    pb.blendColourMask(pb.getRect(), colour, cover);
    Rgba c{};
    pf->rgbaFromPixel(pb.getPixel({0, 0}), &c, nullptr);
    EXPECT_EQ(c.r, rfb::div255(128 * 200));
    EXPECT_EQ(c.g, rfb::div255(128 * 100));
    EXPECT_EQ(c.b, rfb::div255(128 * 50));
    pf->rgbaFromPixel(pb.getPixel({3, 0}), &c, nullptr);
    // Full coverage gives the colour itself, and formats without alpha read back as 255.
    EXPECT_EQ(c, (Rgba{200, 100, 50, 255}));
  }
}

TEST(PixelCopy, BlendColourMaskClipsAndFollowsTheMask) {
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 3, 3));
  pb.fillRect(pb.getRect(), 0x00ffffff);
  uint8_t cover[16];
  for (int i = 0; i < 16; i++) cover[i] = uint8_t(i * 17);
  // r starts at -1,-1: pixel 0,0 takes coverage byte (1 * 4 + 1).
  pb.blendColourMask(Rect(-1, -1, 3, 3), Rgba{0, 0, 0, 255}, cover, 4);
  // Coverage 5 * 17 = 85 leaves 255 - 85 = 170 of the white background. Black adds nothing, so the
  // low byte is 170.
  uint32_t v = uint32_t(255 - rfb::div255(5 * 17 * 255));
  Rgba want{int32_t(rfb::div255(255 * int32_t(v))), 0, 0, 0};
  EXPECT_EQ(pb.getPixel({0, 0}) & 0xff, uint32_t(want.r));
}

TEST(PixelCopy, RowsAndRotations) {
  // Source 2 wide, 3 high: a b / c d / e f.
  const uint8_t src[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  uint8_t out[6] = {};
  // The size given is that of the result, so it is swapped for odd turns. The last argument counts
  // clockwise quarter turns: one turn makes the first row e c a, the left column read upwards.
  rfb::copyRowsRotated(src, out, {3, 2}, 1, 0, 0, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "ecafdb");
  rfb::copyRowsRotated(src, out, {2, 3}, 1, 0, 0, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "fedcba");
  rfb::copyRowsRotated(src, out, {3, 2}, 1, 0, 0, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "bdface");
  rfb::copyRowsRotated(src, out, {2, 3}, 1, 0, 0, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "abcdef");

  // Multi-byte pixels move whole; a rotation back and forth is the identity.
  std::vector<uint8_t> img(5 * 7 * 3), turned(img.size()), back(img.size());
  for (size_t i = 0; i < img.size(); i++) img[i] = uint8_t(i);
  // 5 wide and 7 high becomes 7 x 5; one turn and then three more make a full circle.
  rfb::copyRowsRotated(img.data(), turned.data(), {7, 5}, 3, 0, 0, 1);
  rfb::copyRowsRotated(turned.data(), back.data(), {5, 7}, 3, 0, 0, 3);
  EXPECT_EQ(back, img);
  std::vector<uint8_t> none(6, 0);
  // Pixels of 5 bytes are not handled, and nothing is written.
  rfb::copyRowsRotated(src, none.data(), {3, 2}, 5, 0, 0, 1);
  EXPECT_EQ(none, std::vector<uint8_t>(6, 0));

  uint8_t rows[8] = {};
  // Source rows are 3 bytes apart and destination rows 4, so the second row goes from src[3] to
  // rows[4].
  rfb::copyRows(src, rows, {2, 2}, 1, 3, 4);
  EXPECT_EQ(rows[0], 'a');
  EXPECT_EQ(rows[1], 'b');
  EXPECT_EQ(rows[4], 'd');
  EXPECT_EQ(rows[5], 'e');
}

TEST(PixelCopy, CopyRegionToInChunks) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 40, 40));
  std::mt19937 rng(5);
  randomFill(src, rng);
  ManagedPixelBuffer dst(PixelFormat::rgb888(), Rect(0, 0, 30, 30));
  dst.fillRect(dst.getRect(), 0);
  rfb::Region rgn;
  rgn.assignUnion(Rect(1, 1, 20, 9));
  rgn.assignUnion(Rect(5, 12, 29, 29));
  // The region is in destination coordinates, and pixel (x, y) comes from (x + 7, y + 3). Its
  // boxes are not multiples of the 8 x 8 chunks, so partial chunks at the edges are covered as
  // well.
  src.copyRegionTo({7, 3}, dst, rgn, {8, 8});
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 30; x++)
      ASSERT_EQ(dst.getPixel({x, y}), rgn.containsPoint(x, y) ? src.getPixel({x + 7, y + 3}) : 0u);
}

// Every shortcut against the plain per-pixel form, on random formats and pixels.
TEST(PixelCopy, ShortcutsMatchThePlainFormBitForBit) {
  // Palette formats need a colour map; the same one serves source and destination.
  rfb::ManagedColourMap cm(256);
  std::mt19937 rng(77);
  for (int i = 0; i < 256; i++)
    cm.setColour(i, {int(rng() % 256), int(rng() % 256), int(rng() % 256)});
  std::vector<PixelFormat> formats = {
      PixelFormat::rgb888(),
      PixelFormat::bgr888(),
      PixelFormat::argb8888(),
      PixelFormat::byteRGBA(),
      PixelFormat::rgb565(),
      PixelFormat::rgb555(),
      PixelFormat::rgb222(),
      PixelFormat::rgb111(),
      PixelFormat::pal8(),
      PixelFormat(),
      PixelFormat(24, 24, false, true, 255, 255, 255, 0, 8, 16),
      PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0),
      PixelFormat(32, 32, true, true, 255, 255, 255, 8, 16, 24, 0, 255),
      PixelFormat(16, 16, true, true, 31, 63, 31, 11, 5, 0),
      PixelFormat(16, 16, false, true, 15, 15, 15, 8, 4, 0, 12, 15),
      PixelFormat(32, 30, false, true, 1023, 1023, 1023, 20, 10, 0),
      PixelFormat(32, 32, false, true, 255, 255, 255, 24, 16, 8, 0, 255),
  };
  const rfb::PixelOp ops[] = {
      rfb::pixelOpCopy,        rfb::pixelOpOver,          rfb::pixelOpGrey,    rfb::pixelOpGreyOver,
      rfb::pixelOpPremultiply, rfb::pixelOpUnpremultiply, rfb::pixelOpHalfOver};
  for (const PixelFormat& sf : formats)
    for (const PixelFormat& df : formats)
      for (rfb::PixelOp op : ops) {
        // An odd width leaves pixels over after any group of 4, 8 or 16, so the code for the rest
        // of a row runs too.
        ManagedPixelBuffer src(sf, Rect(0, 0, 37, 19), &cm);
        ManagedPixelBuffer base(df, Rect(0, 0, 37, 19), &cm);
        randomFill(src, rng);
        randomFill(base, rng);
        std::vector<uint8_t> want;
        // The plain path has to come first, since it sets the bytes the other two are compared
        // with.
        for (rfb::PixelPaths p :
             {rfb::PixelPaths::kPlain, rfb::PixelPaths::kScalar, rfb::PixelPaths::kVector}) {
          ManagedPixelBuffer dst(df, Rect(0, 0, 37, 19), &cm);
          // Each path starts from the same destination, because operators such as over read it.
          dst.imageRect(dst.getRect(), bytesOf(base).data());
          PathsGuard g(p);
          // Shifted by one column and one row, so source and destination start at different
          // offsets. The last column has no source and the first row is outside the rectangle;
          // both must keep their old bytes.
          src.copyRectTo({1, 0}, dst, Rect(0, 1, 37, 19), op);
          if (p == rfb::PixelPaths::kPlain)
            want = bytesOf(dst);
          else
            ASSERT_EQ(bytesOf(dst), want) << int(p);
        }
      }
}

TEST(PixelCopy, PremultipliedOverShortcutOnPremultipliedData) {
  // Mostly valid premultiplied pixels, so that the vector groups are not all
  // redone one by one.
  // Runs of opaque and of empty pixels (as in cursors) take the vector
  // form's shortcuts; a transparent pixel with colour must not.
  std::mt19937 rng(3);
  ManagedPixelBuffer src(PixelFormat::argb8888(), Rect(0, 0, 101, 13));
  for (int y = 0; y < 13; y++)
    for (int x = 0; x < 101; x++) {
      // Runs of six pixels, moved by one run per row: kind 0 is opaque, kind 1 empty, the other
      // two have random alpha.
      const int run = (x / 6 + y) % 4;
      uint32_t a = run == 0 ? 255 : run == 1 ? 0 : rng() % 256;
      // No component exceeds alpha, as premultiplied data requires.
      uint32_t r = a ? rng() % (a + 1) : 0, g = a ? rng() % (a + 1) : 0,
               b = a ? rng() % (a + 1) : 0;
      // Alpha 0 with blue 9 still adds 9 to the destination, so a group holding it cannot be
      // skipped as empty. One such pixel is (17, 3), where (2 + 3) % 4 = 1.
      if (run == 1 && x % 17 == 0) b = 9;
      src.setPixel({x, y}, (a << 24) | (r << 16) | (g << 8) | b);
    }
  for (const PixelFormat* df : {&PixelFormat::rgb888(), &PixelFormat::argb8888()}) {
    ManagedPixelBuffer base(*df, Rect(0, 0, 101, 13));
    randomFill(base, rng);
    std::vector<uint8_t> want;
    for (rfb::PixelPaths p : {rfb::PixelPaths::kPlain, rfb::PixelPaths::kVector}) {
      ManagedPixelBuffer dst(*df, Rect(0, 0, 101, 13));
      dst.imageRect(dst.getRect(), bytesOf(base).data());
      PathsGuard g(p);
      src.copyRectTo({0, 0}, dst, dst.getRect(), rfb::pixelOpOver);
      if (p == rfb::PixelPaths::kPlain)
        want = bytesOf(dst);
      else
        EXPECT_EQ(bytesOf(dst), want);
    }
  }
}

TEST(PixelCopy, VectorBlendMatchesThePlainFormBitForBit) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; round++) {
    int a = round % 3 == 0 ? 255 : int(rng() % 256);
    Rgba colour{int(rng() % (a + 1)), int(rng() % (a + 1)), int(rng() % (a + 1)), a};
    // Leaves the premultiplied range on purpose: components may exceed alpha, and red may exceed
    // 255.
    if (round % 7 == 0) colour = Rgba{int(rng() % 300), 255, int(rng() % 256), int(rng() % 256)};
    // Comes last, so round 0, which meets all three conditions, uses this negative red.
    if (round % 11 == 0) colour = Rgba{-5, 10, 20, 30};
    int w = 1 + int(rng() % 40), h = 1 + int(rng() % 8);
    std::vector<uint8_t> mask(size_t(w) * h);
    // Odd rounds mix all coverage values; even rounds have just 0 and 255, where pixels are either
    // left alone or fully covered.
    for (uint8_t& m : mask) m = round % 2 ? uint8_t(rng()) : uint8_t(rng() % 3 == 0 ? 0 : 255);
    ManagedPixelBuffer base(PixelFormat::rgb888(), Rect(0, 0, w, h));
    randomFill(base, rng);
    std::vector<uint8_t> want;
    for (rfb::PixelPaths p : {rfb::PixelPaths::kPlain, rfb::PixelPaths::kVector}) {
      ManagedPixelBuffer dst(PixelFormat::rgb888(), Rect(0, 0, w, h));
      dst.imageRect(dst.getRect(), bytesOf(base).data());
      PathsGuard g(p);
      dst.blendColourMask(dst.getRect(), colour, mask.data());
      if (p == rfb::PixelPaths::kPlain)
        want = bytesOf(dst);
      else
        ASSERT_EQ(bytesOf(dst), want) << round;
    }
  }
}

TEST(PixelCopy, SolidSourceAndGetImage) {
  rfb::SolidPixelBuffer solid(PixelFormat::rgb888(), Rect(0, 0, 1000, 1000), nullptr, 0x0000ff00);
  ManagedPixelBuffer dst(PixelFormat::rgb565(), Rect(0, 0, 5, 5));
  dst.fillRect(dst.getRect(), 0);
  // The result depends on the clipped 3 x 3 rectangle, not on where it lies in the large source.
  solid.copyRectTo({500, 500}, dst, Rect(1, 1, 4, 4), rfb::pixelOpCopy);
  EXPECT_EQ(dst.getPixel({0, 0}), 0u);
  // Green 255 becomes 63, the full 6-bit value, above the five blue bits.
  EXPECT_EQ(dst.getPixel({2, 2}), 63u << 5);
  uint32_t img[4];
  solid.getImage(img, Rect(3, 3, 5, 5));
  EXPECT_EQ(img[3], 0x0000ff00u);
}

TEST(PixelCopy, EverySixteenBitValueConvertsAsThePlainForm) {
  for (const PixelFormat* sf : {&PixelFormat::rgb565(), &PixelFormat::rgb555()})
    for (const PixelFormat* df : {&PixelFormat::rgb888(), &PixelFormat::argb8888(),
                                  &PixelFormat::rgb555(), &PixelFormat::byteRGBA()}) {
      ManagedPixelBuffer src(*sf, Rect(0, 0, 256, 256));
      // 256 x 256 pixels hold each 16-bit value exactly once.
      for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) src.setPixel({x, y}, uint32_t(y * 256 + x));
      std::vector<uint8_t> want;
      for (rfb::PixelPaths p : {rfb::PixelPaths::kPlain, rfb::PixelPaths::kVector}) {
        // Needs no common starting content, because the copy writes the whole buffer.
        ManagedPixelBuffer dst(*df, Rect(0, 0, 256, 256));
        PathsGuard g(p);
        src.copyRectTo({0, 0}, dst, dst.getRect(), rfb::pixelOpCopy);
        if (p == rfb::PixelPaths::kPlain)
          want = bytesOf(dst);
        else
          ASSERT_EQ(bytesOf(dst), want);
      }
    }
}
