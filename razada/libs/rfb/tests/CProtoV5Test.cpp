/*
 * Scripted servers drive the client side of the version 5 handshake, checking the bytes it sends,
 * the security state it reaches and the error it closes with. Most cases take the same path:
 * version lines, suite offer, suite choice, key exchange and digests, an optional verifier, then
 * authentication and normal messages. ClientFixture tests feed raw bytes through serve(), while
 * V5Fixture tests let a server role write messages that pump() carries to the client. The server's
 * calls must follow protocol order, because the client checks each message against its current
 * state; several tests break that order on purpose. The last test covers the cipher suite
 * parameter records by themselves, with no connection.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AuthServerRole.h"
#include "ClientFixture.h"
#include "V5Fixture.h"
#include "V5ServerRole.h"
#include "plat/Exception.h"
#include "qvauth/AuthMethods.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CCipherNull.h"
#include "rfb/CProtoV5.h"
#include "rfb/CipherNegotiation.h"
#include "rfb/MsgTypes.h"

namespace rfbtest {
namespace {

// The fixture's suite list is left untouched here, so the client has nothing to offer and closes
// as soon as the server's version line arrives.
TEST(CProtoV5, NoSuitesToOfferClosesWithNoCipherSuites) {
  ClientFixture f;
  f.start();
  try {
    f.serve(bytesOf("RFB 005.000\n"));
    ADD_FAILURE() << "no exception";
  } catch (const rfb::ConnClose& e) {
    EXPECT_STREQ(e.type(), "NoCipherSuites");
    EXPECT_EQ(e.reason(), 1u);
  }
  // The version line (never flushed) and no offer.
  EXPECT_EQ(f.output(), bytesOf("RFB 005.000\n"));
}

TEST(CProtoV5, SessionWithoutCipherFactoryClosesInsteadOfFailingACheck) {
  ClientFixture f;
  f.cb.cipherFactory = nullptr;
  // The list is filled so that the missing factory alone must lead to the close.
  f.cb.cipherSuites = {0x0202};
  f.start();
  try {
    f.serve(bytesOf("RFB 005.000\n"));
    ADD_FAILURE() << "no exception";
  } catch (const rfb::ConnClose& e) {
    EXPECT_STREQ(e.type(), "NoCipherSuites");
  }
}

TEST(CProtoV5, OfferWireFormat) {
  ClientFixture f;
  f.cb.cipherSuites = {0x0303, 0x0202};
  f.cb.clientOrder = true;
  f.start();
  f.serve(bytesOf("RFB 005.000\n"));
  std::vector<uint8_t> out = f.output();
  // The sizes are the 12-byte version line, a 2-byte frame header and a 43-byte payload. That
  // payload is the 2-byte type, 32 bytes this test does not compare, and the 9-byte tail checked
  // below.
  ASSERT_EQ(out.size(), 12u + 2u + 43u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 12), "RFB 005.000\n");
  // Frame header: last frame, 43 payload bytes.
  EXPECT_EQ(out[12], 0x80);
  EXPECT_EQ(out[13], 43);
  EXPECT_EQ(out[14], 0);
  // Bytes 14 and 15 are the message type in big-endian order: 0, 21 is type 21.
  EXPECT_EQ(out[15], 21);
  // The tail starts with a suite count of 2, then the suites in the caller's order, 0x0303 before
  // 0x0202, then 1 for the client-order flag set above.
  const uint8_t tail[] = {0, 2, 0x03, 0x03, 0x02, 0x02, 1, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 9, out.end()),
            std::vector<uint8_t>(tail, tail + sizeof tail));
  EXPECT_EQ(f.conn->version(), rfb::Version(5, 0));
}

TEST(CProtoV5, NullSuiteIsNeverOfferedOverAPlainTransport) {
  {
    ClientFixture f;
    // The null suite is the sole entry, so dropping it leaves an empty offer and the connection
    // closes.
    f.cb.cipherSuites = {0x0001};
    f.start();
    EXPECT_THROW(f.serve(bytesOf("RFB 005.000\n")), rfb::ConnClose);
  }
  {
    ClientFixture f;
    f.io.setFlag(io::Io::kSecureTransport);  // secure but not identified
    f.cb.cipherSuites = {0x0202, 0x0001};
    f.start();
    f.serve(bytesOf("RFB 005.000\n"));
    auto* p = static_cast<rfb::CProtoV5Up*>(f.conn->getProto());
    // Only the null suite is filtered out; the rest of the list is still offered and the handshake
    // goes on.
    EXPECT_EQ(p->suites(), (qvutil::SecNums{0x0202}));
  }
}

// The client may speak up to 6.0 here, yet what it answers depends on its suites as well as on the
// server. Without suites it drops to 4.1 even for a 5.0 or 6.0 server; with one it answers 5.0 to
// both. A 4.1 server gets 4.1 either way.
TEST(CProtoV5, MaxVersionFallsBackWithoutSuites) {
  struct Case {
    qvutil::SecNums suites;
    const char* server;
    const char* client;
  };
  const Case cases[] = {
      {{}, "RFB 005.000\n", "RFB 004.001\n"},       {{}, "RFB 006.000\n", "RFB 004.001\n"},
      {{0x0202}, "RFB 005.000\n", "RFB 005.000\n"}, {{0x0202}, "RFB 006.000\n", "RFB 005.000\n"},
      {{0x0202}, "RFB 004.001\n", "RFB 004.001\n"},
  };
  for (const Case& c : cases) {
    ClientFixture f;
    f.cb.cipherSuites = c.suites;
    f.start(rfb::Version(6, 0));
    f.serve(bytesOf(c.server));
    std::vector<uint8_t> out = f.output();
    ASSERT_GE(out.size(), 12u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 12), c.client) << c.server;
  }
}

TEST(CProtoV5, NullSuiteHandshakeWithUserPasswdAndReKey) {
  V5Fixture f;
  f.secure();
  EXPECT_EQ(f.proto().secState(), rfb::CProtoV5Up::AuthProto);
  // Both ends derived the same session id.
  EXPECT_TRUE(f.proto().cipher()->core().sessionId() == f.server.core().sessionId());
  // The size check matters because two empty ids would also compare equal.
  EXPECT_EQ(f.proto().cipher()->core().sessionId().size(), 32);

  f.offerUserPasswd();
  EXPECT_EQ(f.server.readAuthChoice(), 1u);
  auto creds = f.server.readUserPasswd();
  EXPECT_EQ(creds.user, "alice");
  EXPECT_EQ(creds.password, "right");

  // The server re-keys after authentication, then declares it complete.
  uint32_t outCounterBefore = f.proto().cipher()->core().rekeyState();
  // Zero is the idle value: it is expected before the re-key and again on both sides once it has
  // finished.
  EXPECT_EQ(outCounterBefore, 0u);
  f.server.core().startRenegotiation();
  f.pump();
  {
    // The client's answer and digest, then the server's own.
    V5ServerRole::Msg r = f.server.readMsg();
    // Type 22 carries the key exchange messages. The key answer has to be processed before the
    // digest that follows it.
    ASSERT_EQ(r.type, 22);
    rdr::MemInStream rin(r.body.data(), static_cast<int32_t>(r.body.size()));
    f.server.core().processKeyMsg(rin);
    V5ServerRole::Msg d = f.server.readMsg();
    rdr::MemInStream din(d.body.data(), static_cast<int32_t>(d.body.size()));
    f.server.core().processPeerDigest(din, crypto::Bytes());
  }
  // This second pump delivers the server's digest, without which the client would still be
  // expecting one.
  f.pump();
  EXPECT_EQ(f.proto().cipher()->core().rekeyState(), 0u);
  EXPECT_EQ(f.server.core().rekeyState(), 0u);
  EXPECT_FALSE(f.proto().cipher()->core().expectingPeerDigest());

  f.server.authComplete();
  f.pump();
  EXPECT_EQ(f.proto().secState(), rfb::CProtoV5Up::PostAuth);
  EXPECT_TRUE(f.cb.has("authenticated"));

  // Initialisation and a normal message run through the same framing.
  Bytes init;
  // Type 16 is the server's Init: width, height, pixel format and desktop name.
  init.u16(16).u16(800).u16(600).pixelFormat32().str8("desk5");
  f.serve(init.framed());
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kNormal);
  EXPECT_STREQ(f.conn->desktopName(), "desk5");
  Bytes bell;
  bell.u16(2);
  f.serve(bell.framed());
  EXPECT_TRUE(f.cb.has("bell"));
}

// Every step must resume cleanly when its message arrives a byte at a time.
TEST(CProtoV5, HandshakeSurvivesByteByByteDelivery) {
  V5Fixture f;
  rdr::MemOutStream staged;
  // The server now writes into memory, so nothing reaches the client until deliver() is called.
  f.server.setUnderlying(nullptr, &staged);
  auto deliver = [&] {
    // The bytes are copied and the buffer emptied first, so each call delivers just what the
    // server wrote since the previous one.
    std::vector<uint8_t> bytes(staged.data(), staged.data() + staged.length());
    staged.clear();
    for (uint8_t b : bytes) f.serve({b});
  };
  V5ServerRole::Offer offer = f.begin();
  f.server.choose(offer, 0x0001);
  f.server.establishNull();
  deliver();
  f.server.readClientKeys();
  EXPECT_EQ(f.proto().secState(), rfb::CProtoV5Up::AuthProto);

  qvauth::AuthOffers offers;
  offers.add(2, std::vector<uint8_t>(300, 7));  // an offer this client skips
  // With the first argument false the client sends an empty user name; the tests that pass true
  // get "alice".
  offers.add(1, qvauthtest::userPasswdOfferData(false, true));
  f.server.offerAuth(offers);
  deliver();
  EXPECT_EQ(f.server.readAuthChoice(), 1u);
  EXPECT_EQ(f.server.readUserPasswd().user, "");

  f.server.core().startRenegotiation();
  deliver();
  V5ServerRole::Msg r = f.server.readMsg();
  rdr::MemInStream rin(r.body.data(), static_cast<int32_t>(r.body.size()));
  f.server.core().processKeyMsg(rin);
  V5ServerRole::Msg d = f.server.readMsg();
  rdr::MemInStream din(d.body.data(), static_cast<int32_t>(d.body.size()));
  f.server.core().processPeerDigest(din, crypto::Bytes());
  deliver();
  EXPECT_EQ(f.proto().cipher()->core().rekeyState(), 0u);

  f.server.authComplete();
  deliver();
  EXPECT_EQ(f.proto().secState(), rfb::CProtoV5Up::PostAuth);
  EXPECT_TRUE(f.cb.has("authenticated"));
}

TEST(CProtoV5, WrongPasswordEndsWithTheServersReason) {
  V5Fixture f;
  f.prompt.password = "wrong";
  f.secure();
  f.offerUserPasswd();
  EXPECT_EQ(f.server.readAuthChoice(), 1u);
  EXPECT_EQ(f.server.readUserPasswd().password, "wrong");
  Bytes close;
  // A close message, type 19, holds the reason text, two single bytes and the type name. The
  // client must report that type name as its own close reason.
  close.u16(19)
      .str8("Either the username was not recognised, or the password was incorrect")
      .u8(13)
      .u8(0)
      .str8("AuthFailure");
  f.serve(close.framed());
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kClosed);
  EXPECT_STREQ(f.conn->closeReason().type(), "AuthFailure");
  EXPECT_FALSE(f.cb.has("authenticated"));
}

TEST(CProtoV5, VerifierHoldsMessagesUntilItAccepts) {
  // Passing true installs a verifier that keeps its answer pending until the test gives it.
  V5Fixture f(true);
  V5ServerRole::Offer offer = f.begin();
  f.server.choose(offer, 0x0001);
  f.server.establishNull();
  // The offer arrives before the verifier has answered: it must wait.
  qvauth::AuthOffers offers;
  offers.add(1, qvauthtest::userPasswdOfferData(true, true));
  f.server.offerAuth(offers);
  f.pump();
  EXPECT_EQ(f.laterVerifier.calls, 1);
  EXPECT_EQ(f.proto().secState(), rfb::CProtoV5Up::SecVerifying);
  // The client's keys go out before the verdict. Reading them here clears them from its output, so
  // the emptiness check below concerns credentials alone.
  f.server.readClientKeys();
  f.pump();
  EXPECT_EQ(f.proto().secState(), rfb::CProtoV5Up::SecVerifying);
  EXPECT_TRUE(f.output().empty());  // no credentials before the verdict

  // The verdict releases the held offer: the next pump handles it without the server sending it
  // again.
  f.laterVerifier.pending->verified();
  f.pump();
  EXPECT_EQ(f.proto().secState(), rfb::CProtoV5Up::AuthProto);
  EXPECT_EQ(f.server.readAuthChoice(), 1u);
  EXPECT_EQ(f.server.readUserPasswd().user, "alice");
}

// Each case brings the handshake to a given step and then injects one message that does not belong
// there. The expected text names the state that refused it, so a refusal at the wrong step fails
// the test too.
TEST(CProtoV5, ServerThatSkipsStepsIsRefused) {
  struct Case {
    const char* name;
    int step;  // 0 before the choice, 1 after it, 2 after the notification
    int type;
    std::vector<uint8_t> body;
    const char* error;
  };
  const Case cases[] = {
      {"exchange before choice", 0, 23, {}, "Protocol error: invalid SecInit message type 23"},
      {"auth before choice", 0, 6, {0, 0, 0}, "Protocol error: invalid SecInit message type 6"},
      {"auth before keys", 1, 6, {1, 0, 0}, "Protocol error: invalid SecSetKeys message type 6"},
      {"auth instead of digest",
       2,
       6,
       {1, 0, 0},
       "Protocol error: invalid SecDigest/SecDigest message type 6"},
      {"digest without notification", 1, 22, std::vector<uint8_t>(33, 2),
       "Protocol error: invalid subtype"},
      {"suite choice twice", 1, 21, std::vector<uint8_t>(34, 0),
       "Protocol error: invalid SecSetKeys message type 21"},
  };
  for (const Case& c : cases) {
    V5Fixture f;
    V5ServerRole::Offer offer = f.begin();
    // Steps are cumulative: a case at step 2 also makes the choice.
    if (c.step >= 1) f.server.choose(offer, 0x0001);
    if (c.step >= 2) {
      // The notification is written by hand, since establishNull() would carry the exchange past
      // the point where the digest is due.
      f.server.core().establishSharedSecret(crypto::Bytes(), crypto::Bytes());
      rdr::OutStream& out = f.server.startMsg(22);
      out.writeU8(0);
      out.writeU8(0);
      out.writeU8(1);
      f.server.endMsg(true);
    }
    f.server.sendMsg(c.type, c.body);
    EXPECT_EQ(f.closeError(), c.error) << c.name;
    EXPECT_FALSE(f.cb.has("authenticated")) << c.name;
  }
}

TEST(CProtoV5, ChoiceOfASuiteNotOfferedIsRefused) {
  V5Fixture f;
  V5ServerRole::Offer offer = f.begin();
  f.server.choose(offer, 0x0202);  // known, but not offered
  // The error prints the suite in decimal: 0x0202 is 2 * 256 + 2 = 514.
  EXPECT_EQ(f.closeError(), "Protocol error: chosen cipher 514 not offered");
}

TEST(CProtoV5, TranscriptMismatchFailsTheDigest) {
  V5Fixture f;
  V5ServerRole::Offer offer = f.begin();
  // The choice itself is still acceptable. The altered flag enters only the server's transcript,
  // so the two sides first disagree when the client checks the digest.
  offer.clientOrder = !offer.clientOrder;  // the server "saw" another offer
  f.server.choose(offer, 0x0001);
  f.server.establishNull();
  EXPECT_EQ(f.closeError(), "Protocol error: security failure (digest mismatch)");
}

TEST(CProtoV5, SyncIsTakenBeforeTheChoice) {
  V5Fixture f;
  V5ServerRole::Offer offer = f.begin();
  Bytes sync;
  sync.u16(20).u32(7).u8(1);
  f.serve(sync.framed());
  // The 32-bit value is reported as eight hex digits, so 7 becomes 00000007.
  EXPECT_TRUE(f.cb.has("sync 00000007 1"));
  // The choice still answers the offer made before the sync, which shows that the sync left the
  // handshake state alone.
  f.server.choose(offer, 0x0001);
  f.server.establishNull();
  f.pump();
  f.server.readClientKeys();
  EXPECT_EQ(f.proto().secState(), rfb::CProtoV5Up::AuthProto);
}

TEST(CipherSuiteParams, RoundTripFilterAndLimits) {
  rfb::CipherSuiteParams params(2);
  // This name has 35 characters, and 31 of them are kept, as the comparison after the round trip
  // shows.
  params[0].setName("pskhash-sha256-with-a-name-too-long");
  params[0].data.assign(3, reinterpret_cast<const uint8_t*>("abc"));
  params[0].suites = {0x0602, 0x0703};
  params[1].setName("other");
  params[1].suites = {0x0202};
  rdr::MemOutStream out;
  rfb::writeCipherSuiteParams(out, params);
  rdr::MemInStream in(out.data(), out.length());
  rfb::CipherSuiteParams back;
  rfb::readCipherSuiteParams(in, back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_STREQ(back[0].name, "pskhash-sha256-with-a-name-too-");
  EXPECT_EQ(back[0].data.size(), 3);
  EXPECT_EQ(back[1].suites, (qvutil::SecNums{0x0202}));
  // The filter returns the records whose suite list contains the given suite: 0x0703 is in the
  // first record only, and 0x0303 is in neither.
  auto forPsk = rfb::cipherSuiteParamsFor(back, 0x0703);
  ASSERT_EQ(forPsk.size(), 1u);
  EXPECT_STREQ(forPsk[0].name, back[0].name);
  EXPECT_TRUE(rfb::cipherSuiteParamsFor(back, 0x0303).empty());

  // Many records each claiming a full suite list: refused by the limit.
  Bytes big;
  // The count claims 65535 records, but the buffer holds 2 + 40 * 1005 = 40202 bytes. The reader
  // must reject such claims with a ProtocolError.
  big.u16(65535);
  for (int i = 0; i < 40; i++) big.u8(0).u16(0).u16(65535).raw(std::vector<uint8_t>(1000, 0));
  rdr::MemInStream bin(big.data().data(), static_cast<int32_t>(big.data().size()));
  EXPECT_THROW(rfb::readCipherSuiteParams(bin, back), plat::ProtocolError);
}

}  // namespace
}  // namespace rfbtest
