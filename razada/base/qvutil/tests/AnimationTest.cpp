#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plat/Time.h"
#include "plat/Timer.h"
#include "qvutil/Animation.h"
#include "qvutil/NinePatch.h"
#include "rfb/PixelCopy.h"
#include "rfb/RenderingHandler.h"

namespace qvutil {
namespace {

class FakeClock : public plat::Clock {
 public:
  int64_t monotonicNow() const override { return now; }
  int64_t timeNow() const override { return now; }
  int64_t now = 1000000000;
};

struct Recorder : rfb::RenderingHandler {
  explicit Recorder(rfb::FullFramePixelBuffer* pb) : RenderingHandler(pb) {}
  void damaged(const rfb::Rect& r) override { damage.push_back(r); }
  std::vector<rfb::Rect> damage;
};

const rfb::PixelFormat& pf() { return rfb::PixelFormat::rgb888(); }

rfb::ManagedPixelBuffer* solid(const rfb::Rect& r, uint32_t pixel) {
  auto* pb = new rfb::ManagedPixelBuffer(pf(), r);
  pb->fillRect(r, pixel);
  return pb;
}

struct AnimationTest : testing::Test {
  AnimationTest() : tm(true, &clock), target(pf(), rfb::Rect(0, 0, 8, 8)), handler(&target) {
    for (int i = 0; i < 64; i++) target.setPixel(plat::Point(i % 8, i / 8), uint32_t(i));
  }
  void tick() {
    clock.now += 100 * 10000;
    tm.processTimers();
  }
  uint32_t at(int x, int y) { return target.getPixel(plat::Point(x, y)); }

  FakeClock clock;
  plat::TimerManager tm;
  rfb::ManagedPixelBuffer target;
  Recorder handler;
};

TEST_F(AnimationTest, TicksPlayTheFramesInTurnOverTheSameRectangle) {
  Animation a;
  for (uint32_t c : {0x100u, 0x200u, 0x300u}) a.addFrame(solid(rfb::Rect(0, 0, 2, 2), c), true);
  a.start(&handler, plat::Point(3, 3), 100);
  std::vector<uint32_t> drawn = {at(3, 3)};
  for (int i = 0; i < 4; i++) {
    tick();
    drawn.push_back(at(4, 4));
  }
  EXPECT_EQ(drawn, (std::vector<uint32_t>{0x100, 0x200, 0x300, 0x100, 0x200}));
  EXPECT_EQ(handler.damage, std::vector<rfb::Rect>(5, rfb::Rect(3, 3, 5, 5)));
  EXPECT_EQ(at(2, 2), 18u);
  EXPECT_EQ(at(5, 5), 45u);
}

TEST_F(AnimationTest, SmallerFrameLeavesNoTraceOfALargerOne) {
  Animation a;
  a.addFrame(solid(rfb::Rect(0, 0, 4, 4), 0x111), true);
  a.addFrame(solid(rfb::Rect(1, 1, 2, 2), 0x222), true);
  EXPECT_EQ(a.backgroundRect(), rfb::Rect(0, 0, 4, 4));
  a.start(&handler, plat::Point(2, 2), 100);
  EXPECT_EQ(at(5, 5), 0x111u);
  tick();
  EXPECT_EQ(at(3, 3), 0x222u);
  EXPECT_EQ(at(2, 2), 18u);
  EXPECT_EQ(at(5, 5), 45u);
}

TEST_F(AnimationTest, StopLeavesTheLastFrameAndARestartSavesIt) {
  Animation a;
  a.addFrame(solid(rfb::Rect(0, 0, 2, 2), 0x111), true);
  a.addFrame(solid(rfb::Rect(0, 0, 2, 2), 0x222), true);
  a.start(&handler, plat::Point(0, 0), 100);
  a.stop();
  tick();
  EXPECT_EQ(at(0, 0), 0x111u);
  EXPECT_EQ(handler.damage.size(), 1u);
  // Started elsewhere: the frame left behind is now part of the picture.
  a.start(&handler, plat::Point(1, 0), 100);
  EXPECT_EQ(at(1, 0), 0x222u);
  tick();
  EXPECT_EQ(at(1, 0), 0x111u);
  EXPECT_EQ(at(0, 0), 0x111u);
  a.stop();
}

TEST(NinePatchTest, CornersStayUnscaledWhileEdgesAndCentreStretch) {
  // 12 x 12: corners carry a pattern, edges 0xE0E0E0, the centre 0x505050.
  rfb::ManagedPixelBuffer src(pf(), rfb::Rect(0, 0, 12, 12));
  src.fillRect(src.getRect(), 0xE0E0E0);
  src.fillRect(rfb::Rect(4, 4, 8, 8), 0x505050);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 12; x++)
      if ((x < 4 || x >= 8) && (y < 4 || y >= 8))
        src.setPixel(plat::Point(x, y), uint32_t(x * 16 + y));
  rfb::ManagedPixelBuffer dest(pf(), rfb::Rect(0, 0, 110, 30));
  dest.fillRect(dest.getRect(), 0x010101);
  rfb::Rect d(5, 5, 105, 25);
  drawNinePatch(Insets{4, 4, 4, 4}, src, dest, d, rfb::pixelOpCopy);

  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 4; x++) {
      EXPECT_EQ(dest.getPixel(plat::Point(5 + x, 5 + y)), uint32_t(x * 16 + y));
      EXPECT_EQ(dest.getPixel(plat::Point(101 + x, 21 + y)), uint32_t((8 + x) * 16 + 8 + y));
      EXPECT_EQ(dest.getPixel(plat::Point(101 + x, 5 + y)), uint32_t((8 + x) * 16 + y));
      EXPECT_EQ(dest.getPixel(plat::Point(5 + x, 21 + y)), uint32_t(x * 16 + 8 + y));
    }
  }
  for (plat::Point p :
       {plat::Point(50, 6), plat::Point(6, 15), plat::Point(103, 15), plat::Point(50, 23)})
    EXPECT_EQ(dest.getPixel(p) & 0xFFFFFF, 0xE0E0E0u);
  for (plat::Point p : {plat::Point(9, 9), plat::Point(55, 15), plat::Point(100, 20)})
    EXPECT_EQ(dest.getPixel(p) & 0xFFFFFF, 0x505050u);
  EXPECT_EQ(dest.getPixel(plat::Point(4, 4)), 0x010101u);
  EXPECT_EQ(dest.getPixel(plat::Point(105, 25)), 0x010101u);
}

TEST(NinePatchTest, EmptySourceDrawsNothing) {
  rfb::ManagedPixelBuffer src(pf(), rfb::Rect(0, 0, 0, 0));
  rfb::ManagedPixelBuffer dest(pf(), rfb::Rect(0, 0, 10, 10));
  dest.fillRect(dest.getRect(), 7);
  drawNinePatch(Insets{2, 2, 2, 2}, src, dest, dest.getRect(), rfb::pixelOpCopy);
  for (int i = 0; i < 100; i++) ASSERT_EQ(dest.getPixel(plat::Point(i % 10, i / 10)), 7u);
}

}  // namespace
}  // namespace qvutil
