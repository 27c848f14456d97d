#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemIo.h"
#include "ServerFixture.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "qvauth/AuthExceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/Encodings.h"
#include "rfb/Extension.h"
#include "rfb/PixelFormat.h"
#include "rfb/Region.h"
#include "rfb/SConnection.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProtoV4Down.h"

namespace {

using rfb::SConnection;
using rfbtest::Bytes;
using rfbtest::ServerFixture;

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Sets a parameter for one test.
class ParamScope {
 public:
  ParamScope(plat::StringParameter& p, const char* value) : p_(p) {
    p_.setParam(value, plat::kPriorityPreference);
  }
  ~ParamScope() { p_.unset(plat::kPriorityPreference); }

 private:
  plat::StringParameter& p_;
};

// Runs the connection as its owner does: an error closes it.
void pumpAsOwner(ServerFixture& f) {
  try {
    f.pump();
  } catch (const plat::Exception& e) {
    f.conn->closeWithError(e);
  }
}

std::string errorOf(ServerFixture& f, const std::vector<uint8_t>& bytes) {
  f.io.feed(bytes);
  try {
    f.pump();
  } catch (const plat::Exception& e) {
    std::string msg = e.msg();
    const std::string prefix = "Protocol error: ";
    return msg.compare(0, prefix.size(), prefix) == 0 ? msg.substr(prefix.size()) : msg;
  }
  return "";
}

std::vector<uint8_t> serverInitV3() {
  Bytes b;
  b.u16(64).u16(48).pixelFormat32().str32("desk");
  return b.data();
}

std::vector<uint8_t> serverInitV4() {
  Bytes b;
  b.u16(16).u16(64).u16(48).pixelFormat32().str8("desk");
  return b.framed().data();
}

struct VersionCase {
  const char* param;
  const char* clientLine;
  const char* sent;
  rfb::Version agreed;
  bool adjusted;
  const char* error;
};

TEST(SConnectionVersion, AgreedVersionsAndRefusals) {
  const VersionCase cases[] = {
      {"", "RFB 003.003\n", "RFB 004.001\n", {3, 3}, false, ""},
      {"", "RFB 003.007\n", "RFB 004.001\n", {3, 7}, false, ""},
      {"", "RFB 003.008\n", "RFB 004.001\n", {3, 8}, false, ""},
      {"", "RFB 004.001\n", "RFB 004.001\n", {4, 1}, false, ""},
      {"", "RFB 004.000\n", "RFB 004.001\n", {4, 0}, false, ""},
      {"", "RFB 003.005\n", "RFB 004.001\n", {3, 3}, true, ""},
      {"", "RFB 003.889\n", "RFB 004.001\n", {3, 8}, true, ""},
      {"7.0", "RFB 004.001\n", "RFB 004.001\n", {4, 1}, false, ""},
      {"3.8", "RFB 003.008\n", "RFB 003.008\n", {3, 8}, false, ""},
      {"4.0", "RFB 004.000\n", "RFB 004.000\n", {4, 0}, false, ""},
      {"3.8", "RFB 004.001\n", "RFB 003.008\n", {}, false, "bad major version 4 requested"},
      {"", "RFB 004.002\n", "RFB 004.001\n", {}, false, "bad protocol version"},
      {"", "RFB 002.000\n", "RFB 004.001\n", {}, false, "bad protocol version 2.0"},
      {"",
       "RFB 003.00x\n",
       "RFB 004.001\n",
       {},
       false,
       "reading version failed: not an RFB client?"},
      {"",
       "RFX 003.008\n",
       "RFB 004.001\n",
       {},
       false,
       "reading version failed: not an RFB client?"},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(std::string(c.param) + " " + c.clientLine);
    ParamScope scope(SConnection::protocolVersionParam(), c.param);
    ServerFixture f;
    f.start();
    EXPECT_EQ(text(f.output()), c.sent);
    EXPECT_EQ(f.conn->state(), SConnection::kVersion);
    std::string error = errorOf(f, Bytes().raw(c.clientLine));
    EXPECT_EQ(error, c.error);
    if (c.error[0]) continue;
    EXPECT_EQ(f.conn->version(), c.agreed);
    EXPECT_EQ(f.conn->versionAdjusted(), c.adjusted);
    EXPECT_TRUE(f.cb.has(plat::ShortStr("version %d.%d", c.agreed.major, c.agreed.minor).c_str()))
        << f.cb.joined();
  }
}

TEST(SConnectionVersion, ShortLineIsWaitedFor) {
  ServerFixture f;
  f.start();
  f.feed(Bytes().raw("RFB 003."));
  EXPECT_EQ(f.conn->state(), SConnection::kVersion);
  f.feed(Bytes().raw("008\n"));
  EXPECT_EQ(f.conn->state(), SConnection::kSecurity);
  EXPECT_EQ(f.conn->version(), rfb::Version(3, 8));
}

struct HandshakeCase {
  const char* clientLine;
  std::vector<uint8_t> expected;  // after the version line
};

TEST(SConnectionHandshake, BytesOfEachVersionUpToServerInit) {
  auto join = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const HandshakeCase cases[] = {
      {"RFB 003.003\n", join({Bytes().u32(1), serverInitV3()})},
      {"RFB 003.007\n", join({Bytes().u8(1).u8(1), serverInitV3()})},
      {"RFB 003.008\n", join({Bytes().u8(1).u8(1).u32(0), serverInitV3()})},
      {"RFB 004.001\n", join({Bytes().u8(1).u8(1).u32(0), serverInitV4()})},
  };
  for (const HandshakeCase& c : cases) {
    SCOPED_TRACE(c.clientLine);
    ServerFixture f;
    f.start();
    f.output();
    f.feed(rfbtest::clientHandshake(c.clientLine));
    EXPECT_EQ(f.output(), c.expected);
    EXPECT_EQ(f.conn->state(), SConnection::kNormal);
    EXPECT_EQ(f.cb.joined(), std::string("version ") + c.clientLine[6] + "." + c.clientLine[10] +
                                 " | query | authenticated | clientInit shared");
    ASSERT_TRUE(f.conn->getSecurity());
    EXPECT_EQ(f.conn->getSecurity()->getNumber(), 1u);
  }
}

TEST(SConnectionHandshake, OnlyThePasswordTypeAt33IsChosen) {
  ServerFixture f;
  f.cb.secTypes.offer = {5, 2};
  f.start();
  f.output();
  f.feed(Bytes().raw("RFB 003.003\n"));
  // The type's own exchange (none here), then the security result.
  EXPECT_EQ(f.output(), Bytes().u32(2).u32(0).data());
  EXPECT_EQ(f.conn->getSecurity()->getNumber(), 2u);
}

TEST(SConnectionHandshake, QueryingWaitsForApproval) {
  for (const char* line : {"RFB 003.007\n", "RFB 003.008\n", "RFB 004.001\n"}) {
    SCOPED_TRACE(line);
    ServerFixture f;
    f.cb.queryAnswer = false;
    f.start();
    f.output();
    f.feed(Bytes().raw(line).u8(1));
    EXPECT_EQ(f.conn->state(), SConnection::kQuerying);
    std::vector<uint8_t> before = f.output();
    EXPECT_EQ(before, Bytes().u8(1).u8(1).data());
    f.conn->approveConnection();
    EXPECT_EQ(f.conn->state(), SConnection::kClientInit);
    EXPECT_EQ(f.output(), std::string(line) == "RFB 003.007\n" ? std::vector<uint8_t>()
                                                               : Bytes().u32(0).data());
    // Approving again does nothing.
    f.conn->approveConnection();
    EXPECT_EQ(f.output(), std::vector<uint8_t>());
  }
}

TEST(SConnectionHandshake, BytesWhileQuerying) {
  // Below 3.8 a ClientInit sent early waits for the approval.
  ServerFixture f;
  f.cb.queryAnswer = false;
  f.start();
  EXPECT_EQ(errorOf(f, Bytes().raw("RFB 003.007\n").u8(1).u8(0)), "");
  EXPECT_EQ(f.conn->state(), SConnection::kQuerying);
  f.conn->approveConnection();
  EXPECT_EQ(errorOf(f, {}), "");
  EXPECT_EQ(f.conn->state(), SConnection::kNormal);
  EXPECT_TRUE(f.cb.has("clientInit exclusive")) << f.cb.joined();

  ServerFixture g;
  g.cb.queryAnswer = false;
  g.start();
  EXPECT_EQ(errorOf(g, Bytes().raw("RFB 003.008\n").u8(1).u8(0)),
            "Bogus data from client while querying");
}

TEST(SConnectionHandshake, AccessRefusedWithoutARightfulSession) {
  ServerFixture f;
  f.cb.secTypes.grant = false;
  f.start();
  f.output();
  f.io.feed(Bytes().raw("RFB 003.008\n").u8(1));
  pumpAsOwner(f);
  EXPECT_EQ(f.conn->state(), SConnection::kClosing);
  EXPECT_STREQ(f.conn->closeReason().type(), "AuthDenied");
  EXPECT_EQ(f.output(), Bytes().u8(1).u8(1).u32(1).str32("Access is denied").data());
}

TEST(SConnectionHandshake, Version4RefusesNormalMessagesBeforeClientInit) {
  ServerFixture f;
  f.start();
  Bytes msg;
  msg.u16(2).u8(0).u16(0);
  EXPECT_EQ(errorOf(f, Bytes().raw("RFB 004.001\n").u8(1).raw(msg.framed().data())),
            "invalid init message type 2");
}

struct FailureCase {
  const char* name;
  const char* clientLine;  // empty: close before the version exchange
  std::vector<uint32_t> offer;
  bool failAfterDone;
  std::vector<uint8_t> expected;  // after the server's version line and type list
};

TEST(SConnectionClose, FailureFormsByVersionAndState) {
  const std::string noTypes =
      "Tolmar Server has no security types configured.  Please check Tolmar Server "
      "configuration and try again.";
  const FailureCase cases[] = {
      {"3.3 no usable type",
       "RFB 003.003\n",
       {5},
       false,
       Bytes().u32(0).str32("No configured security type is supported by 3.3 Tolmar Viewer")},
      {"3.7 nothing offered", "RFB 003.007\n", {}, false, Bytes().u8(0).str32(noTypes)},
      {"3.8 nothing offered", "RFB 003.008\n", {}, false, Bytes().u8(0).str32(noTypes)},
      {"4.1 nothing offered", "RFB 004.001\n", {}, false, Bytes().u8(0).str32(noTypes)},
      {"3.8 refused after the exchange",
       "RFB 003.008\n",
       {1},
       true,
       Bytes().u8(1).u8(1).u32(1).str32("wrong password")},
      {"3.7 refused after the exchange", "RFB 003.007\n", {1}, true, Bytes().u8(1).u8(1).u32(1)},
      {"3.8 type not offered", "RFB 003.008\n", {2}, false, Bytes().u8(1).u8(2)},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ServerFixture f;
    f.cb.secTypes.offer = c.offer;
    f.cb.secTypes.failAfterDone = c.failAfterDone;
    f.start();
    f.output();
    // The client picks type 1, or 1 where it was not offered.
    f.io.feed(Bytes().raw(c.clientLine).u8(1));
    pumpAsOwner(f);
    EXPECT_EQ(f.conn->state(), SConnection::kClosing);
    EXPECT_EQ(f.output(), c.expected);
    // A second close writes nothing.
    f.conn->close(rfb::ConnClose("again", "Test", 13));
    EXPECT_EQ(f.output(), std::vector<uint8_t>());
  }
}

TEST(SConnectionClose, BeforeTheVersionExchangeAndOtherCodes) {
  {
    ServerFixture f;
    f.conn = std::make_unique<SConnection>(&f.cb);
    f.conn->accept(&f.io);
    f.conn->close(rfb::ConnClose("too busy", "ConnFailed", 13));
    EXPECT_EQ(f.output(), Bytes().raw("RFB 003.003\n").u32(0).str32("too busy").data());
  }
  {
    // Without bit 8 the reason's text stays here.
    ServerFixture f;
    f.conn = std::make_unique<SConnection>(&f.cb);
    f.conn->accept(&f.io);
    f.conn->close(rfb::ConnClose("secret detail", "ConnFailed", 5));
    EXPECT_EQ(f.output(), std::vector<uint8_t>());
  }
  {
    // Bit 2: nothing in the security phase of versions 3 and 4.
    ServerFixture f;
    f.cb.secTypes.offer = {};
    f.start();
    f.output();
    EXPECT_FALSE(errorOf(f, Bytes().raw("RFB 003.008\n")).empty());
    f.conn->close(rfb::ConnClose("quiet", "Test", 15));
    EXPECT_EQ(f.output(), std::vector<uint8_t>());
  }
  {
    // In the normal phase of version 4 the reason is message 19.
    ServerFixture f;
    f.connect("RFB 004.001\n");
    f.conn->close(rfb::ConnClose("bye", "Test", 13));
    Bytes msg;
    msg.u16(19).str8("bye").u8(1).u8(0).str8("Test");
    EXPECT_EQ(f.output(), msg.framed().data());
  }
  {
    // Without a callback an error closes with code 3: nothing is written.
    ServerFixture f;
    f.connect("RFB 004.001\n");
    f.conn->closeWithError(plat::Exception("internal"));
    EXPECT_EQ(f.output(), std::vector<uint8_t>());
    EXPECT_EQ(f.conn->closeReason().reason(), 3u);
  }
}

// The messages of one client, with what the owner hears of them.
struct MessageScript {
  std::vector<uint8_t> bytes;
  std::vector<std::string> events;
};

MessageScript version3Script() {
  MessageScript s;
  Bytes b;
  b.u8(0).u8(0).u8(0).u8(0).pixelFormat32();
  b.u8(2).u8(0).u16(4).s32(16).s32(1).s32(-314).s32(-311);
  b.u8(3).u8(0).u16(1).u16(2).u16(30).u16(40);
  b.u8(4).u8(1).u16(0).u32(0xFF0D);
  b.u8(5).u8(3).u16(10).u16(20);
  b.u8(6).u8(0).u16(0).str32("hello");
  b.u8(3).u8(1).u16(0).u16(0).u16(64).u16(48);
  b.u8(4).u8(0).u16(0).u32(0xFF0D);
  s.bytes = b.data();
  s.events = {"pf 32/24",      "encodings 4",     "localCursor 1", "fbur 1,2-31,42 full",
              "key FF0D down", "pointer 10,20 3", "cuttext hello", "fbur 0,0-64,48 inc",
              "key FF0D up"};
  return s;
}

MessageScript version4Script() {
  MessageScript s;
  std::vector<uint8_t> all;
  auto add = [&](const Bytes& msg) {
    Bytes framed = msg.framed();
    all.insert(all.end(), framed.data().begin(), framed.data().end());
  };
  add(Bytes().u16(0).u8(0).u16(0).pixelFormat32());
  add(Bytes().u16(2).u8(0).u16(3).s32(22).s32(-314).s32(1).u8(1));
  add(Bytes().u16(3).u16(1).u16(2).u16(30).u16(40).u8(0).u8(1));
  // Bytes after the known fields are passed over.
  add(Bytes().u16(4).u8(1).u16(0).u32(0x61).u8(9).u8(9).u8(9));
  add(Bytes().u16(5).u8(1).u16(10).u16(20));
  add(Bytes().u16(17).str8("Foo").u8(1));
  add(Bytes().u16(18).str8("Foo").u8(7).u8(7));
  add(Bytes().u16(20).u32(0x12345678).u8(1));
  // A cut text in two frames.
  Bytes cut;
  cut.u16(6).u8(0).u16(0).str32("hello world");
  const std::vector<uint8_t>& body = cut.data();
  Bytes frames;
  frames.u16(5).raw(std::vector<uint8_t>(body.begin(), body.begin() + 5));
  frames.u16(0x8000 | uint32_t(body.size() - 5))
      .raw(std::vector<uint8_t>(body.begin() + 5, body.end()));
  all.insert(all.end(), frames.data().begin(), frames.data().end());
  add(Bytes().u16(3).u16(0).u16(0).u16(64).u16(48).u8(1).u8(0));
  // The client's close reason ends it all.
  add(Bytes().u16(19).str8("bye").u8(1).u8(0).str8("Closed"));
  s.bytes = all;
  s.events = {
      "pf 32/24",           "encodings 3",         "localCursor 1",   "fbur 1,2-31,42 full extra",
      "key 61 down",        "pointer 10,20 1",     "sync 12345678 1", "cuttext hello world",
      "fbur 0,0-64,48 inc", "closing [Closed] bye"};
  return s;
}

TEST(SConnectionMessages, EveryClientMessageSplitAtEveryByte) {
  struct Case {
    const char* line;
    MessageScript script;
  };
  const Case cases[] = {{"RFB 003.008\n", version3Script()},
                        {"RFB 003.003\n", version3Script()},
                        {"RFB 004.001\n", version4Script()}};
  for (const Case& c : cases) {
    const std::vector<uint8_t>& bytes = c.script.bytes;
    for (size_t split = 0; split < bytes.size(); split++) {
      SCOPED_TRACE(std::string(c.line) + " split at " + std::to_string(split));
      ServerFixture f;
      f.connect(c.line);
      ASSERT_EQ(f.conn->state(), SConnection::kNormal);
      size_t skip = f.cb.events.size();
      f.feed(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(split)));
      f.feed(std::vector<uint8_t>(bytes.begin() + long(split), bytes.end()));
      std::vector<std::string> got(f.cb.events.begin() + long(skip), f.cb.events.end());
      ASSERT_EQ(got, c.script.events) << f.cb.joined();
    }
  }
}

