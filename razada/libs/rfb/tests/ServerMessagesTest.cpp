#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "plat/Utf8.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CExtensions.h"
#include "rfb/CMsgWriter.h"
#include "rfb/Extension.h"
#include "rfb/MsgTypes.h"

namespace {

using rfbtest::Bytes;
using rfbtest::ClientFixture;
using Vec = std::vector<uint8_t>;

struct Connected : ClientFixture {
  explicit Connected(const char* version = "RFB 003.008\n") {
    connect(version);
    cb.events.clear();
  }
};

TEST(ServerMessages, InitialisationReachesTheOwnerInOrder) {
  ClientFixture f;
  f.connect("RFB 004.001\n");
  EXPECT_EQ(f.cb.joined(), "version 4.1; authenticated; size 1024x768; name desk; initialised");
  EXPECT_EQ(f.conn->framebuffer(), rfb::Rect(0, 0, 1024, 768));
  EXPECT_STREQ(f.conn->desktopName(), "desk");
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kNormal);
}

TEST(ServerMessages, EmptyUpdateEndsOnTheNextCall) {
  Connected f;
  f.io.feed(Bytes().u8(0).u8(0).u16(0));
  EXPECT_TRUE(f.conn->processMsg());
  EXPECT_EQ(f.cb.joined(), "update start");
  EXPECT_TRUE(f.conn->processMsg());
  EXPECT_EQ(f.cb.joined(), "update start; update end");
  EXPECT_FALSE(f.conn->processMsg());
}

TEST(ServerMessages, BellAndColourMap) {
  Connected f;
  f.cb.colourMap.resize(256);
  f.serve(Bytes()
              .u8(2)
              .u8(1)
              .u8(0)
              .u16(250)
              .u16(6)
              .u16(0xFFFF)
              .u16(0x8080)
              .u16(0x00FF)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0)
              .u16(0));
  EXPECT_EQ(f.cb.joined(), "bell; colours 250 6");
  rfb::Rgb c;
  f.cb.colourMap.lookup(250, &c);
  EXPECT_EQ(c, (rfb::Rgb{255, 128, 1}));
}

TEST(ServerMessages, ClipboardTextAndItsLimit) {
  Connected f;
  f.serve(Bytes().u8(3).u8(0).u8(0).u8(0).u32(5).raw("caf\xE9\x80"));
  EXPECT_EQ(f.cb.lastCutText, "caf\xC3\xA9\xE2\x82\xAC");

  // Over MaxCutText the text is passed over and an empty one reported.
  Connected g;
  std::string big(300000, 'x');
  g.io.feed(Bytes().u8(3).u8(0).u8(0).u8(0).u32(300000));
  g.pump();
  g.io.feed(big.substr(0, 100000));
  g.pump();
  EXPECT_TRUE(g.cb.events.empty());
  g.serve(Bytes().raw(big.substr(100000)).u8(2));
  EXPECT_EQ(g.cb.joined(), "cuttext 0; bell");

  // A text in pieces is collected, not parsed twice.
  Connected h;
  h.io.feed(Bytes().u8(3).u8(0).u8(0).u8(0).u32(6).raw("abc"));
  h.pump();
  h.serve(Bytes().raw("def"));
  EXPECT_EQ(h.cb.lastCutText, "abcdef");
  EXPECT_EQ(h.cb.joined(), "cuttext 6");
}

TEST(ServerMessages, DesktopSizeAndCopyRectHeader) {
  Connected f;
  f.serve(Bytes().u8(0).u8(0).u16(1).u16(0).u16(0).u16(800).u16(600).s32(-223));
  EXPECT_EQ(f.conn->framebuffer(), rfb::Rect(0, 0, 800, 600));
  EXPECT_EQ(f.cb.joined(), "update start; size 800x600; update end");
}

TEST(ServerMessages, Version4ExtensionMessages) {
  Connected f("RFB 004.001\n");
  f.serve(Bytes().u16(18).str8("DesktopName").str8("desk").framed());
  f.serve(Bytes().u16(18).str8("EncodingList").u32(2).s32(16).s32(-239).framed());
  f.serve(Bytes().u16(18).str8("LogonDesktop").u8(2).framed());
  f.serve(Bytes().u16(18).str8("UserAgent").str8("server/1").framed());
  // Nobody here knows "Mystery": its data is skipped and reading goes on.
  f.serve(Bytes().u16(18).str8("Mystery").u32(1).u32(2).framed());
  f.serve(Bytes().u16(17).str8("Mystery").u8(1).framed());
  f.serve(Bytes().u16(2).framed());
  EXPECT_EQ(f.cb.joined(), "name desk; logon 1; bell");
  EXPECT_EQ(f.conn->peerEncodings(), (std::vector<int32_t>{16, -239}));
  EXPECT_STREQ(f.conn->peerUserAgent(), "server/1");
  EXPECT_TRUE(f.conn->logonDesktop());
  EXPECT_TRUE(f.conn->peerHasExtension("Mystery"));

  f.serve(Bytes().u16(18).str8("EncodingList").u32(0).framed());
  EXPECT_TRUE(f.conn->peerEncodings().empty());
  f.serve(Bytes().u16(18).str8("EncodingList").u32(255).raw(Vec(255 * 4, 0)).framed());
  EXPECT_EQ(f.conn->peerEncodings().size(), 255u);
}

