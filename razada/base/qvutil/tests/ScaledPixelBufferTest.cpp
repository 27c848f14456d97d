/*
 * Exercises ScaledPixelBuffer, a scaled or converted view of a source buffer, and
 * ScaledImageLoader, which scales an image while it is loaded. RecordingBuffer logs refresh
 * requests, so the tests can see which source pixels a request for view pixels pulls in;
 * PatternLoader computes its pixels and counts loads. When size and format equal the source's,
 * reads go straight to the source. Otherwise the view holds its own pixels, which stay black until
 * grabbed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvutil/ScaledImageLoader.h"
#include "qvutil/ScaledPixelBuffer.h"
#include "rfb/ImageLoader.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelIo.h"
#include "rfb/Region.h"

using plat::Point;
using qvutil::ScaledImageLoader;
using qvutil::ScaledPixelBuffer;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

namespace {

// A source that remembers what it was asked to refresh.
class RecordingBuffer : public ManagedPixelBuffer {
 public:
  using ManagedPixelBuffer::ManagedPixelBuffer;
  // Only logs; the pixels stay as the test set them. A region of several rectangles would be
  // recorded as its one bounding box.
  void grabRegion(const rfb::Region& region) override { grabs.push_back(region.boundingRect()); }
  std::vector<Rect> grabs;
};

// Asks for a 1x1 rectangle, so the returned pointer is already at the pixel and the stride plays
// no part.
uint32_t pixelOf(const rfb::PixelBuffer& pb, Point p) {
  int32_t stride;
  const uint8_t* q = pb.getPixelsR(Rect(p.x, p.y, p.x + 1, p.y + 1), &stride);
  return rfb::pixelio::load(q, pb.getPf().bpp / 8);
}

// An image whose pixel (x, y) is grey level f(x, y), in byteBGRX.
class PatternLoader : public rfb::ImageLoader {
 public:
  PatternLoader(Point size, uint32_t (*f)(int32_t, int32_t)) : size_(size), f_(f) {}
  Point getSize() override { return size_; }
  PixelFormat getPf() override { return PixelFormat::byteBGRX(); }
  void load(rfb::WritablePixelBuffer& pb, Point pos) override {
    loads++;
    int32_t stride;
    // The rectangle starts at pos, so p is the image's own (0, 0) and the loops need no offset.
    // Stride counts pixels, hence the factor 4 below.
    uint8_t* p = pb.getPixelsRW(Rect(pos, Point(pos.x + size_.x, pos.y + size_.y)), &stride);
    for (int32_t y = 0; y < size_.y; y++)
      for (int32_t x = 0; x < size_.x; x++) {
        // Copies the level into the three low bytes: 32 becomes 0x202020. A level above 255 would
        // spill into the next byte.
        uint32_t v = f_(x, y) * 0x010101u;
        std::memcpy(p + (ptrdiff_t(y) * stride + x) * 4, &v, 4);
      }
  }
  int loads = 0;

 private:
  Point size_;
  uint32_t (*f_)(int32_t, int32_t);
};

}  // namespace

TEST(ScaledPixelBuffer, SameSizeAndFormatPassesThrough) {
  RecordingBuffer src(PixelFormat::rgb888(), Rect(0, 0, 20, 10));
  ScaledPixelBuffer s(&src, Point(20, 10), true);
  EXPECT_TRUE(s.passesThrough());
  // With true the constructor refreshes the whole view at once, and the source sees that as a
  // single grab.
  ASSERT_EQ(src.grabs.size(), 1u);
  EXPECT_EQ(src.grabs[0], Rect(0, 0, 20, 10));
  int32_t s1, s2;
  // Equal pointers and strides show that nothing was copied: the view hands out the source's
  // memory.
  EXPECT_EQ(s.getPixelsR(Rect(3, 4, 6, 8), &s1), src.getPixelsR(Rect(3, 4, 6, 8), &s2));
  EXPECT_EQ(s1, s2);
}

TEST(ScaledPixelBuffer, RefreshReadsOnlyTheFootprint) {
  RecordingBuffer src(PixelFormat::rgb888(), Rect(0, 0, 100, 100));
  for (int32_t y = 0; y < 100; y++)
    for (int32_t x = 0; x < 100; x++) src.setPixel({x, y}, uint32_t((x + y) & 0xff));
  ScaledPixelBuffer s(&src, Point(50, 50), false);
  EXPECT_FALSE(s.passesThrough());
  EXPECT_EQ(s.getRect(), Rect(0, 0, 50, 50));
  // At half size, view pixel 10 covers source columns 20 and 21, and rows likewise, so a 2x2
  // footprint is requested.
  s.grabRegion(rfb::Region(Rect(10, 10, 11, 11)));
  ASSERT_EQ(src.grabs.size(), 1u);
  EXPECT_EQ(src.grabs[0], Rect(20, 20, 22, 22));
  // Blue channels 40, 41 over 41, 42: the row means are exactly 41 and 42,
  // which the truncated 2^23 / 100 reciprocal brings to 40 and 41, and their
  // mean to 40. The neighbours stay black.
  EXPECT_EQ(pixelOf(s, {10, 10}), 40u);
  EXPECT_EQ(pixelOf(s, {11, 10}), 0u);

  // 2x2 shown at 3x3: the middle pixel needs all four source pixels.
  RecordingBuffer small(PixelFormat::rgb888(), Rect(0, 0, 2, 2));
  ScaledPixelBuffer up(&small, Point(3, 3), false);
  // The middle column spans source 2/3 to 4/3, which rounds outwards to columns 0 and 1.
  up.grabRegion(rfb::Region(Rect(1, 1, 2, 2)));
  ASSERT_EQ(small.grabs.size(), 1u);
  EXPECT_EQ(small.grabs[0], Rect(0, 0, 2, 2));
}

TEST(ScaledPixelBuffer, NewSizeIsBlackUntilRefreshed) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 8, 8));
  src.fillRect(src.getRect(), 0x808080);
  ScaledPixelBuffer s(&src, Point(4, 4), true);
  EXPECT_EQ(pixelOf(s, {3, 3}), 0x808080u);
  // Setting a size does not rescale by itself: the old 4x4 pixels are gone and a grab has to fill
  // the new ones.
  s.setSize(Point(6, 6));
  EXPECT_EQ(s.getRect(), Rect(0, 0, 6, 6));
  for (int32_t y = 0; y < 6; y++)
    for (int32_t x = 0; x < 6; x++) EXPECT_EQ(pixelOf(s, {x, y}), 0u);
  s.grabRect();
  EXPECT_EQ(pixelOf(s, {5, 5}), 0x808080u);
}

TEST(ScaledPixelBuffer, OffsetSourceAndOtherFormat) {
  RecordingBuffer src(PixelFormat::rgb888(), Rect(30, 40, 34, 44));
  src.fillRect(src.getRect(), 0xff0000);
  src.setPixel({30, 40}, 0x00ff00);
  // Pass-through reads are moved by the source's top-left.
  ScaledPixelBuffer same(&src, Point(4, 4), false);
  // The view's rectangle starts at (0, 0) although the source begins at (30, 40).
  EXPECT_EQ(same.getRect(), Rect(0, 0, 4, 4));
  EXPECT_EQ(pixelOf(same, {0, 0}), 0x00ff00u);
  EXPECT_EQ(pixelOf(same, {1, 0}), 0xff0000u);

  // Another format at the same size converts, and the footprint is moved too.
  ScaledPixelBuffer conv(&src, Point(4, 4), PixelFormat::rgb565(), nullptr, false);
  EXPECT_FALSE(conv.passesThrough());
  conv.grabRegion(rfb::Region(Rect(0, 0, 2, 1)));
  EXPECT_EQ(src.grabs.back(), Rect(30, 40, 32, 41));
  // Full green in 565 is 0x3f << 5 = 0x07e0, and full red is 0x1f << 11 = 0xf800.
  EXPECT_EQ(pixelOf(conv, {0, 0}), 0x07e0u);
  EXPECT_EQ(pixelOf(conv, {1, 0}), 0xf800u);
}

TEST(ScaledPixelBuffer, ZeroSizeTakesTheSourceSize) {
  ManagedPixelBuffer src(PixelFormat::rgb565(), Rect(0, 0, 7, 3));
  ScaledPixelBuffer s(&src, Point(0, 0), false);
  EXPECT_EQ(s.getRect(), Rect(0, 0, 7, 3));
  EXPECT_TRUE(s.passesThrough());
  EXPECT_TRUE(s.getPf().equal(PixelFormat::rgb565()));
}

TEST(ScaledImageLoader, EqualSizeIsTheInnerLoad) {
  PatternLoader inner({4, 4}, [](int32_t x, int32_t y) { return uint32_t(x * 10 + y); });
  ScaledImageLoader loader(&inner, {4, 4});
  ManagedPixelBuffer pb(PixelFormat::byteBGRX(), Rect(0, 0, 6, 6));
  loader.load(pb, {2, 1});
  EXPECT_EQ(inner.loads, 1);
  // Image pixel (3, 2) has level 3 * 10 + 2 = 32 and lands at pos (2, 1) plus its own position.
  EXPECT_EQ(pb.getPixel({2 + 3, 1 + 2}), 32u * 0x010101u);
  EXPECT_TRUE(loader.getPf().equal(PixelFormat::byteBGRX()));
}

TEST(ScaledImageLoader, HalvesByMeansOfMeans) {
  // Each 2x2 block is 0, 1 over 0, 0: row means 1 (half up) and 0, then 1.
  PatternLoader inner({32, 32}, [](int32_t x, int32_t y) { return uint32_t(y % 2 == 0 && x % 2); });
  ScaledImageLoader loader(&inner, {16, 16});
  EXPECT_EQ(loader.getSize(), Point(16, 16));
  // The buffer takes its 16x16 size from the loader and holds the loaded pixels once constructed.
  ManagedPixelBuffer pb(&loader);
  EXPECT_EQ(pb.getRect(), Rect(0, 0, 16, 16));
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 16; x++) EXPECT_EQ(pb.getPixel({x, y}), 0x010101u) << x << "," << y;
}
