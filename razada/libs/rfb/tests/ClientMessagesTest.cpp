#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "rfb/CExtensions.h"
#include "rfb/CMsgWriter.h"
#include "rfb/MsgTypes.h"
#include "rfb/PixelFormat.h"

namespace {

using rfbtest::Bytes;
using rfbtest::ClientFixture;
using Vec = std::vector<uint8_t>;

struct Connected : ClientFixture {
  explicit Connected(const char* version) { connect(version); }
  rfb::CMsgWriter& w() { return *conn->writer(); }
};

TEST(ClientMessages, KeyEventInEachFraming) {
  Connected v3("RFB 003.008\n");
  v3.w().keyEvent(0xFF0D, true);
  EXPECT_EQ(v3.output(), (Vec{0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x0D}));

  Connected v4("RFB 004.001\n");
  v4.w().keyEvent(0xFF0D, true);
  EXPECT_EQ(v4.output(), (Vec{0x80, 0x09, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x0D}));
}

TEST(ClientMessages, AbsolutePointerIsClampedIntoTheDesktop) {
  Connected f("RFB 003.008\n");
  f.w().pointerEvent(rfb::Point(-5, 2000), 1, false);
  EXPECT_EQ(f.output(), (Vec{0x05, 0x01, 0x00, 0x00, 0x02, 0xFF}));
  f.w().pointerEvent(rfb::Point(5000, 7), 0, false);
  EXPECT_EQ(f.output(), (Vec{0x05, 0x00, 0x03, 0xFF, 0x00, 0x07}));
}

TEST(ClientMessages, RelativePointerTravelsAsAnExtensionMessage) {
  Connected v4("RFB 004.001\n");
  v4.w().pointerEvent(rfb::Point(-3, 4), 2, true);
  EXPECT_EQ(v4.output(), Bytes().u16(18).str8("RelPtr").u8(2).u16(0xFFFD).u16(4).framed().data());

  // Version 3 has nowhere to send it.
  Connected v3("RFB 003.008\n");
  v3.w().pointerEvent(rfb::Point(-3, 4), 2, true);
  EXPECT_TRUE(v3.output().empty());
  v3.w().keyEvent(1, false);
  EXPECT_EQ(v3.output().size(), 8u);
}

TEST(ClientMessages, SetEncodingsAndPixelFormat) {
  Connected f("RFB 004.000\n");
  const int32_t encs[] = {16, 1, -239};
  f.w().writeSetEncodings(3, encs);
  EXPECT_EQ(f.output(),
            Bytes().u16(2).u8(0).u16(3).s32(16).s32(1).s32(-239).framed().data());
  f.w().writeSetPixelFormat(rfb::PixelFormat::rgb565());
  Vec out = f.output();
  ASSERT_EQ(out.size(), 2u + 2u + 3u + 16u);
  EXPECT_EQ(out[3], 0);  // type 0
  EXPECT_EQ(out[7], 16);  // bits per pixel
}

TEST(ClientMessages, UpdateRequestForms) {
  Connected v3("RFB 003.008\n");
  v3.w().writeFramebufferUpdateRequest(rfb::Rect(1, 2, 11, 22), true, false);
  EXPECT_EQ(v3.output(), (Vec{3, 1, 0, 1, 0, 2, 0, 10, 0, 20}));
  v3.w().writeFramebufferUpdateRequest(rfb::Rect(1, 2, 11, 22), true, true);
  EXPECT_TRUE(v3.output().empty());
  v3.conn->getProto();

  Connected v4("RFB 004.001\n");
  v4.w().writeFramebufferUpdateRequest(rfb::Rect(0, 0, 1024, 768), false, true);
  EXPECT_EQ(v4.output(), Bytes().u16(3).u16(0).u16(0).u16(1024).u16(768).u8(0).u8(1).framed().data());
}

TEST(ClientMessages, ClipboardFollowsTheWireCharacterSet) {
  // Below 4.1 the clipboard is Latin-1 by default.
  Connected v3("RFB 003.008\n");
  v3.w().clientCutText(5, "caf\xC3\xA9");
  EXPECT_EQ(v3.output(), (Vec{6, 0, 0, 0, 0, 0, 0, 4, 'c', 'a', 'f', 0xE9}));

  Connected v41("RFB 004.001\n");
  v41.w().clientCutText(5, "caf\xC3\xA9");
  EXPECT_EQ(v41.output(), Bytes().u16(6).u8(0).u8(0).u8(0).u32(5).raw("caf\xC3\xA9").framed().data());

  // Apple Remote Desktop never gets the clipboard.
  Connected ard("RFB 003.889\n");
  ard.w().clientCutText(3, "abc");
  EXPECT_TRUE(ard.output().empty());
}

TEST(ClientMessages, SharedSyncAndCloseReason) {
  Connected f("RFB 004.001\n");
  f.w().writeSync(rfb::syncIdKeepAlive, false);
  EXPECT_EQ(f.output(), (Vec{0x80, 0x07, 0x00, 0x14, 0xCE, 0xEB, 0xA1, 0x17, 0x00}));
  f.w().writeCloseReason(rfb::ConnClose("gone", "Bye", 4 | 2 | 1));
  EXPECT_EQ(f.output(), Bytes().u16(19).str8("gone").u8(1).u8(1).str8("Bye").framed().data());
  EXPECT_EQ(f.w().maxExtensionMsgLength("RelPtr") + 9, f.w().outStream()->space());

  Connected v3("RFB 003.008\n");
  v3.w().writeSync(1, false);
  v3.w().writeCloseReason(rfb::ConnClose("gone", "Bye", 7));
  v3.w().writeExtensionEnable("X", true);
  EXPECT_EQ(v3.w().maxExtensionMsgLength("RelPtr"), 0);
  EXPECT_TRUE(v3.output().empty());
}

TEST(ClientMessages, Version4HandshakeOrderAfterAuthentication) {
  ClientFixture f;
  f.cb.shared = false;
  f.start();
  f.serve(Bytes().raw("RFB 004.001\n"));
  EXPECT_EQ(f.output(), Bytes().raw("RFB 004.001\n").data());
  f.serve(Bytes().u8(1).u8(1).u32(0));
  Bytes expected;
  expected.u8(1);
  expected.raw(Bytes().u16(18).str8("UserAgent").str8(rfb::userAgent()).framed());
  for (const char* name : {"DesktopName", "EncodingList", "UserAgent", "LogonDesktop"})
    expected.raw(Bytes().u16(17).str8(name).u8(1).framed());
  expected.raw(Bytes().u16(16).u8(0).framed());
  EXPECT_EQ(f.output(), expected.data());
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kInit);
}

TEST(ClientMessages, Version3ClientInitIsOneByte) {
  ClientFixture f;
  f.cb.shared = false;
  f.start();
  f.serve(Bytes().raw("RFB 003.003\n"));
  f.output();
  f.serve(Bytes().u32(1));
  EXPECT_EQ(f.output(), (Vec{0}));
}

TEST(ClientMessages, PseudoEncodingsFollowVersionAndFlags) {
  struct Case {
    const char* version;
    std::vector<int32_t> expect;
  };
  const Case cases[] = {
      {"RFB 003.008\n", {1, -314, -239, -223}},
      {"RFB 004.000\n", {1, -314, -311, -239, -223}},
  };
  for (const Case& c : cases) {
    Connected f(c.version);
    f.conn->useLocalCursor = true;
    std::vector<int32_t> list;
    f.conn->appendPseudoEncodings(list);
    EXPECT_EQ(list, c.expect) << c.version;
  }
  Connected f("RFB 003.008\n");
  f.conn->useCopyRect = false;
  f.conn->useDesktopSize = false;
  std::vector<int32_t> list;
  f.conn->appendPseudoEncodings(list);
  EXPECT_TRUE(list.empty());
}

}  // namespace
