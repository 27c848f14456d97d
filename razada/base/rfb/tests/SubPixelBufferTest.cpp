#include <gtest/gtest.h>

#include <cstring>

#include "rfb/BlankablePixelBuffer.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/SubPixelBuffer.h"

using plat::Point;
using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

namespace {

// Every pixel holds its own coordinates: x in the low 16 bits, y above.
void numberPixels(ManagedPixelBuffer& pb) {
  const Rect& r = pb.getRect();
  for (int32_t y = r.tl.y; y < r.br.y; y++)
    for (int32_t x = r.tl.x; x < r.br.x; x++) pb.setPixel({x, y}, uint32_t(y) << 16 | uint32_t(x));
}

uint32_t at(const rfb::PixelBuffer& pb, Point p) {
  int32_t stride;
  const uint8_t* q = pb.getPixelsR(Rect(p.x, p.y, p.x + 1, p.y + 1), &stride);
  uint32_t v;
  std::memcpy(&v, q, 4);
  return v;
}

}  // namespace

TEST(SubPixelBuffer, RebasedAndPlainViews) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 100, 100));
  numberPixels(src);
  rfb::SubPixelBuffer rebased(src, Rect(10, 10, 20, 20), true);
  EXPECT_EQ(rebased.getRect(), Rect(0, 0, 10, 10));
  EXPECT_EQ(at(rebased, {0, 0}), 10u << 16 | 10u);
  EXPECT_EQ(at(rebased, {9, 3}), 13u << 16 | 19u);
  int32_t s1 = 0, s2 = 0;
  EXPECT_EQ(rebased.getPixelsR(Rect(0, 0, 2, 2), &s1), src.getPixelsR(Rect(10, 10, 12, 12), &s2));
  EXPECT_EQ(s1, s2);

  rfb::SubPixelBuffer plain(src, Rect(10, 10, 20, 20), false);
  EXPECT_EQ(plain.getRect(), Rect(10, 10, 20, 20));
  EXPECT_EQ(at(plain, {10, 10}), 10u << 16 | 10u);
  EXPECT_EQ(plain.getPf().bpp, 32);
}

TEST(SubPixelBuffer, CoversOnlyTheOverlapAndEmptyRequestsGiveNull) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 100, 100));
  rfb::SubPixelBuffer over(src, Rect(90, -5, 120, 10), false);
  EXPECT_EQ(over.getRect(), Rect(90, 0, 100, 10));
  rfb::SubPixelBuffer rebased(src, Rect(90, 95, 120, 130), true);
  EXPECT_EQ(rebased.getRect(), Rect(0, 0, 10, 5));
  rfb::SubPixelBuffer outside(src, Rect(200, 200, 210, 210), true);
  EXPECT_TRUE(outside.getRect().isEmpty());
  int32_t stride = -7;
  EXPECT_EQ(over.getPixelsR(Rect(95, 5, 95, 8), &stride), nullptr);
  EXPECT_EQ(stride, -7);
}

TEST(SubPixelBufferDeathTest, OutOfBoundsRequestAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 100, 100));
  rfb::SubPixelBuffer view(src, Rect(10, 10, 20, 20), true);
  int32_t stride;
  EXPECT_DEATH(view.getPixelsR(Rect(5, 5, 11, 6), &stride),
               "getPixelsR out of bounds: 5,5 to 11,6 outside 0,0 to 10,10");
}

TEST(BlankablePixelBuffer, EmptyBlankPassesTheSourceThrough) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 16, 16));
  rfb::BlankablePixelBuffer b(&src);
  EXPECT_EQ(b.getRect(), src.getRect());
  int32_t s1, s2;
  EXPECT_EQ(b.getPixelsR(Rect(2, 2, 8, 8), &s1), src.getPixelsR(Rect(2, 2, 8, 8), &s2));
  EXPECT_EQ(s1, s2);
}

TEST(BlankablePixelBuffer, BlanksInsideAndAcrossTheRegion) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 16, 16));
  numberPixels(src);
  rfb::BlankablePixelBuffer b(&src);
  b.blank = rfb::Region(Rect(8, 0, 16, 16));

  // Wholly clear: the source's own memory.
  int32_t s1, s2;
  EXPECT_EQ(b.getPixelsR(Rect(0, 0, 4, 4), &s1), src.getPixelsR(Rect(0, 0, 4, 4), &s2));

  // Wholly inside: zero throughout.
  int32_t stride;
  const uint8_t* p = b.getPixelsR(Rect(9, 3, 13, 6), &stride);
  for (int32_t y = 0; y < 3; y++)
    for (int32_t x = 0; x < 4; x++) {
      uint32_t v;
      std::memcpy(&v, p + (y * stride + x) * 4, 4);
      EXPECT_EQ(v, 0u);
    }

  // Half inside: the source's pixels left of x 8, zero from there.
  const Rect half(4, 2, 12, 5);
  p = b.getPixelsR(half, &stride);
  for (int32_t y = 0; y < half.height(); y++)
    for (int32_t x = 0; x < half.width(); x++) {
      uint32_t v;
      std::memcpy(&v, p + (y * stride + x) * 4, 4);
      int32_t sx = half.tl.x + x, sy = half.tl.y + y;
      EXPECT_EQ(v, sx < 8 ? uint32_t(sy) << 16 | uint32_t(sx) : 0u) << sx << "," << sy;
    }
  // The source itself is untouched.
  EXPECT_EQ(at(src, {10, 3}), 3u << 16 | 10u);
}
