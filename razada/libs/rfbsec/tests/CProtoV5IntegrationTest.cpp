/*
 * Runs the viewer's whole version-5 handshake against a scripted server, for the null suite and
 * the RA4 family. The server's script goes through offer, choice, key exchange, authentication and
 * session start, while the test drives the viewer's connection on a select loop until it reaches a
 * state or a callback. Results cross from the script in captured locals, which the test reads
 * after server.wait(). Two further tests stop the viewer at identity verification and check that
 * the script gets no message after its authentication offer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AuthServerRole.h"
#include "ClientDriver.h"
#include "ClientFixture.h"
#include "RecordingCallback.h"
#include "ScriptedRfbServer.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rdr/MemInStream.h"
#include "rfb/CCipherNull.h"
#include "rfb/CConnection.h"
#include "rfb/CProtoV5Up.h"
#include "rfb/CipherSuites.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CCipherRA4.h"
#include "rfbsec/CipherAesGcm.h"
#include "rfbsec/CipherRA4.h"

namespace {

using rfbtest::Bytes;
using rfbtest::ScriptedRfbServer;
using rfbtest::V5ServerRole;
using Peer = ScriptedRfbServer::Peer;

// Key 1 is the viewer's in these tests.
const crypto::RsaPrivateKey& viewerKey() { return rfbsectest::testKey(1); }

class FixedPrompt : public qvauth::UserPasswdPrompt {
 public:
  void ask(qvauth::UserPasswdPromptCallback* cb, bool, bool) override {
    cb->userPasswd("alice", password.c_str());
  }
  // A test sets another value before the connection starts; ask reads it at the moment the viewer
  // is prompted.
  std::string password = "right";
};

// Accepts or refuses at once, as a session whose user already decided.
class ImmediateVerifier : public rfb::SecVerifier {
 public:
  explicit ImmediateVerifier(bool accept) : accept_(accept) {}
  void verify(rfb::Connection& conn, rfb::SecVerifierCallback* cb) override {
    rfb::Security* sec = static_cast<rfb::CConnection&>(conn).getSecurity();
    // Recorded before the decision, so a test can see the identity even when the verifier refuses.
    // It stays empty if the connection has no security object.
    peerId = sec ? sec->getPeerId() : std::vector<uint8_t>();
    if (accept_)
      cb->verified();
    else
      conn.close(rfb::ConnClose("Bad peer identity", "BadId", rfb::ConnClose::kConfig));
  }
  std::vector<uint8_t> peerId;

 private:
  bool accept_;
};

using rfbsectest::ServerSuite;

// The viewer's side: a connection on a select loop with the session's
// cipher factories and method 1.
struct Viewer {
  // The order of the members matters: the RA4 factories leave cipherMgr in their destructors, so
  // it is declared before them and destroyed after them.
  rfbtest::RecordingCallback cb;
  FixedPrompt prompt;
  qvauth::CAuthFactoryMgr authMgr;
  qvauth::CAuthUserPasswdFactory upFactory{&authMgr, &prompt};
  rfbsec::CCipherFactoryMgr cipherMgr;
  std::unique_ptr<rfbsec::CCipherRA4Factory> ra4Factory;
  std::unique_ptr<rfbsec::CCipherRA4neFactory> ra4neFactory;
  std::unique_ptr<rfb::CCipherNullFactory> nullFactory;

  Viewer(rfb::SecVerifier* verifier, uint32_t suite) {
    rfbtest::useEnglishTexts();
    ra4Factory = std::make_unique<rfbsec::CCipherRA4Factory>(&cipherMgr, verifier, &viewerKey());
    ra4neFactory =
        std::make_unique<rfbsec::CCipherRA4neFactory>(&cipherMgr, verifier, &viewerKey());
    nullFactory = std::make_unique<rfb::CCipherNullFactory>(verifier);
    // This factory is not given the manager, so it has to be registered by hand, unlike the two
    // RA4 factories.
    cipherMgr.registerFactory(rfb::cipherSuite::kNull, nullFactory.get());
    cb.cipherFactory = &cipherMgr;
    // A single suite in the offer leaves the server's script no other choice.
    cb.cipherSuites = {suite};
    cb.authFactory = &authMgr;
    cb.authMethods = {1};
  }
};

// The null suite is run with flagTransport set, the RA4 suites without it.
struct Case {
  uint32_t suite;
  bool flagTransport;
};

// Plays one handshake for the suite. With the wrong password the script ends after its failure
// message and the test expects a closed connection; otherwise it goes on to a bell in the normal
// session.
void runHandshake(const Case& c, bool wrongPassword) {
  ImmediateVerifier verifier(true);
  Viewer viewer(&verifier, c.suite);
  if (wrongPassword) viewer.prompt.password = "wrong";
  ScriptedRfbServer server;
  rfbtest::ClientDriver driver(server.takeClientFd());
  if (c.flagTransport) {
    // The null suite gives no encryption and no peer identity of its own, so the transport is
    // marked as providing them, before the protocol starts.
    driver.io().setFlag(io::Io::kSecureTransport);
    driver.io().setFlag("peerIdVerified");
  }
  rfb::CConnection conn(&viewer.cb);
  conn.startProtocol();
  driver.attach(conn);

  // Written by the server's script and read here after server.wait() has returned.
  std::string seenPassword;
  int serverKeyChanges = 0;
  server.run([&](Peer& peer) {
    peer.sendVersion(5, 0);
    peer.readVersionLine();
    V5ServerRole role(peer.socketIn(), peer.socketOut());
    V5ServerRole::Offer offer = role.readOffer();
    role.choose(offer, c.suite);
    ServerSuite suite(role, peer, c.suite);
    suite.establish();
    role.readClientKeys();

    qvauth::AuthOffers offers;
    offers.add(1, qvauthtest::userPasswdOfferData(true, true));
    role.offerAuth(offers);
    if (role.readAuthChoice() != 1) throw plat::Exception("client did not choose method 1");
    qvauthtest::UserPasswd creds = role.readUserPasswd();
    seenPassword = creds.password;
    if (creds.password != "right") {
      rdr::OutStream& out = role.startMsg(19);
      std::string text = "Either the username was not recognised, or the password was incorrect";
      // The text has a one-byte length in front, so it may not exceed 255 bytes; this one has 69.
      out.writeU8(static_cast<uint8_t>(text.size()));
      out.writeBytes(text.data(), static_cast<int32_t>(text.size()));
      out.writeU8(13);
      out.writeU8(0);
      // The length of "AuthFailure", the type the test later finds in the close reason.
      out.writeU8(11);
      out.writeBytes("AuthFailure", 11);
      role.endMsg(true);
      // The client closes; nothing more is read.
      return;
    }
    // New keys are agreed before authentication is declared complete, so the session's messages
    // travel under keys other than those that carried the password.
    role.renegotiate();
    role.authComplete();
    if (c.suite == rfb::cipherSuite::kRA4ne_128) {
      // Comes after authComplete, since the level rule for RA4ne refuses a move from 1 to 2 while
      // the viewer is not authenticated.
      role.core().changeOutgoingAlgorithm(2);
      role.flush();
    }
    // Read through the suite, not the role, so that a key change the viewer sends ahead of
    // ClientInit is handled and counted.
    V5ServerRole::Msg init = suite.readClientMsg();
    if (init.type != 16) throw plat::ExceptionFmt("message %d instead of ClientInit", init.type);
    Bytes si;
    si.u16(320).u16(200).pixelFormat32().str8("v5desk");
    role.sendMsg(16, si);
    role.sendMsg(2, {});  // bell, under the session's keys
    // Copied out because the suite is destroyed when the script returns.
    serverKeyChanges = suite.keyChanges;
  });

  if (wrongPassword) {
    ASSERT_TRUE(driver.runUntil([&] { return conn.state() == rfb::CConnection::kClosed; }))
        << viewer.cb.joined() << " " << server.error();
    EXPECT_STREQ(conn.closeReason().type(), "AuthFailure");
    EXPECT_FALSE(viewer.cb.has("authenticated"));
    EXPECT_TRUE(server.wait()) << server.error();
    EXPECT_EQ(seenPassword, "wrong");
    return;
  }
  // The bell is the script's last message, so once it is seen ServerInit has been processed and
  // the desktop name can be checked.
  ASSERT_TRUE(driver.runUntil([&] { return viewer.cb.has("bell"); }))
      << std::hex << c.suite << ": " << viewer.cb.joined() << " " << server.error();
  EXPECT_EQ(conn.state(), rfb::CConnection::kNormal);
  EXPECT_STREQ(conn.desktopName(), "v5desk");
  ASSERT_NE(conn.getSecurity(), nullptr);
  EXPECT_EQ(conn.getSecurity()->getNumber(), c.suite);
  ASSERT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(seenPassword, "right");
  // The verifier saw the server's key bytes as its identity.
  EXPECT_EQ(verifier.peerId.empty(), c.suite == rfb::cipherSuite::kNull);
  // RA4ne's viewer drops its own encryption after authentication.
  EXPECT_EQ(serverKeyChanges, c.suite == rfb::cipherSuite::kRA4ne_128 ? 1 : 0);
}

TEST(CProtoV5Integration, HandshakeReKeyAndSessionForEachSuite) {
  const Case cases[] = {
      {rfb::cipherSuite::kNull, true},       {rfb::cipherSuite::kRA4_128, false},
      {rfb::cipherSuite::kRA4_256, false},   {rfb::cipherSuite::kRA4b_256, false},
      {rfb::cipherSuite::kRA4ne_128, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suite);
    runHandshake(c, false);
  }
}

TEST(CProtoV5Integration, WrongPasswordIsReportedAsAuthFailure) {
  runHandshake({rfb::cipherSuite::kRA4_128, false}, true);
}

// The viewer ends the connection with closeType after the digests and
// before any credentials leave.
void expectStopBeforeCredentials(rfb::SecVerifier* verifier, const char* closeType) {
  Viewer viewer(verifier, rfb::cipherSuite::kRA4_128);
  // The server's last read ends when the viewer closes or, at worst, soon.
  ScriptedRfbServer server(ScriptedRfbServer::Transport::SocketPair, 3000);
  rfbtest::ClientDriver driver(server.takeClientFd());
  rfb::CConnection conn(&viewer.cb);
  conn.startProtocol();
  driver.attach(conn);
  bool sawMessage = false;
  server.run([&](Peer& peer) {
    peer.sendVersion(5, 0);
    peer.readVersionLine();
    V5ServerRole role(peer.socketIn(), peer.socketOut());
    role.choose(role.readOffer(), rfb::cipherSuite::kRA4_128);
    ServerSuite suite(role, peer, rfb::cipherSuite::kRA4_128);
    suite.establish();
    role.readClientKeys();
    qvauth::AuthOffers offers;
    offers.add(1, qvauthtest::userPasswdOfferData(true, true));
    role.offerAuth(offers);
    try {
      // A viewer that stops in time makes this read throw. A message of any type sets the flag, so
      // the check covers more than credentials.
      role.readMsg();
      sawMessage = true;
    } catch (const plat::Exception&) {
      // The viewer closed without a word.
    }
  });
  ASSERT_TRUE(driver.runUntil([&] { return conn.state() == rfb::CConnection::kClosed; }))
      << viewer.cb.joined();
  EXPECT_STREQ(conn.closeReason().type(), closeType);
  // Ends the viewer's side of the socket so that the script's read returns; the flag is settled
  // once wait has returned.
  driver.io().shutdown(false, false);
  server.wait();
  EXPECT_FALSE(sawMessage);
}

TEST(CProtoV5Integration, RefusingVerifierStopsBeforeAnyCredentials) {
  ImmediateVerifier verifier(false);
  expectStopBeforeCredentials(&verifier, "BadId");
  // The verifier was shown the server's identity and refused it, so the stop did not come from an
  // earlier failure.
  EXPECT_FALSE(verifier.peerId.empty());
}

TEST(CProtoV5Integration, MissingVerifierStopsBeforeAnyCredentials) {
  // With no verifier at all the viewer must close, not treat the server as accepted.
  expectStopBeforeCredentials(nullptr, "NoSecVerifier");
}

}  // namespace