TEST(SConnectionMessages, ExtensionsSyncAndCloseReasonOfVersion4) {
  ServerFixture f;
  f.connect("RFB 004.001\n");
  // A sync that is not a reply is answered.
  f.feed(Bytes().u16(20).u32(7).u8(0).framed());
  Bytes reply;
  reply.u16(20).u32(7).u8(1);
  EXPECT_EQ(f.output(), reply.framed().data());
  EXPECT_TRUE(f.conn->peerHasExtension("Foo") == false);
  f.feed(Bytes().u16(17).str8("Foo").u8(1).framed());
  EXPECT_TRUE(f.conn->peerHasExtension("Foo"));
  // The client's close reason ends the connection.
  f.feed(Bytes().u16(19).str8("viewer closed").u8(1).u8(0).str8("Closed").framed());
  EXPECT_EQ(f.conn->state(), SConnection::kClosing);
  EXPECT_TRUE(f.cb.has("closing [Closed] viewer closed")) << f.cb.joined();
}

// Adds a security type to the server's offer.
class SecTypeExtension : public rfb::Extension {
 public:
  const char* name() const override { return "SecTypeExt"; }
  bool processMsg(rdr::InStream&, rfb::Connection&) override { return true; }
  uint32_t secType() const override { return 30; }
};