TEST(ServerMessages, SplitFramesAndUpdateMarkers) {
  Connected f("RFB 004.001\n");
  Bytes msg = Bytes().u16(4).framed();
  msg.raw(Bytes().u16(5).framed());
  const Vec& all = msg.data();
  for (uint8_t b : all) f.serve(Vec{b});
  EXPECT_EQ(f.cb.joined(), "update start; update end");
}

TEST(ServerMessages, CloseReasonCodes) {
  struct Case {
    Bytes msg;
    uint32_t reason;
    const char* type;
  };
  const Case cases[] = {
      {Bytes().u16(19).str8("bye").u8(1), 19, ""},
      {Bytes().u16(19).str8("bye").u8(0).u8(1).str8("Shutdown"), 18, "Shutdown"},
      {Bytes().u16(19).str8("bye").u8(0), 16, ""},
  };
  for (const Case& c : cases) {
    Connected f("RFB 004.001\n");
    f.serve(c.msg.framed());
    EXPECT_EQ(f.conn->state(), rfb::CConnection::kClosed);
    EXPECT_EQ(f.conn->closeReason().reason(), c.reason);
    EXPECT_STREQ(f.conn->closeReason().type(), c.type);
    EXPECT_STREQ(f.conn->closeReason().msg(), "bye");
    EXPECT_EQ(f.cb.events.size(), 1u);
  }
}

TEST(ServerMessages, ClosingWithBitTwoTellsThePeer) {
  Connected f("RFB 004.001\n");
  f.conn->close(rfb::ConnClose("done", "UserClosed", 4 | 1));
  EXPECT_EQ(f.output(),
            Bytes().u16(19).str8("done").u8(1).u8(0).str8("UserClosed").framed().data());
  f.conn->close(rfb::ConnClose("again", "UserClosed", 4));
  EXPECT_TRUE(f.output().empty());
  EXPECT_STREQ(f.conn->closeReason().msg(), "done");

  Connected g("RFB 004.001\n");
  g.conn->close(rfb::ConnClose("quiet", "Err", 3));
  EXPECT_TRUE(g.output().empty());
}

TEST(ServerMessages, SyncRequestIsAnsweredAndRepliesReachExtensions) {
  struct Counter : rfb::CExtension {
    const char* name() const override { return "Counter"; }
    bool processMsg(rdr::InStream&, rfb::Connection&) override { return true; }
    void syncReceived(rfb::Connection&, uint32_t id) override { ids.push_back(id); }
    std::vector<uint32_t> ids;
  } counter;
  Connected f("RFB 004.001\n");
  f.conn->enableExtension(&counter, true);
  f.output();
  f.serve(Bytes().u16(20).u32(0x1234).u8(0).framed());
  EXPECT_EQ(f.output(), Bytes().u16(20).u32(0x1234).u8(1).framed().data());
  EXPECT_TRUE(counter.ids.empty());
  f.serve(Bytes().u16(20).u32(0x5678).u8(1).framed());
  EXPECT_EQ(counter.ids, (std::vector<uint32_t>{0x5678}));
  EXPECT_EQ(f.cb.joined(), "sync 00001234 0; sync 00005678 1");
  f.conn->enableExtension(&counter, false);
}

