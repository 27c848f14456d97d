/*
 * Checks how rfb::StagingBuffer draws a cursor over a framebuffer and puts the covered pixels
 * back. The fixture gives each pixel of an 8 x 8 buffer its own value and keeps a copy, so a
 * restored buffer can be compared whole. The handler's damage list shows which areas were
 * reported, and in what order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DecoderTestSupport.h"
#include "rfb/StagingBuffer.h"

namespace rfb {
namespace {

using test::RecordingHandler;

// A 3 x 3 opaque cursor of value 9 with its hot spot in the middle.
plat::SharedPtr<Cursor> solidCursor() {
  // The rectangle is relative to the hot spot: moveTo(Point(4, 4)) covers (3, 3)-(6, 6), right and
  // bottom edges excluded.
  auto* c = new CursorWithMask(PixelFormat::pal8(), nullptr, Rect(-1, -1, 2, 2));
  c->image().fillRect(c->getRect(), 9);
  std::memset(c->mask(), 0xFF, size_t(c->maskBytes()));
  return plat::SharedPtr<Cursor>(c);
}

struct StagingBufferTest : testing::Test {
  StagingBufferTest() : handler(PixelFormat::pal8(), Rect(0, 0, 8, 8)) {
    // The value is y * 8 + x, so (4, 4) holds 36.
    for (int i = 0; i < 64; i++) handler.pb.setPixel(Point(i % 8, i / 8), uint32_t(i));
    original = handler.pixels();
  }
  RecordingHandler handler;
  std::vector<uint8_t> original;
};

TEST_F(StagingBufferTest, ShowDrawsAndFlushRestores) {
  StagingBuffer sb(&handler);
  sb.setImage(solidCursor());
  sb.moveTo(Point(4, 4));
  EXPECT_EQ(sb.savedRect(), Rect(3, 3, 6, 6));
  EXPECT_EQ(handler.pixel(3, 3), 9u);
  // Just outside the excluded corner, so the background 6 * 8 + 6 = 54 remains.
  EXPECT_EQ(handler.pixel(6, 6), 54u);
  sb.show();  // already drawn
  EXPECT_EQ(handler.damage, std::vector<Rect>{Rect(3, 3, 6, 6)});
  sb.flush();
  EXPECT_TRUE(sb.savedRect().isEmpty());
  EXPECT_EQ(handler.pixels(), original);
  // One entry from drawing and one from restoring; the extra show added none.
  EXPECT_EQ(handler.damage.size(), 2u);
}

TEST_F(StagingBufferTest, MoveToSamePlaceIsQuietAndElsewhereReportsBothAreas) {
  StagingBuffer sb(&handler);
  sb.setImage(solidCursor());
  sb.moveTo(Point(4, 4));
  handler.damage.clear();
  sb.moveTo(Point(4, 4));
  EXPECT_TRUE(handler.damage.empty());
  sb.moveTo(Point(1, 6));
  // The old area comes first, then the new one.
  EXPECT_EQ(handler.damage, (std::vector<Rect>{Rect(3, 3, 6, 6), Rect(0, 5, 3, 8)}));
  EXPECT_EQ(handler.pixel(4, 4), 36u);
  EXPECT_EQ(handler.pixel(0, 7), 9u);
}

TEST_F(StagingBufferTest, ImageAtTheEdgeIsClippedToTheBuffer) {
  StagingBuffer sb(&handler);
  sb.setImage(solidCursor());
  sb.moveTo(Point(0, 7));
  // Unclipped this would be (-1, 6)-(2, 9).
  EXPECT_EQ(sb.savedRect(), Rect(0, 6, 2, 8));
  sb.moveTo(Point(-5, 3));  // wholly outside: nothing saved or drawn
  EXPECT_TRUE(sb.savedRect().isEmpty());
  EXPECT_EQ(handler.pixels(), original);
  // A new image lifts the old one and waits for show.
  sb.moveTo(Point(2, 2));
  sb.setImage(plat::SharedPtr<Cursor>());
  EXPECT_EQ(handler.pixels(), original);
  sb.show();
  EXPECT_EQ(handler.pixels(), original);
}

}  // namespace
}  // namespace rfb