TEST(SConnectionHandshake, ExtensionsAddTheirSecurityTypes) {
  ServerFixture f;
  SecTypeExtension ext;
  f.conn = std::make_unique<SConnection>(&f.cb);
  f.conn->accept(&f.io);
  f.conn->enableExtension(&ext, true);
  f.conn->start();
  f.output();
  f.feed(Bytes().raw("RFB 003.008\n"));
  EXPECT_EQ(f.output(), Bytes().u8(2).u8(1).u8(30).data());
  f.conn->enableExtension(&ext, false);
}

TEST(SConnectionMessages, Version3RefusesFramedTypes) {
  ServerFixture f;
  f.connect("RFB 003.008\n");
  EXPECT_EQ(errorOf(f, Bytes().u8(20)), "invalid message type 20");
}

TEST(SConnectionMessages, LongEncodingListIsRefusedBeforeItIsRead) {
  ServerFixture f;
  f.connect("RFB 003.008\n");
  EXPECT_EQ(errorOf(f, Bytes().u8(2).u8(0).u16(60000)), "too many encodings: 60000");
}

TEST(SConnectionMessages, LongCutTextIsPassedOver) {
  ServerFixture f;
  f.connect("RFB 003.008\n");
  int32_t max = rfb::Proto::maxCutTextParam();
  Bytes b;
  b.u8(6).u8(0).u16(0).u32(uint32_t(max) + 1);
  std::vector<uint8_t> bytes = b.data();
  bytes.resize(bytes.size() + size_t(max) + 1, 'x');
  f.feed(bytes);
  f.feed(Bytes().u8(4).u8(1).u16(0).u32(0x62));
  EXPECT_TRUE(f.cb.has("cuttext ")) << f.cb.events.size();
  EXPECT_TRUE(f.cb.has("key 62 down"));
}