TEST(Extensions, EnablingTwiceAndPhases) {
  struct Slow : rfb::CExtension {
    const char* name() const override { return "Slow"; }
    bool processMsg(rdr::InStream&, rfb::Connection&) override { return true; }
    void start(rfb::Connection&, bool) override { started++; }
    int started = 0;
  } slow;
  ClientFixture f;
  f.start();
  f.conn->enableExtension(&slow, true);
  f.conn->enableExtension(&slow, true);
  f.serve(Bytes().raw("RFB 004.001\n"));
  f.output();
  f.serve(Bytes().u8(1).u8(1).u32(0));
  // The slow extension holds the enable messages and ClientInit back.
  EXPECT_EQ(slow.started, 1);
  EXPECT_EQ(f.conn->extensionPhase(), 1);
  Vec out = f.output();
  Bytes sent;
  sent.u8(1).raw(Bytes().u16(18).str8("UserAgent").str8(rfb::userAgent()).framed());
  EXPECT_EQ(out, sent.data());
  f.conn->extensionReady(&slow);
  EXPECT_EQ(f.conn->extensionPhase(), 2);
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kInit);
  Vec after = f.output();
  EXPECT_FALSE(after.empty());
  f.conn->enableExtension(&slow, false);
  f.conn->enableExtension(&slow, false);
}

// Keep-alive.

TEST(KeepAlive, IntervalRules) {
  struct Case {
    const char* version;
    int32_t interval;
    bool needsKeepAlive;
    bool running;
    int32_t ms;
  };
  const Case cases[] = {
      {"RFB 004.001\n", 30, false, true, 30000},
      {"RFB 004.001\n", 600, true, true, 60000},
      {"RFB 004.001\n", 0, true, true, 60000},
      {"RFB 004.001\n", 30, true, true, 30000},
      {"RFB 004.001\n", 0, false, false, 0},
      {"RFB 004.001\n", 3000000, false, true, 2147483647},
      {"RFB 003.008\n", 30, false, false, 0},
  };
  for (const Case& c : cases) {
    ClientFixture f;
    if (c.needsKeepAlive) f.io.setFlag("requiresKeepAlive");
    f.connect(c.version);
    f.conn->setKeepAliveInterval(c.interval);
    EXPECT_EQ(f.conn->keepAliveRunning(), c.running) << c.interval;
    if (c.running) {
      EXPECT_EQ(f.conn->keepAliveTimerMs(), c.ms) << c.interval;
    }
  }
}

TEST(KeepAlive, SyncIsSentAndAMissingReplyCloses) {
  Connected f("RFB 004.001\n");
  f.conn->setKeepAliveResponseTimeout(5);
  f.conn->setKeepAliveInterval(10);
  f.advanceMs(9999);
  EXPECT_TRUE(f.output().empty());
  f.advanceMs(1);
  EXPECT_EQ(f.output(), Bytes().u16(20).u32(rfb::syncIdKeepAlive).u8(0).framed().data());
  EXPECT_TRUE(f.conn->responseTimerRunning());
  // The reply stops the response timer.
  f.serve(Bytes().u16(20).u32(rfb::syncIdKeepAlive).u8(1).framed());
  EXPECT_FALSE(f.conn->responseTimerRunning());
  f.advanceMs(10000);
  EXPECT_FALSE(f.output().empty());
  f.advanceMs(5000);
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kClosed);
  EXPECT_STREQ(f.conn->closeReason().type(), "NoKeepAliveResponse");
  EXPECT_STREQ(f.conn->closeReason().msg(),
               "Timed out waiting for response to \"keep alive\" message");
  EXPECT_EQ(f.conn->closeReason().reason(), 3u);
}

// A time-out longer than the interval: the next sync must not push the
// deadline of the unanswered one on.
TEST(KeepAlive, TimeOutLongerThanTheIntervalStillCloses) {
  Connected f("RFB 004.001\n");
  f.conn->setKeepAliveResponseTimeout(2);
  f.conn->setKeepAliveInterval(1);
  for (int i = 0; i < 3; i++) f.advanceMs(1000);
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kClosed);
  EXPECT_STREQ(f.conn->closeReason().type(), "NoKeepAliveResponse");
}

TEST(KeepAlive, NothingIsSentBeforeTheNormalPhase) {
  ClientFixture f;
  f.start();
  f.serve(Bytes().raw("RFB 004.001\n"));
  f.output();
  f.conn->setKeepAliveInterval(1);
  f.advanceMs(1000);
  EXPECT_TRUE(f.output().empty());
  EXPECT_TRUE(f.conn->keepAliveRunning());
}

// Wire strings and the state record.

TEST(WireStrings, LatinBelowVersion41WhenUtf8IsOff) {
  Connected f("RFB 003.008\n");
  rfb::Connection::utf8WireAlwaysParam().setParam("0", plat::kPriorityPreference);
  rdr::MemOutStream out;
  f.conn->writeString(out, "caf\xC3\xA9 \xE2\x82\xAC\xE4\xB8\xAD");
  rfb::Connection::utf8WireAlwaysParam().unset(plat::kPriorityPreference);
  EXPECT_EQ(Vec(out.data(), out.data() + out.length()),
            (Vec{7, 0x63, 0x61, 0x66, 0xE9, 0x20, 0x80, '?'}));
  rfb::Connection::utf8WireAlwaysParam().setParam("0", plat::kPriorityPreference);
  rdr::MemInStream in(out.data(), out.length());
  plat::String back = f.conn->readString(in);
  rfb::Connection::utf8WireAlwaysParam().unset(plat::kPriorityPreference);
  EXPECT_STREQ(back.c_str(), "caf\xC3\xA9 \xE2\x82\xAC?");
}

