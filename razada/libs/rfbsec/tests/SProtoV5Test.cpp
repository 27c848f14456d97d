/*
 * Feeds a server connection with hand-built client bytes and checks its state, close reason and
 * raw output, with no viewer running. The helpers build framed messages, cat joins them behind a
 * version line, and V5Server holds the configured suites and keys that decide how an offer is
 * answered. The version line has to come first, because it selects the protocol object that parses
 * all later bytes. Errors leave feed as exceptions, so tests that expect a refusal go through
 * feedAsOwner, which turns them into a close reason.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MemIo.h"
#include "ServerFixture.h"
#include "crypto/PskEntries.h"
#include "plat/Exception.h"
#include "rfb/CipherSuites.h"
#include "rfb/SConnection.h"
#include "rfb/SProtoV5.h"
#include "rfbsec/PskKeys.h"
#include "rfbsec/SCipherFactoryMgr.h"
#include "rfbsec/SCipherRA4.h"

namespace {

using rfbtest::Bytes;
using Vec = std::vector<uint8_t>;
namespace cs = rfb::cipherSuite;

// The lengths and contents differ, so a mix-up of the two keys gives another hint digest. Mind the
// argument order: writePskEntries takes the server key first, pskHintDigest the viewer key.
const Vec kViewerPsk(16, 0x11), kServerPsk(24, 0x22);

// A server connection at version 5 or 6 fed with scripted client bytes.
struct V5Server : rfbtest::ServerFixture {
  rfbsec::SCipherFactoryMgr mgr;
  rfbsec::SCipherPskOnlyFactory pskOnly{&mgr};

  V5Server() {
    // Static, so the registered addresses stay valid after this fixture is gone; each new V5Server
    // registers the same two objects again.
    static rfb::SProtoV5Factory v5;
    static rfb::SProtoV6NoRtpFactory v6;
    rfb::SConnection::registerProtoFactory(5, &v5);
    rfb::SConnection::registerProtoFactory(6, &v6);
    cb.cipherFactory = &mgr;
    // The order matters: offer() sends order flag 0, which leaves the choice to this list, so the
    // 128-bit suite wins when both are usable.
    mgr.configured = {cs::kRA4PskOnly_128, cs::kRA4PskOnly_256};
    io.setFlag(rfbsec::kRequiresPsk);
    plat::StringSet set;
    crypto::writePskEntries(set, crypto::Bytes(kServerPsk), crypto::Bytes(kViewerPsk),
                            crypto::Bytes());
    for (const plat::String& s : set) io.setFlag(s.c_str());
  }

  // The owner's part: an error closes the connection with it.
  void feedAsOwner(const Vec& bytes) {
    try {
      feed(bytes);
    } catch (const plat::Exception& e) {
      conn->closeWithError(e);
    }
  }
  // The cast is unchecked, so call this after a version 5 line has been fed.
  rfb::SProtoV5Up& proto() { return *static_cast<rfb::SProtoV5Up*>(conn->proto()); }
  // A missing message becomes an empty string, since std::string must not be built from a null
  // pointer.
  std::string closeText() { return conn->closeReason().msg() ? conn->closeReason().msg() : ""; }
};

// Message 21 from the viewer: random, suites, order flag and one PSK hint.
Vec offer(const qvutil::SecNums& suites, bool withHint) {
  Bytes b;
  b.u16(21);
  for (int i = 0; i < 32; i++) b.u8(uint32_t(i));
  b.u16(uint32_t(suites.size()));
  for (uint32_t s : suites) b.u16(s);
  b.u8(0);
  if (!withHint) {
    b.u16(0);
    return b.framed();
  }
  uint8_t digest[rfbsec::kPskHintLength];
  rfbsec::pskHintDigest(crypto::Bytes(kViewerPsk), crypto::Bytes(kServerPsk), digest);
  b.u16(2);
  // One hint: name, 32-byte digest, then a list of one suite it applies to. The literal 32 must
  // equal kPskHintLength.
  b.str8("pskhash-sha256").u16(32).raw(Vec(digest, digest + 32)).u16(1).u16(cs::kRA4PskOnly_128);
  // Its 3-byte body and two suites differ from the hint's 32 and one, so the server has to step
  // over it by the lengths it carries.
  b.str8("unknown-parameter").u16(3).u8(1).u8(2).u8(3).u16(2).u16(cs::kRA4PskOnly_128).u16(0x0202);
  return b.framed();
}

Vec sync(uint32_t id) { return Bytes().u16(20).u32(id).u8(0).framed(); }

Vec cat(std::initializer_list<Vec> parts) {
  Vec out;
  for (const Vec& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The server's message 21 among its output: the chosen suite.
uint32_t chosenSuite(const Vec& out) {
  // "RFB 005.000\n", then a frame header, the type and 32 random bytes.
  if (out.size() < 12 + 2 + 2 + 32 + 2) return 0;
  // m points at the message type, so the random fills m[2] to m[33] and the suite is m[34] and
  // m[35], the last two of the 50 bytes required above.
  const uint8_t* m = out.data() + 12 + 2;
  if (((m[0] << 8) | m[1]) != 21) return 0;
  return uint32_t((m[34] << 8) | m[35]);
}

TEST(SProtoV5Scripted, OfferWithParametersSplitAtEveryByteThenMoreMessages) {
  const Vec input =
      cat({Bytes().raw("RFB 005.000\n"), offer({cs::kRA4PskOnly_256, cs::kRA4PskOnly_128}, true),
           sync(7), sync(8)});
  // Both parts are non-empty at each split, and a fresh server takes each one, so no parser state
  // carries over.
  for (size_t split = 1; split < input.size(); split++) {
    SCOPED_TRACE("split at " + std::to_string(split));
    V5Server s;
    s.start();
    s.feed(Vec(input.begin(), input.begin() + long(split)));
    s.feed(Vec(input.begin() + long(split), input.end()));
    ASSERT_NE(s.conn->state(), rfb::SConnection::kClosing) << s.closeText();
    EXPECT_EQ(s.proto().secState(), rfb::SProtoV5Up::SecExchange);
    // The hint matched only 0x0402: 0x0403 had none, but keys alone serve it
    // too, and the server's order puts 0x0402 first.
    EXPECT_EQ(chosenSuite(s.output()), cs::kRA4PskOnly_128);
    // The syncs come behind the offer, so they are reported only if the parser consumed exactly
    // the offer's bytes.
    EXPECT_TRUE(s.cb.has("sync 00000007 0")) << s.cb.joined();
    EXPECT_TRUE(s.cb.has("sync 00000008 0")) << s.cb.joined();
  }
}

// The input is the whole client stream, version line included; text need only occur somewhere in
// the close message.
struct Refusal {
  const char* name;
  Vec input;
  const char* text;
};

TEST(SProtoV5Scripted, Refusals) {
  const Vec v5 = Bytes().raw("RFB 005.000\n");
  // The second-offer case starts with a valid offer, which moves the server on, so its error names
  // SecExchange where the early messages name SecInit.
  const Refusal cases[] = {
      {"empty suite list", cat({v5, offer({}, false)}), "no cipher suites offered"},
      {"exchange message before the offer", cat({v5, Bytes().u16(23).u8(0).framed()}),
       "invalid SecInit message type 23"},
      {"key message before the offer", cat({v5, Bytes().u16(22).u8(0).framed()}),
       "invalid SecInit message type 22"},
      {"normal message before the offer", cat({v5, Bytes().u16(4).u8(1).u16(0).u32(0x61).framed()}),
       "invalid SecInit message type 4"},
      {"minor version 1", Bytes().raw("RFB 005.001\n"), "bad protocol version"},
      {"second offer",
       cat({v5, offer({cs::kRA4PskOnly_128}, true), offer({cs::kRA4PskOnly_128}, true)}),
       "invalid SecExchange message type 21"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    V5Server s;
    s.start();
    s.feedAsOwner(c.input);
    EXPECT_EQ(s.conn->state(), rfb::SConnection::kClosing);
    EXPECT_NE(s.closeText().find(c.text), std::string::npos) << s.closeText();
  }
}

TEST(SProtoV5Scripted, NoMatchingSuiteIsToldToTheViewer) {
  V5Server s;
  s.start();
  s.output();
  s.feedAsOwner(cat({Bytes().raw("RFB 005.000\n"), offer({cs::kRA4_128}, false)}));
  EXPECT_STREQ(s.conn->closeReason().type(), "NoMatchingCipherSuites");
  // Message 19: text, the two flag bytes of code 13, the type.
  Vec expected = Bytes()
                     .u16(19)
                     .str8("No matching cipher suites")
                     .u8(1)
                     .u8(0)
                     .str8("NoMatchingCipherSuites")
                     .framed();
  Vec out = s.output();
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(Vec(out.end() - long(expected.size()), out.end()), expected);
}

TEST(SProtoV5Scripted, OfferedVersions) {
  {
    V5Server s;
    s.start();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.output().data()), 12), "RFB 005.000\n");
  }
  {
    // Nothing the server could offer: back to version 4.
    V5Server s;
    // Has to happen before start(), which sends the version line.
    s.mgr.configured.clear();
    s.start();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.output().data()), 12), "RFB 004.001\n");
  }
}

}  // namespace