struct EncodingCase {
  const char* line;
  std::vector<int32_t> list;
  int32_t preferred;
  int32_t lossless;
  int32_t cursor;
  bool copyRect;
  bool localCursor;
};

TEST(SConnectionEncodings, ChoiceFromTheClientList) {
  const EncodingCase cases[] = {
      {"RFB 004.001\n", {16, 1, -314, -311}, 16, 16, -314, true, true},
      {"RFB 004.001\n", {-311, 16, -314}, 16, 16, -314, false, true},
      {"RFB 004.001\n", {-311}, 0, 0, -311, false, true},
      {"RFB 003.008\n", {-311, -239}, 0, 0, 0, false, true},
      {"RFB 003.008\n", {-311}, 0, 0, 0, false, false},
      {"RFB 004.001\n", {21, 16}, 21, 16, 0, false, false},
      {"RFB 004.001\n", {22, 0}, 22, 0, 0, false, false},
      // Raw is what remains when nothing else can be encoded here.
      {"RFB 003.008\n", {5, 7, 2}, 0, 0, 0, false, false},
      {"RFB 003.008\n", {0}, 0, 0, 0, false, false},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.line + std::to_string(c.list.size()));
    ServerFixture f;
    f.connect(c.line);
    Bytes b;
    bool v4 = c.line[6] == '4';
    if (v4)
      b.u16(2);
    else
      b.u8(2);
    b.u8(0).u16(uint32_t(c.list.size()));
    for (int32_t e : c.list) b.s32(e);
    f.feed(v4 ? b.framed().data() : b.data());
    EXPECT_EQ(f.conn->preferredEncoding(), c.preferred);
    EXPECT_EQ(f.conn->preferredLosslessEncoding(), c.lossless);
    EXPECT_EQ(f.conn->cursorEncoding(), c.cursor);
    EXPECT_EQ(f.conn->useCopyRect, c.copyRect);
    EXPECT_EQ(f.conn->useLocalCursor, c.localCursor);
  }
}

