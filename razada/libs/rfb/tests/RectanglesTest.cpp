/*
 * Feeds hand-built server bytes to a connected client and checks the pixels, the callbacks and the
 * error texts that come out. Connected does the handshake and gives the client a framebuffer to
 * draw in; the tests then send rectangles in the layouts of protocol versions 3 and 4. Several
 * deliver a message in pieces, because a decoder that restarts or loses its place would repeat an
 * event or shift the bytes that follow.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "rfb/CProto.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"

namespace {

using rfbtest::Bytes;
using rfbtest::ClientFixture;

// The session's framebuffer in the connection's format, with its damage.
struct Target : rfb::RenderingHandler {
  void damaged(const rfb::Rect& r) override { damage.push_back(r); }
  std::vector<rfb::Rect> damage;
};

struct Connected : ClientFixture {
  rfb::ManagedPixelBuffer pb;
  Target target;
  explicit Connected(const char* version) {
    connect(version);
    // The format and size are known once connect has finished, so the buffer is shaped after it
    // and before any rectangle can arrive.
    pb.setPF(conn->pixelFormat());
    pb.setSize(conn->framebuffer().size());
    target.setPixelBuffer(&pb);
    cb.renderingHandler = &target;
    // Drops the handshake's lines, so that joined shows just what the test itself sends.
    cb.events.clear();
  }
  uint32_t pixel(int x, int y) { return pb.getPixel(rfb::Point(x, y)); }

  std::string failure(const std::vector<uint8_t>& bytes) {
    // Bytes add to what was fed before, so two calls deliver one message in two parts. An empty
    // result means no plat::Exception was thrown, which is also the case when the message is still
    // incomplete.
    io.feed(bytes);
    try {
      pump();
    } catch (const plat::Exception& e) {
      return e.msg();
    }
    return "";
  }
};

// Little-endian 32-bit pixels, as the test's ServerInit format has them.
Bytes pixels(std::initializer_list<uint32_t> values) {
  Bytes b;
  // 0x112233 goes out as 33 22 11 00.
  for (uint32_t v : values) b.u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24);
  return b;
}

TEST(Rectangles, RawUpdateInVersion3) {
  Connected f("RFB 003.008\n");
  // After the type, padding and a count of 1 come x 1, y 2, width 2, height 1 and encoding 0,
  // which the events show as 1,2-3,3.
  f.serve(Bytes().u8(0).u8(0).u16(1).u16(1).u16(2).u16(2).u16(1).s32(0).raw(
      pixels({0x112233, 0x445566}).data()));
  EXPECT_EQ(f.pixel(1, 2), 0x112233u);
  EXPECT_EQ(f.pixel(2, 2), 0x445566u);
  EXPECT_EQ(f.cb.joined(), "update start; begin 1,2-3,3 0; end 1,2-3,3 0; update end");
  EXPECT_STREQ(static_cast<rfb::CProto*>(f.conn->getProto())->lastEncodingName().c_str(), "Raw");
}

TEST(Rectangles, Version4RectangleDeliveredByteByByteIsDecodedOnce) {
  Connected f("RFB 004.001\n");
  Bytes msg = Bytes().u16(4).framed();
  msg.raw(
      Bytes().u16(0x8000).u16(10).u16(20).u16(2).u16(2).raw(pixels({1, 2, 3, 4}).data()).framed());
  msg.raw(Bytes().u16(5).framed());
  // The decoder has to resume after each byte. Starting over would log a second begin, which the
  // exact comparison below would catch.
  for (uint8_t b : msg.data()) f.serve(std::vector<uint8_t>{b});
  EXPECT_EQ(f.cb.joined(), "update start; begin 10,20-12,22 0; end 10,20-12,22 0; update end");
  EXPECT_EQ(f.pixel(10, 20), 1u);
  EXPECT_EQ(f.pixel(11, 21), 4u);
  EXPECT_FALSE(f.target.damage.empty());
}

TEST(Rectangles, CopyRectMovesPixelsAndReportsTheDelta) {
  Connected f("RFB 003.008\n");
  // Written straight into the buffer, as the copy needs a source pixel and no raw rectangle has
  // been sent.
  f.pb.setPixel(rfb::Point(0, 0), 7);
  f.serve(Bytes().u8(0).u8(0).u16(1).u16(5).u16(6).u16(1).u16(1).s32(1).u16(0).u16(0));
  EXPECT_EQ(f.pixel(5, 6), 7u);
  // The delta is destination minus source: 5,6 less 0,0. In the failing case below, source column
  // 1020 plus width 10 gives 1030, past the framebuffer's 1024.
  EXPECT_TRUE(f.cb.has("copy 5,6-6,7 5,6")) << f.cb.joined();
  EXPECT_EQ(
      f.failure(Bytes().u8(0).u8(0).u16(1).u16(0).u16(0).u16(10).u16(10).s32(1).u16(1020).u16(0)),
      "Protocol error: bad CopyRect: 10x10 at 1020,0 exceeds 1024x768 at 0,0");
}

TEST(Rectangles, UnknownEncodingFailsWhenItsFirstRectangleArrives) {
  Connected f("RFB 004.001\n");
  // The top bit marks a rectangle and the remaining bits carry the encoding, here 7.
  EXPECT_EQ(f.failure(Bytes().u16(0x8007).u16(0).u16(0).u16(1).u16(1).framed()),
            "Protocol error: unknown rect encoding 7");
}

TEST(Rectangles, CursorWithMaskIsPlacedByItsHotSpot) {
  Connected f("RFB 004.001\n");
  Bytes cursor;
  // 0xFF11 is the low 16 bits of -239. The position fields hold the hot spot 3,5, so the 16x16
  // image spans -3,-5 to 13,11. The 1024 pixel bytes are followed by 32 mask bytes, two for each
  // row.
  cursor.u16(0xFF11).u16(3).u16(5).u16(16).u16(16);
  for (int i = 0; i < 16 * 16; i++) cursor.u32(0xFFFFFFFF);
  for (int i = 0; i < 16 * 2; i++) cursor.u8(0xFF);
  // Delivered in two parts: the pixels are collected, not read twice.
  std::vector<uint8_t> framed = cursor.framed().data();
  f.serve(std::vector<uint8_t>(framed.begin(), framed.begin() + 500));
  EXPECT_TRUE(f.cb.events.empty());
  f.serve(std::vector<uint8_t>(framed.begin() + 500, framed.end()));
  EXPECT_EQ(f.cb.joined(), "cursor -3,-5-13,11");

  // A fully transparent cursor crops to nothing: the cursor is removed.
  Bytes empty;
  empty.u16(0xFF11)
      .u16(0)
      .u16(0)
      .u16(8)
      .u16(1)
      .u32(0)
      .u32(0)
      .u32(0)
      .u32(0)
      .u32(0)
      .u32(0)
      .u32(0)
      .u32(0)
      .u8(0);
  f.serve(empty.framed());
  EXPECT_TRUE(f.cb.has("cursor none")) << f.cb.joined();
}

// A 4x2 cursor with its hot spot at 1,1: distinct pixels and a mask that
// leaves every pixel opaque, so that bytes read from the wrong place show.
Bytes maskCursorBody() {
  Bytes b =
      pixels({0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112, 0x131415, 0x161718});
  // One mask byte covers a row of four pixels: the high four bits are the pixels and the low four
  // are padding.
  return b.u8(0xF0).u8(0xF0);
}

TEST(Rectangles, MaskCursorSplitAtEveryByteIsFollowedByTheNextMessages) {
  struct Case {
    const char* version;
    Bytes stream;
  };
  Bytes v3;
  v3.u8(0).u8(0).u16(2).u16(1).u16(1).u16(4).u16(2).s32(-239).raw(maskCursorBody().data());
  v3.u16(0).u16(0).u16(1).u16(1).s32(0).raw(pixels({0x424242}).data());
  // The closing bell shows that the stream is still aligned, since a byte too many or too few
  // before it would be read as another message.
  v3.u8(2);
  Bytes v4 = Bytes().u16(0xFF11).u16(1).u16(1).u16(4).u16(2).raw(maskCursorBody().data()).framed();
  v4.raw(Bytes().u16(0x8000).u16(0).u16(0).u16(1).u16(1).raw(pixels({0x424242}).data()).framed());
  v4.raw(Bytes().u16(2).framed());
  const Case cases[] = {{"RFB 003.008\n", v3}, {"RFB 004.001\n", v4}};
  for (const Case& c : cases) {
    const std::vector<uint8_t>& all = c.stream.data();
    // Runs from 1 to size less 1, so neither part is empty, with a new connection for each split.
    for (size_t split = 1; split < all.size(); split++) {
      SCOPED_TRACE(std::string(c.version, 11) + " split at " + std::to_string(split));
      Connected f(c.version);
      std::string error = f.failure(std::vector<uint8_t>(all.begin(), all.begin() + split));
      error += f.failure(std::vector<uint8_t>(all.begin() + split, all.end()));
      EXPECT_EQ(error, "");
      EXPECT_TRUE(f.cb.has("cursor -1,-1-3,1")) << f.cb.joined();
      EXPECT_TRUE(f.cb.has("end 0,0-1,1 0")) << f.cb.joined();
      EXPECT_EQ(f.cb.events.back(), "bell");
      EXPECT_EQ(f.pixel(0, 0), 0x424242u);
      EXPECT_TRUE(f.cb.lastCursor);
      // EXPECT_TRUE does not stop the test, so a missing cursor has to be skipped before it is
      // dereferenced.
      if (!f.cb.lastCursor) continue;
      const rfb::ManagedPixelBuffer& image = f.cb.lastCursor->image();
      // Image coordinates count from the hot spot, so the first pixel is at -1,-1 and the eighth
      // at 2,0.
      EXPECT_EQ(image.getPixel(rfb::Point(-1, -1)), 0x010203u);
      EXPECT_EQ(image.getPixel(rfb::Point(2, 0)), 0x161718u);
    }
  }
}

TEST(Rectangles, CursorWithAlphaThroughItsInnerEncoding) {
  Connected f("RFB 003.008\n");
  Bytes msg;
  // The second s32 is the inner encoding, 0 for raw, and the pixels follow it directly.
  msg.u8(0).u8(0).u16(1).u16(1).u16(0).u16(2).u16(1).s32(-314).s32(0);
  msg.u8(255).u8(0).u8(0).u8(255).u8(0).u8(0).u8(255).u8(255);
  f.serve(msg);
  EXPECT_TRUE(f.cb.has("cursor -1,0-1,1")) << f.cb.joined();
  ASSERT_TRUE(f.cb.lastCursor);
}

TEST(Rectangles, MissingRenderingHandlerIsAnErrorNotAnAbort) {
  Connected f("RFB 003.008\n");
  f.cb.renderingHandler = nullptr;
  std::string error =
      f.failure(Bytes().u8(0).u8(0).u16(1).u16(0).u16(0).u16(1).u16(1).s32(0).u32(0));
  EXPECT_EQ(error, "No rendering handler for the update");
}

}  // namespace

namespace {

TEST(Rectangles, OversizedCursorIsRefusedBeforeAllocation) {
  for (int32_t encoding : {-239, -314}) {
    Connected f("RFB 003.008\n");
    // No pixels follow the header, so the error must come from the size alone; a decoder that
    // waited for the data would return an empty string here. At four bytes a pixel it would be
    // 268,427,264 bytes.
    EXPECT_EQ(
        f.failure(Bytes().u8(0).u8(0).u16(1).u16(0).u16(0).u16(32767).u16(2048).s32(encoding)),
        "Protocol error: bad cursor size 32767x2048");
  }
}

}  // namespace
