/*
 * Checks cursors with a one-bit mask and cursors with an alpha channel: cropping, comparing,
 * converting between the two, outlining and drawing. Image pixels are addressed relative to the
 * hot spot, which is (0, 0) and may lie inside the rectangle, while mask bits count from the
 * image's top-left corner. Tests that use both must shift between the two. Drawing is judged by
 * reading back pixels of a small target buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rfb/Cursor.h"
#include "rfb/PixelCopy.h"

using plat::Point;
using rfb::CursorWithAlpha;
using rfb::CursorWithMask;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;
using rfb::Rgb;

namespace {

// Sets one mask bit, with the leftmost pixel in the highest bit: x = 8 is bit 0x80 of the row's
// second byte. Here x and y start at the image's corner, whatever its rectangle.
void setOpaque(CursorWithMask& c, int x, int y) {
  c.mask()[size_t(y) * c.maskRowBytes() + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
}

// Lists raw pixel values row by row, so two lists are comparable only for buffers of the same
// format and size.
std::vector<uint32_t> pixels(const rfb::FullFramePixelBuffer& pb) {
  std::vector<uint32_t> v;
  const Rect& r = pb.getRect();
  for (int y = r.tl.y; y < r.br.y; y++)
    for (int x = r.tl.x; x < r.br.x; x++) v.push_back(pb.getPixel({x, y}));
  return v;
}

}  // namespace

TEST(Cursor, MaskRowsAndResizing) {
  CursorWithMask one(PixelFormat::rgb888(), nullptr, Rect(0, 0, 1, 1));
  EXPECT_EQ(one.maskRowBytes(), 1);
  CursorWithMask c(PixelFormat::rgb888(), nullptr, Rect(-1, -1, 8, 1));
  // Nine pixels across need two bytes, and two rows make four.
  EXPECT_EQ(c.maskRowBytes(), 2);
  EXPECT_EQ(c.maskBytes(), 4);
  const uint8_t* before = c.mask();
  c.resize(Rect(0, 0, 3, 3));
  // A 3x3 mask needs three bytes and fits in the four already there, so the storage stays. The
  // 30x30 one needs 120 and moves, after which a pointer taken earlier must not be used.
  EXPECT_EQ(c.mask(), before);
  EXPECT_EQ(c.getRect(), Rect(0, 0, 3, 3));
  c.resize(Rect(0, 0, 30, 30));
  EXPECT_NE(c.mask(), before);
}

TEST(Cursor, TwoColourBitmap) {
  CursorWithMask c(PixelFormat::rgb888(), nullptr, Rect(0, 0, 9, 2));
  c.image().fillRect(c.getRect(), 0x00ff0000);
  for (int x = 0; x < 9; x++) setOpaque(c, x, 0);
  setOpaque(c, 8, 1);
  Rgb first, second;
  auto bits = c.twoColourBitmap(&first, &second);
  ASSERT_TRUE(bits);
  // With a single colour every bit is 0 and the second colour is reported as black.
  EXPECT_EQ(*bits, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(first, (Rgb{255, 0, 0}));
  EXPECT_EQ(second, (Rgb{0, 0, 0}));

  c.image().setPixel({3, 0}, 0x000000ff);
  c.image().setPixel({8, 1}, 0x000000ff);
  c.image().setPixel({0, 1}, 0x00123456);  // transparent: ignored
  bits = c.twoColourBitmap(&first, &second);
  ASSERT_TRUE(bits);
  // Set bits mark the second colour: x = 3 in row 0 is 0x80 >> 3 = 0x10, and x = 8 in row 1 is the
  // top bit of the fourth byte.
  EXPECT_EQ(*bits, (std::vector<uint8_t>{0x10, 0, 0, 0x80}));
  EXPECT_EQ(second, (Rgb{0, 0, 255}));

  // A third colour among the opaque pixels leaves no two-colour form.
  c.image().setPixel({5, 0}, 0x0000ff00);
  EXPECT_FALSE(c.twoColourBitmap(&first, &second));
}

TEST(Cursor, CropKeepsTheHotSpot) {
  CursorWithMask c(PixelFormat::rgb888(), nullptr, Rect(0, 0, 32, 32));
  for (int y = 10; y < 20; y++)
    for (int x = 10; x < 20; x++) {
      setOpaque(c, x, y);
      c.image().setPixel({x, y}, uint32_t(x * 100 + y));
    }
  c.crop();
  // The opaque square spans 10 to 19, but the hot spot at (0, 0) has to stay inside, so only the
  // right and bottom are cut.
  EXPECT_EQ(c.getRect(), Rect(0, 0, 20, 20));
  EXPECT_EQ(c.image().getPixel({15, 12}), 1512u);
  EXPECT_TRUE(c.isOpaque(19, 19));
  EXPECT_FALSE(c.isOpaque(9, 19));

  // A hot spot outside the image is pulled to its nearest pixel.
  CursorWithMask off(PixelFormat::rgb888(), nullptr, Rect(5, 5, 10, 10));
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) setOpaque(off, x, y);
  off.crop();
  // The pixel nearest to the hot spot was (5, 5); it becomes the new (0, 0).
  EXPECT_EQ(off.getRect(), Rect(0, 0, 5, 5));

  // With nothing opaque the result is empty, not a single pixel at the hot spot.
  CursorWithMask none(PixelFormat::rgb888(), nullptr, Rect(-3, -3, 4, 4));
  none.crop();
  EXPECT_TRUE(none.getRect().isEmpty());
  EXPECT_EQ(none.getRect().tl, Point(0, 0));

  CursorWithAlpha a(PixelFormat::argb8888(), Rect(-1, -1, 9, 9));
  a.image().fillRect(a.getRect(), 0);
  // Opaque black must count as visible, so the crop goes by alpha and not by colour. Row and
  // column -1 go, and the far corner is one past the pixel, (5, 7).
  a.image().setPixel({4, 6}, 0xff000000);
  a.crop();
  EXPECT_EQ(a.getRect(), Rect(0, 0, 5, 7));
  EXPECT_EQ(a.getPixelRGBA({4, 6}).a, 255);
}

TEST(Cursor, AlphaToMaskUsesTheThreshold) {
  CursorWithAlpha a(PixelFormat::argb8888(), Rect(0, 0, 2, 1));
  a.image().setPixel({0, 0}, 0x80404040);
  a.image().setPixel({1, 0}, 0x81404040);
  CursorWithMask m(PixelFormat::rgb888(), nullptr, Rect());
  a.toMaskCursor(m);
  EXPECT_EQ(m.getRect(), Rect(0, 0, 2, 1));
  // Alpha 0x80 is still transparent and 0x81 is the first opaque value.
  EXPECT_FALSE(m.isOpaque(0, 0));
  EXPECT_TRUE(m.isOpaque(1, 0));
  // Unpremultiplied on the way: 0x40 at alpha 0x81 is about half.
  EXPECT_EQ(m.image().getPixel({1, 0}), 0x007f7f7fu);
}

TEST(Cursor, Equality) {
  CursorWithMask a(PixelFormat::rgb888(), nullptr, Rect(-1, 0, 3, 2));
  CursorWithMask b(PixelFormat::bgr888(), nullptr, Rect(-1, 0, 3, 2));
  for (CursorWithMask* c : {&a, &b}) {
    c->image().fillRect(c->getRect(), 0x111111);
    // Mask position (1, 1) is pixel (0, 1), because the rectangle starts at x = -1.
    setOpaque(*c, 1, 1);
    c->image().setPixel({0, 1}, 0x00abcdef);
  }
  b.image().setPixel({1, 0}, 0x999999);  // transparent difference
  // Opaque pixels are expected to compare by raw value, even though the two formats differ. The
  // alpha cursors below differ in format alone and must be unequal.
  EXPECT_TRUE(a.equals(b));
  setOpaque(b, 0, 0);
  // The colour at that pixel is the same in both, so the mask alone decides.
  EXPECT_FALSE(a.equals(b));
  EXPECT_TRUE(a.equals(*a.clone()));

  CursorWithAlpha x(PixelFormat::argb8888(), Rect(0, 0, 2, 2)),
      y(PixelFormat::byteRGBA(), Rect(0, 0, 2, 2));
  x.image().fillRect(x.getRect(), 0);
  y.image().fillRect(y.getRect(), 0);
  EXPECT_FALSE(x.equals(y));
  EXPECT_TRUE(x.equals(*x.clone()));
  EXPECT_FALSE(x.equals(a));
  EXPECT_FALSE(x.twoColourBitmap(nullptr, nullptr));
}

TEST(Cursor, DrawingInAnotherFormatMatchesConvertingFirst) {
  CursorWithMask c(PixelFormat::rgb888(), nullptr, Rect(-2, -1, 3, 3));
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 5; x++) {
      // The largest value, at x = 4 and y = 3, is 0xfcc080, which still fits in 24 bits.
      c.image().setPixel({x - 2, y - 1}, uint32_t(x * 0x3f0000 + y * 0x4000 + 0x80));
      if ((x + y) % 3) setOpaque(c, x, y);
    }
  ManagedPixelBuffer direct(PixelFormat::rgb565(), Rect(0, 0, 8, 8));
  ManagedPixelBuffer viaConvert(PixelFormat::rgb565(), Rect(0, 0, 8, 8));
  direct.fillRect(direct.getRect(), 0x1234);
  viaConvert.fillRect(viaConvert.getRect(), 0x1234);
  // Drawn at (1, 6), the 5x4 image covers x from -1 to 3 and y from 5 to 8, so clipping at the
  // left and bottom edges is tested too.
  c.draw(direct, {1, 6});
  CursorWithMask converted(PixelFormat::rgb565(), nullptr, Rect());
  c.toMaskCursor(converted);
  converted.draw(viaConvert, {1, 6});
  EXPECT_EQ(pixels(direct), pixels(viaConvert));
  EXPECT_EQ(direct.getPixel({1, 6}), 0x1234u);  // hot spot pixel (2,1) of the image is transparent
  EXPECT_NE(direct.getPixel({0, 6}), 0x1234u);  // (1,1) is opaque
}

TEST(Cursor, AlphaCursorBlendsOver) {
  CursorWithAlpha a(PixelFormat::argb8888(), Rect(-1, -1, 1, 1));
  a.image().fillRect(a.getRect(), 0x80400000);  // red at half alpha, premultiplied
  a.image().setPixel({0, 0}, 0);
  ManagedPixelBuffer target(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  target.fillRect(target.getRect(), 0x000000ff);
  a.draw(target, {2, 2});
  // Premultiplied red is added as it stands, and blue keeps 255 - 128 = 127, which is 0x7f.
  EXPECT_EQ(target.getPixel({1, 1}), 0x0040007fu);
  EXPECT_EQ(target.getPixel({2, 2}), 0x000000ffu);
  EXPECT_EQ(target.getPixel({3, 3}), 0x000000ffu);
}

TEST(Cursor, MaskToAlphaLeavesTransparentPixelsClear) {
  CursorWithMask m(PixelFormat::rgb565(), nullptr, Rect(0, 0, 2, 1));
  m.image().fillRect(m.getRect(), 0xffff);
  setOpaque(m, 1, 0);
  CursorWithAlpha a(PixelFormat::argb8888(), Rect());
  m.toAlphaCursor(a);
  EXPECT_EQ(a.getRect(), Rect(0, 0, 2, 1));
  // The white under the clear mask bit must vanish, as premultiplied pixels with zero alpha carry
  // no colour.
  EXPECT_EQ(a.image().getPixel({0, 0}), 0u);
  EXPECT_EQ(a.image().getPixel({1, 0}), 0xffffffffu);
  CursorWithAlpha back(PixelFormat::byteRGBA(), Rect());
  a.toAlphaCursor(back);
  EXPECT_EQ(back.getPixelRGBA({1, 0}), (rfb::Rgba{255, 255, 255, 255}));
}

TEST(Cursor, OutlineRingsTheShape) {
  CursorWithMask c(PixelFormat::rgb222(), nullptr, Rect(0, 0, 10, 3));
  c.image().fillRect(c.getRect(), 0);
  c.image().setPixel({8, 1}, 0x3f);
  setOpaque(c, 8, 1);
  // Garbage past the width must not reach the shape.
  c.mask()[1] |= 0x3f;
  c.addOutline(0x15);
  std::vector<int> opaque;
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 10; x++) opaque.push_back(c.isOpaque(x, y));
  std::vector<int> want = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0,  //
                           0, 0, 0, 0, 0, 0, 0, 1, 1, 1,  //
                           0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  // The ring takes the four direct neighbours and no diagonal ones.
  EXPECT_EQ(opaque, want);
  EXPECT_EQ(c.image().getPixel({8, 1}), 0x3fu);
  EXPECT_EQ(c.image().getPixel({7, 1}), 0x15u);
  // Transparent pixels away from the ring get the outline colour as well, though the mask hides
  // them.
  EXPECT_EQ(c.image().getPixel({0, 0}), 0x15u);
}

TEST(Cursor, BuiltInCursors) {
  const CursorWithMask& dot = CursorWithMask::dotCursor();
  EXPECT_EQ(dot.getRect(), Rect(-2, -2, 3, 3));
  EXPECT_EQ(dot.image().getPixel({-2, -2}), 7u);
  EXPECT_EQ(dot.image().getPixel({0, 0}), 0u);
  // 0xf8 has its top five bits set, one for each column of the 5x5 dot.
  for (int i = 0; i < 5; i++) EXPECT_EQ(dot.mask()[i], 0xf8);
  ManagedPixelBuffer target(PixelFormat::rgb888(), Rect(0, 0, 6, 6));
  target.fillRect(target.getRect(), 0x123456);
  CursorWithMask::emptyCursor().draw(target, {3, 3});
  EXPECT_EQ(pixels(target), std::vector<uint32_t>(36, 0x123456));
  dot.draw(target, {3, 3});
  // At (3, 3) the dot covers 1 to 5 both ways, so (0, 0) must keep the background.
  EXPECT_EQ(target.getPixel({1, 1}), 0x00ffffffu);
  EXPECT_EQ(target.getPixel({3, 3}), 0u);
  EXPECT_EQ(target.getPixel({0, 0}), 0x123456u);
}