TEST(SConnectionEncodings, OwnerMayNameAnotherEncoding) {
  ServerFixture f;
  f.cb.serverPreferred = 0;
  f.connect("RFB 003.008\n");
  f.feed(Bytes().u8(2).u8(0).u16(1).s32(16));
  EXPECT_EQ(f.conn->preferredEncoding(), 0);
  EXPECT_EQ(f.conn->preferredLosslessEncoding(), 16);
}

TEST(SConnectionEncodings, FirstFullRequestAsksForTheColourMap) {
  ServerFixture f;
  f.connect("RFB 003.008\n");
  f.conn->setServerPixelFormat(rfb::PixelFormat(8, 8, false, false, 0, 0, 0, 0, 0, 0));
  f.feed(Bytes().u8(3).u8(1).u16(0).u16(0).u16(8).u16(8));
  EXPECT_FALSE(f.cb.has("colourMapNeeded"));
  f.feed(Bytes().u8(3).u8(0).u16(0).u16(0).u16(8).u16(8));
  f.feed(Bytes().u8(3).u8(0).u16(0).u16(0).u16(8).u16(8));
  int asked = 0;
  for (const std::string& e : f.cb.events) asked += e == "colourMapNeeded";
  EXPECT_EQ(asked, 1);
}

struct TileCase {
  const char* param;
  rfb::Rect rect;
  std::vector<rfb::Rect> tiles;
};