TEST(WireStrings, LongStringsAreCutAndBadUtf8Repaired) {
  Connected f("RFB 004.001\n");
  rdr::MemOutStream out;
  f.conn->writeString(out, std::string(300, 'a').c_str());
  EXPECT_EQ(out.length(), 256);
  // A three-byte character is kept only when it ends by byte 255.
  struct Cut {
    size_t lead, sent;
  };
  for (Cut c : {Cut{252, 255}, Cut{253, 253}, Cut{254, 254}}) {
    size_t lead = c.lead;
    rdr::MemOutStream cut;
    std::string text = std::string(lead, 'a') + "\xE2\x82\xAC" + "tail";
    f.conn->writeString(cut, text.c_str());
    const uint8_t* p = static_cast<const uint8_t*>(cut.data());
    size_t n = p[0];
    EXPECT_EQ(n, c.sent);
    EXPECT_TRUE(plat::isValidUtf8(reinterpret_cast<const char*>(p + 1),
                                  reinterpret_cast<const char*>(p + 1 + n)));
  }
  const uint8_t bad[] = {3, 'a', 0xFF, 'b'};
  rdr::MemInStream in(bad, sizeof bad);
  plat::String text = f.conn->readString(in);
  EXPECT_TRUE(plat::isValidUtf8(text.c_str()));
}

TEST(WireStrings, EmptyLongStringReadsAsEmpty) {
  Connected f("RFB 004.001\n");
  const uint8_t empty[] = {0, 0, 0, 0, 0xAB};
  rdr::MemInStream in(empty, sizeof empty);
  EXPECT_STREQ(f.conn->readString32(in, 100).c_str(), "");
  EXPECT_EQ(in.readU8(), 0xAB) << "nothing more is taken";
}

TEST(StateRecord, WrittenAndReadBack) {
  Connected f("RFB 004.001\n");
  f.serve(Bytes().u16(18).str8("EncodingList").u32(2).s32(-239).s32(70000).framed());
  f.serve(Bytes().u16(17).str8("Chat").u8(1).framed());
  rdr::MemOutStream out;
  f.conn->writeState(out);
  rfbtest::RecordingCallback cb;
  rfb::CConnection copy(&cb);
  rdr::MemInStream in(out.data(), out.length());
  copy.readState(in);
  EXPECT_EQ(copy.version(), rfb::Version(4, 1));
  EXPECT_EQ(copy.peerVersion(), rfb::Version(4, 1));
  EXPECT_EQ(copy.sentVersion(), rfb::Version(4, 1));
  EXPECT_EQ(copy.framebuffer(), rfb::Rect(0, 0, 1024, 768));
  EXPECT_STREQ(copy.desktopName(), "desk");
  EXPECT_EQ(copy.peerEncodings(), (std::vector<int32_t>{-239, 4464}));
  EXPECT_TRUE(copy.peerHasExtension("Chat"));
  EXPECT_TRUE(copy.pixelFormat().equal(f.conn->pixelFormat()));
  EXPECT_EQ(copy.extensionPhase(), 2);
  EXPECT_TRUE(copy.useCopyRect);
}

}  // namespace

namespace {

// An error while the extension phase completes inside message processing
// reaches the caller of processMsg, which closes the connection with it; it
// is not dropped, leaving the connection waiting for nothing.
TEST(Extensions, FailureInsideProcessingReachesTheCaller) {
  struct Failing : rfb::CExtension {
    const char* name() const override { return "Failing"; }
    bool processMsg(rdr::InStream&, rfb::Connection&) override { return true; }
    void enabled(rfb::Connection&, bool on) override {
      if (on) throw plat::Exception("enable failed");
    }
  } failing;
  ClientFixture f;
  f.start();
  f.conn->enableExtension(&failing, true);
  f.serve(Bytes().raw("RFB 004.001\n"));
  f.io.feed(Bytes().u8(1).u8(1).u32(0));
  try {
    f.pump();
    FAIL() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "enable failed");
  }
  f.conn->closeWithError(plat::Exception("enable failed"));
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kClosed);
  f.conn->enableExtension(&failing, false);
}

}  // namespace
