/*
 * Tests the viewer's pre-shared-key ciphers from the transport's properties to a finished key
 * exchange. The keys arrive as "myPsk=" and "peerPsk=" entries on the connection's transport; the
 * factories read them there to make a cipher or to put a hint in the offer. A server's view is
 * built from the same keys with the two names exchanged. The final test passes the exchange's
 * messages by hand between the viewer's cipher and a server-side exchange and compares the session
 * ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientFixture.h"
#include "MemIo.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CConnection.h"
#include "rfb/CProtoV4.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgWriter.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CCipherPsk.h"
#include "rfbsec/CipherRA4Psk.h"
#include "rfbsec/PskKeys.h"

namespace {

namespace cs = rfb::cipherSuite;
using Vec = std::vector<uint8_t>;

// Two lowercase digits a byte, high half first: 0x1f gives "1f".
std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Hex text of n consecutive byte values: range(16, 16) is "101112...1f", 32 digits for 16 bytes.
// The cast wraps values past 255 to 0.
std::string range(uint8_t first, size_t n) {
  Vec v;
  for (size_t i = 0; i < n; i++) v.push_back(uint8_t(first + i));
  return hex(v.data(), n);
}

// A viewer connection whose transport carries the given properties.
struct Conn {
  // Declared before the connection, so it is destroyed after the connection that was given its
  // address.
  rfbtest::MemIo io;
  rfb::CConnection conn{nullptr};
  explicit Conn(std::vector<std::string> props) {
    // The properties are set before accept, so the connection has its keys from the moment it has
    // a transport.
    for (const std::string& p : props) io.setFlag(p.c_str());
    conn.accept(&io);
  }
};

const std::string kMy = "myPsk=" + range(0, 16);
const std::string kPeer = "peerPsk=" + range(16, 16);
// 64 hex digits stand for the 32 bytes of a SHA-256 digest; no test here compares it with a real
// key.
const std::string kRsaHash = "peerRsaHash=" + std::string(64, 'a');

TEST(CCipherPsk, FactoriesRegisterTheirSuitesUntilDestroyed) {
  rfbsec::CCipherFactoryMgr mgr;
  {
    rfbsec::CCipherRA4PskFactory ra4(&mgr, nullptr, nullptr);
    rfbsec::CCipherRA4PskOnlyFactory only(&mgr, nullptr);
    for (uint32_t s : {cs::kRA4Psk_128, cs::kRA4Psk_256, cs::kRA4bPsk_256, cs::kRA4PskOnly_128,
                       cs::kRA4PskOnly_256, cs::kRA4bPskOnly_256})
      EXPECT_TRUE(mgr.isRegistered(s)) << s;
    // The plain RA4 suite is left to its own factory, so a manager with just the PSK families does
    // not know it.
    EXPECT_FALSE(mgr.isRegistered(cs::kRA4_128));
  }
  for (uint32_t s : {cs::kRA4Psk_128, cs::kRA4PskOnly_128}) EXPECT_FALSE(mgr.isRegistered(s));
}

TEST(CCipherPsk, CipherNeedsTheConnectionsKeys) {
  rfbsec::CCipherFactoryMgr mgr;
  rfbsec::CCipherRA4PskOnlyFactory only(&mgr, nullptr);
  // One transport and one suite to ask for. The key of 15 bytes lies one below the 16 that the
  // accepted cases use, and 514 in the last message is kRA4_128, 0x0202, in decimal.
  struct Case {
    std::vector<std::string> props;
    uint32_t suite;
    const char* error;  // null: made
  };
  const Case cases[] = {
      {{kMy, kPeer}, cs::kRA4PskOnly_128, nullptr},
      {{kMy, kPeer}, cs::kRA4bPskOnly_256, nullptr},
      {{kMy}, cs::kRA4PskOnly_128, "PSK not available for connection"},
      // Keys meant for a suite that checks the server's RSA key.
      {{kMy, kPeer, kRsaHash}, cs::kRA4PskOnly_256, "PSK not available for connection"},
      {{kMy, "peerPsk=" + range(0, 15)}, cs::kRA4PskOnly_128, "PSK too short"},
      {{kMy, kPeer}, cs::kRA4_128, "Cipher suite 514 not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.props.size());
    // A new connection for each case, because making a cipher removes the key entries from the
    // transport and a second attempt would find none.
    Conn conn(c.props);
    if (!c.error) {
      std::unique_ptr<rfb::CCipher> cipher = mgr.create(c.suite, conn.conn);
      EXPECT_EQ(cipher->getNumber(), c.suite);
      EXPECT_TRUE(cipher->isEncrypted());
      EXPECT_EQ(cipher->encryptionBits(), c.suite == cs::kRA4PskOnly_128 ? 128 : 256);
      EXPECT_TRUE(cipher->getPeerId().empty());
      // The keys' text is gone from the transport once the cipher holds them.
      for (const plat::String& p : conn.io.flags())
        EXPECT_FALSE(plat::strStartsWith(p.get(), "myPsk=") ||
                     plat::strStartsWith(p.get(), "peerPsk="))
            << p.get();
      continue;
    }
    try {
      // Called directly and without a manager, so the unsupported suite in the last case is
      // refused by the factory itself, not by a failed lookup.
      rfbsec::CCipherRA4PskOnlyFactory(nullptr, nullptr).create(c.suite, conn.conn);
      ADD_FAILURE() << "cipher made";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), c.error);
    }
  }
}

TEST(CCipherPsk, OfferCarriesOneHintPerFamilyForItsOfferedSuites) {
  rfbsec::CCipherFactoryMgr mgr;
  rfbsec::CCipherRA4PskFactory ra4(&mgr, nullptr, nullptr);
  rfbsec::CCipherRA4PskOnlyFactory only(&mgr, nullptr);
  Conn conn({kMy, kPeer, kRsaHash});
  rfb::CipherSuiteParams params;
  mgr.addParams(conn.conn, qvutil::SecNums{cs::kRA4Psk_128, cs::kRA4bPsk_256, cs::kRA4PskOnly_128},
                params);
  // The PSK-only family cannot use keys recorded with an RSA digest.
  ASSERT_EQ(params.size(), 1u);
  EXPECT_STREQ(params[0].name, "pskhash-sha256");
  // Two suites of one family share a single hint, since the hint depends on the keys and not on
  // the suite.
  EXPECT_EQ(params[0].suites, (qvutil::SecNums{cs::kRA4Psk_128, cs::kRA4bPsk_256}));
  // openssl dgst -sha256 over 0010 00..0f 0010 10..1f
  EXPECT_EQ(hex(params[0].data.data(), size_t(params[0].data.size())),
            "6b44b62815b420ef3c9953d4c37f2b1b039af4940ef793e793ac3ba52684a4f9");
  // The hint is derived from the keys, so its buffer has to carry the secure mark too.
  EXPECT_TRUE(params[0].data.secure());

  rfb::CipherSuiteParams none;
  Conn bare({});
  // Neither call adds a hint: the first transport has no keys, and the second offer has no PSK
  // suite although its transport has them.
  mgr.addParams(bare.conn, qvutil::SecNums{cs::kRA4Psk_128}, none);
  mgr.addParams(conn.conn, qvutil::SecNums{cs::kRA4_128}, none);
  EXPECT_TRUE(none.empty());
}

TEST(CCipherPsk, ServerChecksTheHintOfItsSuite) {
  rfbsec::CCipherRA4PskOnlyFactory only(nullptr, nullptr);
  Conn conn({kMy, kPeer});
  rfb::CipherSuiteParams params;
  only.addParams(conn.conn, qvutil::SecNums{cs::kRA4PskOnly_256}, params);
  ASSERT_EQ(params.size(), 1u);

  // The server holds the same keys the other way round.
  plat::StringSet server;
  // What the viewer calls its peer's key is the server's own, so bytes 16 to 31 move to "myPsk="
  // and bytes 0 to 15 to "peerPsk=".
  server.insert(plat::String(("myPsk=" + range(16, 16)).c_str()));
  server.insert(plat::String(("peerPsk=" + range(0, 16)).c_str()));
  auto hints = rfbsec::pskHintsOf(params, cs::kRA4PskOnly_256);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_TRUE(rfbsec::pskAvailable(rfbsec::kPskServer, hints, server, false));
  // Another suite's hints do not apply.
  EXPECT_TRUE(rfbsec::pskHintsOf(params, cs::kRA4PskOnly_128).empty());

  plat::StringSet otherKey;
  // Starts one value later, 0x11 to 0x20 in place of 0x10 to 0x1f: the length is still valid, so
  // it is the hint that fails to match.
  otherKey.insert(plat::String(("myPsk=" + range(17, 16)).c_str()));
  otherKey.insert(plat::String(("peerPsk=" + range(0, 16)).c_str()));
  rfbsec::PskKeys keys;
  EXPECT_THROW(rfbsec::checkPskHints(rfbsec::kPskServer, hints, otherKey, false, keys),
               plat::ProtocolError);
}

// Collects the bodies of the messages a server-side exchange sends.
class BodyWriter : public rfb::MsgWriter {
 public:
  // The base gets no stream of its own; out_ is pointed at the memory buffer, whose address is
  // valid here although mem_ is constructed after the base.
  BodyWriter() : MsgWriter(nullptr, nullptr) { out_ = &mem_; }
  rdr::OutStream& startMsg(int) override {
    // Drops the previous body, which endMsg has already copied into bodies.
    mem_.clear();
    return mem_;
  }
  void endMsg(bool) override { bodies.emplace_back(mem_.data(), mem_.data() + mem_.length()); }
  std::vector<Vec> bodies;

 private:
  rdr::MemOutStream mem_;
};

struct NoCallback : rfb::CipherCoreCallback {
  void outgoingKeysChanged() override {}
  void checkIncomingAlgorithm(uint32_t) override {}
  rfb::MsgWriter* getWriter() override { return nullptr; }
  void peerDigestVerified(crypto::Bytes) override {}
};

// The viewer's cipher on a connection in its security phase, against the
// server's end of the exchange: the same session, then the viewer's output
// under the new keys.
TEST(CCipherPsk, ViewerCipherCompletesAgainstTheServerExchange) {
  // The fixture brings a real connection as far as its security phase, because the cipher needs
  // the connection's streams to read S1 and to write C1.
  rfbtest::ClientFixture f;
  f.start();
  f.io.feed(std::string("RFB 004.001\n"));
  f.pump();
  // The keys have to be on the transport before the factory makes the cipher below.
  f.io.setFlag(kMy.c_str());
  f.io.setFlag(kPeer.c_str());
  static_cast<rfb::CProtoV4*>(f.conn->getProto())->resetWriter();
  // Takes away what the viewer has written so far, so that the next output starts with C1.
  f.output();

  const uint32_t suite = cs::kRA4PskOnly_256;
  rfbsec::CCipherRA4PskOnlyFactory factory(nullptr, nullptr);
  std::unique_ptr<rfb::CCipher> cipher = factory.create(suite, *f.conn);
  // Both ends must use these same randoms and transcript, or the session ids compared at the end
  // would differ.
  Vec clientRandom(32, 1), serverRandom(32, 2), transcript{5, 0};
  cipher->startKeyExchange(clientRandom, serverRandom, {}, transcript);

  rfbsec::PskKeys serverKeys;
  plat::StringSet serverProps;
  serverProps.insert(plat::String(("myPsk=" + range(16, 16)).c_str()));
  serverProps.insert(plat::String(("peerPsk=" + range(0, 16)).c_str()));
  rfbsec::readPskKeys(rfbsec::kPskServer, serverProps, false, serverKeys);
  rfbsec::CipherPskOnly server(suite, rfbsec::CipherRA4::kServer, std::move(serverKeys));
  BodyWriter serverOut;
  server.start(serverOut);
  ASSERT_EQ(serverOut.bodies.size(), 1u);

  // Half of S1 waits for more, as any step does; the rest completes the
  // viewer's exchange from the start of the message.
  const Vec& s1 = serverOut.bodies[0];
  // The cipher is called directly, without the protocol's message loop, so S1 is fed as a bare
  // body with no frame header or type.
  f.io.feed(Vec(s1.begin(), s1.begin() + 10));
  EXPECT_THROW(cipher->processKeyExchangeMsg(), rdr::BlockException);
  f.io.feed(Vec(s1.begin() + 10, s1.end()));
  ASSERT_TRUE(cipher->processKeyExchangeMsg());

  // C1 is the first message out, in the clear: frame header, type 23, body.
  Vec out = f.output();
  ASSERT_GT(out.size(), 4u);
  // The length is big-endian in two bytes, with the top bit masked off. It counts the two type
  // bytes, so the body that follows them has len - 2.
  size_t len = ((out[0] & 0x7F) << 8) | out[1];
  ASSERT_EQ((out[2] << 8) | out[3], 23);
  rdr::MemInStream c1(out.data() + 4, int32_t(len - 2));
  ASSERT_TRUE(server.processMsg(c1, serverOut));
  ASSERT_TRUE(server.complete());

  NoCallback cb;
  rfb::CipherCore serverCore(suite, true, &cb);
  // The server passes its own random first and the viewer's second.
  serverCore.setInitialCookies(serverRandom, clientRandom, transcript);
  serverCore.establishSharedSecret(
      {server.sharedSecret().data(), size_t(server.sharedSecret().size())},
      {server.transcript().data(), size_t(server.transcript().size())});
  const plat::MBuf& a = cipher->core().sessionId();
  const plat::MBuf& b = serverCore.sessionId();
  EXPECT_EQ(Vec(a.begin(), a.end()), Vec(b.begin(), b.end()));
  // The viewer's notification went out, then its output switched to records.
  EXPECT_NE(f.conn->outStream(), f.io.outStream());
}

}  // namespace