TEST(SMsgWriterV3, RectanglesAreCutToMaxRectV3) {
  const TileCase cases[] = {
      {"",
       rfb::Rect(0, 0, 2000, 100),
       {rfb::Rect(0, 0, 1920, 64), rfb::Rect(1920, 0, 2000, 64), rfb::Rect(0, 64, 1920, 100),
        rfb::Rect(1920, 64, 2000, 100)}},
      {"abc",
       rfb::Rect(0, 0, 2000, 100),
       {rfb::Rect(0, 0, 1920, 64), rfb::Rect(1920, 0, 2000, 64), rfb::Rect(0, 64, 1920, 100),
        rfb::Rect(1920, 64, 2000, 100)}},
      {"30,20", rfb::Rect(5, 5, 40, 25), {rfb::Rect(5, 5, 35, 25), rfb::Rect(35, 5, 40, 25)}},
  };
  for (const TileCase& c : cases) {
    SCOPED_TRACE(c.param);
    ParamScope scope(rfb::SMsgWriterV3::maxRectV3Param(), c.param);
    ServerFixture f;
    f.connect("RFB 003.008\n");
    auto* writer = dynamic_cast<rfb::SMsgWriterV3*>(f.conn->getMsgWriter());
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->tileRects(rfb::Region(c.rect)), c.tiles);
  }
}

TEST(SMsgWriterLayouts, Version4RectangleTypeAndServerMessages) {
  ServerFixture f;
  f.connect("RFB 004.001\n");
  rfb::SMsgWriter* w = f.conn->getMsgWriter();
  w->writeBell();
  w->writeServerCutText("hi", 2);
  f.conn->setDesktopNameField("other");
  w->writeSetDesktopName();
  w->startRect(rfb::Rect(1, 2, 4, 6), rfb::encodingZRLE, 1);
  w->endRect(1);
  std::vector<uint8_t> expected;
  for (const Bytes& m : {Bytes().u16(2), Bytes().u16(3).u8(0).u16(0).str32("hi"),
                         Bytes().u16(18).str8("DesktopName").str8("other"),
                         Bytes().u16(0x8010).u16(1).u16(2).u16(3).u16(4)}) {
    Bytes fr = m.framed();
    expected.insert(expected.end(), fr.data().begin(), fr.data().end());
  }
  EXPECT_EQ(f.output(), expected);
}

TEST(SMsgWriterLayouts, Version3DropsWhatItCannotCarry) {
  ServerFixture f;
  f.connect("RFB 003.008\n");
  rfb::SMsgWriter* w = f.conn->getMsgWriter();
  w->writeSetDesktopName();
  w->writeSync(1, false);
  w->writeExtensionEnable("Foo", true);
  w->writeCloseReason(rfb::ConnClose("x", "y", 13));
  EXPECT_EQ(w->maxExtensionMsgLength("Foo"), 0);
  w->writeBell();
  EXPECT_EQ(f.output(), Bytes().u8(2).data());
}

TEST(SMsgWriterLayouts, Version6CursorIsMessage26) {
  ServerFixture f;
  f.connect("RFB 004.001\n");
  f.conn->setVersion(rfb::Version(6, 0));
  rdr::MemOutStream out;
  {
    rfb::SMsgWriterV6 w(f.conn.get(), &out);
    auto cursor = std::make_unique<rfb::CursorWithAlpha>(rfb::PixelFormat::byteRGBA(),
                                                         rfb::Rect(-1, -2, 1, -1));
    cursor->image().fillRect(cursor->getRect(), 0xFF0000FFu);
    w.setCursor(plat::SharedPtr<rfb::Cursor>(cursor.release()));
    EXPECT_FALSE(w.needsUpdate());
  }
  Bytes msg;
  msg.u16(26).s32(-1).s32(-2).s32(1).s32(-1).u32(0);
  for (int i = 0; i < 2; i++) msg.u8(0xFF).u8(0).u8(0).u8(0xFF);
  EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.length()), msg.framed().data());
}

TEST(SMsgWriterDeath, Version6RefusesPixelMessages) {
  ServerFixture f;
  f.connect("RFB 004.001\n");
  f.conn->setVersion(rfb::Version(6, 0));
  rdr::MemOutStream out;
  rfb::SMsgWriterV6 w(f.conn.get(), &out);
  EXPECT_DEATH(w.writeServerInit(), "unsupported");
  EXPECT_DEATH(w.writeFramebufferUpdateStart(), "unsupported");
}

}  // namespace

namespace {

TEST(SConnectionSerialise, FieldsInOrder) {
  ServerFixture f;
  f.connect("RFB 004.001\n");
  f.feed(Bytes().u16(2).u8(0).u16(2).s32(16).s32(-314).framed());
  rdr::MemOutStream out;
  f.conn->serialise(out);
  Bytes want;
  want.u8(0).u8(1).u8(0);                    // CopyRect, local cursor, desktop size
  want.u8(4).u8(1).u8(4).u8(1).u8(4).u8(1);  // agreed, client's, sent
  want.s32(0).s32(0).s32(64).s32(48);        // framebuffer
  want.str8("desk").str8("");                // name, user agent
  want.u16(2).u16(16).u16(0xFEC6);           // the client's encodings
  want.u16(0);                               // its extensions
  want.pixelFormat32();
  want.u8(2);  // extensions initialised
  want.u32(SConnection::kNormal).u32(16).u32(16);
  want.u8(1).u8(1).u32(1);  // protocol object, security type 1
  EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.length()), want.data());
}

TEST(SConnectionSerialise, ASecurityPhaseStillRunningIsAnError) {
  ServerFixture f;
  f.start();
  f.feed(Bytes().raw("RFB 004.001\n").data());
  ASSERT_EQ(f.conn->state(), SConnection::kSecurity);
  rdr::MemOutStream out;
  EXPECT_THROW(f.conn->serialise(out), plat::Exception);
}

TEST(SConnectionSerialise, MalformedRecordsAreClearErrors) {
  ServerFixture f;
  f.connect("RFB 004.001\n");
  rdr::MemOutStream out;
  f.conn->serialise(out);
  std::vector<uint8_t> good(out.data(), out.data() + out.length());
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    const char* error;
  };
  const size_t state = good.size() - 6 - 12 + 3;  // low byte of the state
  const Case cases[] = {
      {"security phase", state, SConnection::kSecurity, "bad connection state 2"},
      {"unknown state", state, 9, "bad connection state 9"},
      {"version never sent", state, SConnection::kCreated, "bad connection state 0"},
      {"version 5", 3, 5, "bad protocol version"},
      {"version 3.1 as 4", 4, 7, "bad protocol version"},
      {"framebuffer upside down", 3 + 6 + 7, 0x80, "bad framebuffer in a serialised connection"},
      {"no security-type factory", good.size() - 1, 1, "SSecType could not be unserialized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    bad[c.offset] = c.value;
    ServerFixture g;
    if (std::string(c.name) == "no security-type factory") g.cb.factory = nullptr;
    g.conn = std::make_unique<SConnection>(&g.cb);
    g.conn->accept(&g.io);
    rdr::MemInStream in(bad.data(), int32_t(bad.size()));
    std::string error;
    try {
      g.conn->unserialise(in);
    } catch (const plat::Exception& e) {
      error = e.msg();
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // Cut short anywhere: an error, never a crash.
  for (size_t n = 0; n < good.size(); n++) {
    ServerFixture g;
    g.conn = std::make_unique<SConnection>(&g.cb);
    g.conn->accept(&g.io);
    rdr::MemInStream in(good.data(), int32_t(n));
    EXPECT_THROW(g.conn->unserialise(in), plat::Exception) << n;
  }
}

}  // namespace
