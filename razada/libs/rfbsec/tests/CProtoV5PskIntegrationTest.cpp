/*
 * Runs the viewer's version-5 handshake with pre-shared keys against a scripted server. Each side
 * gets its keys as property entries, the viewer's on its transport and the server's in a set of
 * its own, with own and peer keys exchanged. The script reads the offer and its hints, chooses a
 * suite and carries on, while the test drives the viewer to a session or a close. Other tests look
 * at the offer alone for different transports, and at a viewer that has no keys when its PSK suite
 * is chosen.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ClientDriver.h"
#include "ClientFixture.h"
#include "RecordingCallback.h"
#include "ScriptedRfbServer.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "crypto/PskEntries.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rdr/MemInStream.h"
#include "rfb/CConnection.h"
#include "rfb/CipherSuites.h"
#include "rfb/SecVerifier.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CCipherPsk.h"
#include "rfbsec/CCipherRA4.h"
#include "rfbsec/CipherAesGcm.h"
#include "rfbsec/CipherRA4Psk.h"
#include "rfbsec/PskKeys.h"

namespace {

using rfbtest::Bytes;
using rfbtest::ScriptedRfbServer;
using rfbtest::V5ServerRole;
using Peer = ScriptedRfbServer::Peer;
using Vec = std::vector<uint8_t>;
namespace cs = rfb::cipherSuite;

// Returns one of three RSA keys, which is 0 to 2. A key is generated on first use and kept for the
// whole run, so a digest taken in one place matches the key used in another.
const crypto::RsaPrivateKey& makeKey(int which) {
  static std::unique_ptr<crypto::RsaPrivateKey> keys[3];
  if (!keys[which]) {
    keys[which] = std::make_unique<crypto::RsaPrivateKey>();
    // generateStep returns false until the key is finished, so it is repeated.
    while (!keys[which]->generateStep(1024, INT64_MAX)) {
    }
  }
  return *keys[which];
}
const crypto::RsaPrivateKey& serverKey() { return makeKey(0); }
const crypto::RsaPrivateKey& viewerKey() { return makeKey(1); }
const crypto::RsaPrivateKey& strangerKey() { return makeKey(2); }

using rfbsectest::publicKeyHash;

// Own and peer keys differ in length as well as content, 16 and 24 bytes, so exchanging them
// cannot go unnoticed. kOtherPsk has the length of the viewer's key and differs in content alone.
const Vec kViewerPsk(16, 0x11), kServerPsk(24, 0x22), kOtherPsk(16, 0x33);

// The property entries of one side: "myPsk=", "peerPsk=" and, when given,
// "peerRsaHash=".
plat::StringSet pskEntries(const Vec& own, const Vec& peer, const Vec& rsaHash) {
  plat::StringSet set;
  crypto::writePskEntries(set, crypto::Bytes(own), crypto::Bytes(peer), crypto::Bytes(rsaHash));
  return set;
}

class FixedPrompt : public qvauth::UserPasswdPrompt {
 public:
  void ask(qvauth::UserPasswdPromptCallback* cb, bool, bool) override {
    asked = true;
    cb->userPasswd("alice", "right");
  }
  // Shows whether the viewer got as far as asking for credentials, which a refused handshake must
  // not.
  bool asked = false;
};

class AcceptingVerifier : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection& conn, rfb::SecVerifierCallback* cb) override {
    rfb::Security* sec = static_cast<rfb::CConnection&>(conn).getSecurity();
    peerId = sec ? sec->getPeerId() : std::vector<uint8_t>();
    called = true;
    cb->verified();
  }
  // Kept apart from peerId, because with a PSK-only suite the verifier runs and still sees an
  // empty identity.
  bool called = false;
  std::vector<uint8_t> peerId;
};

// The viewer with both PSK families registered beside RA4.
struct Viewer {
  rfbtest::RecordingCallback cb;
  FixedPrompt prompt;
  AcceptingVerifier verifier;
  qvauth::CAuthFactoryMgr authMgr;
  qvauth::CAuthUserPasswdFactory upFactory{&authMgr, &prompt};
  // Declared after the verifier and before the factories: they hold pointers to both and take
  // themselves out of the manager when destroyed.
  rfbsec::CCipherFactoryMgr cipherMgr;
  rfbsec::CCipherRA4Factory ra4{&cipherMgr, &verifier, &viewerKey()};
  rfbsec::CCipherRA4PskFactory ra4Psk{&cipherMgr, &verifier, &viewerKey()};
  rfbsec::CCipherRA4PskOnlyFactory pskOnly{&cipherMgr, &verifier};

  explicit Viewer(qvutil::SecNums suites) {
    rfbtest::useEnglishTexts();
    cb.cipherFactory = &cipherMgr;
    // The order given here is the order of preference the offer is expected to keep.
    cb.cipherSuites = std::move(suites);
    cb.authFactory = &authMgr;
    cb.authMethods = {1};
  }
};

// The viewer's closed connection only lets go of its socket on a later
// loop turn; end it for the server's blocked read now.
void endClientSide(int fd) { ::shutdown(fd, SHUT_RDWR); }

// To be called before the protocol starts, as the offer's hints are made from these entries.
void setProperties(rfbtest::ClientDriver& driver, const plat::StringSet& set) {
  for (const plat::String& s : set) driver.io().setFlag(s.c_str());
}

// One handshake and its expected end. A case goes wrong through a viewer key the server does not
// share or an RSA digest that is not the server's.
struct Case {
  const char* what;
  uint32_t suite;
  Vec viewerPskAtServer;  // what the server holds as the viewer's key
  bool wrongRsaHash;      // the viewer expects another server key
  const char* closeText;  // null: the session reaches ServerInit
  const char* closeType;
};

// Runs one case with both ends on a socket pair. The script goes through the key exchange with
// whatever keys the case gives the server. For a refusal the test checks the close reason and that
// neither prompt nor verifier was reached; for a success it waits for the bell and checks the
// session.
void runPskHandshake(const Case& c) {
  SCOPED_TRACE(c.what);
  bool ra4 = rfbsec::isRA4PskSuite(c.suite);
  Viewer viewer({c.suite});
  ScriptedRfbServer server(ScriptedRfbServer::Transport::SocketPair, 5000);
  // Kept beside the driver so that endClientSide can shut the socket down directly.
  const int clientFd = server.takeClientFd();
  rfbtest::ClientDriver driver(clientFd);
  driver.io().setFlag(rfbsec::kRequiresPsk);
  // What the viewer expects of the server's RSA key. PSK-only suites have no RSA key to check, and
  // an entry for one would make the keys unusable for them, so they get none.
  Vec expectedServer = ra4 ? publicKeyHash(c.wrongRsaHash ? strangerKey() : serverKey()) : Vec();
  setProperties(driver, pskEntries(kViewerPsk, kServerPsk, expectedServer));
  // The mirror of the viewer's entries: the server's own key first, then what it takes for the
  // viewer's, then the digest of the viewer's RSA key for the RA4-PSK suites.
  plat::StringSet serverProps =
      pskEntries(kServerPsk, c.viewerPskAtServer, ra4 ? publicKeyHash(viewerKey()) : Vec());

  rfb::CConnection conn(&viewer.cb);
  conn.startProtocol();
  driver.attach(conn);

  bool hintOffered = false, hintMatched = false, sawCredentials = false;
  server.run([&](Peer& peer) {
    peer.sendVersion(5, 0);
    peer.readVersionLine();
    V5ServerRole role(peer.socketIn(), peer.socketOut());
    V5ServerRole::Offer offer = role.readOffer();
    std::vector<rfbsec::PskHint> hints = rfbsec::pskHintsOf(offer.params, c.suite);
    hintOffered = !hints.empty() && std::string(hints[0].name) == rfbsec::kPskHintName;
    // Compares the offered hint with the server's keys. With kOtherPsk it is false, which the test
    // checks, but the script goes on.
    hintMatched = rfbsec::pskAvailable(rfbsec::kPskServer, hints, serverProps, ra4);
    // A server with other keys would drop the suite; this one goes on with
    // its own keys so the viewer's checks are what stops the connection.
    rfbsec::PskKeys keys;
    // Fills keys from the same entries; they are moved into the suite below and not used here
    // again.
    rfbsec::readPskKeys(rfbsec::kPskServer, serverProps, ra4, keys);
    role.choose(offer, c.suite);
    rfbsectest::ServerPskSuite suite(role, peer, c.suite, std::move(keys), serverKey());
    try {
      suite.establish();
      role.readClientKeys();
    } catch (const plat::Exception&) {
      // In a refusal case the viewer closes during the exchange, so an exception here is the
      // expected end. In a success case it is passed on and server.wait() reports it.
      if (!c.closeText) throw;
      return;
    }
    rfbsectest::serveUserPasswdToInit(role, "pskdesk");
    // Reached only after the viewer has logged in and the session has started.
    sawCredentials = true;
  });

  if (c.closeText) {
    ASSERT_TRUE(driver.runUntil([&] { return conn.state() == rfb::CConnection::kClosed; }))
        << viewer.cb.joined() << " " << server.error();
    // The text is searched for, not compared whole, so the message may have more around it.
    EXPECT_NE(std::string(conn.closeReason().msg()).find(c.closeText), std::string::npos)
        << conn.closeReason().msg();
    EXPECT_STREQ(conn.closeReason().type(), c.closeType);
    // Comes before server.wait(), since the script may still be blocked in a read that ends only
    // with the socket.
    endClientSide(clientFd);
    server.wait();
    EXPECT_FALSE(sawCredentials);
    EXPECT_FALSE(viewer.prompt.asked);
    EXPECT_FALSE(viewer.verifier.called);
    EXPECT_FALSE(viewer.cb.has("authenticated"));
    EXPECT_TRUE(hintOffered);
    // A wrong RSA digest leaves the hint matching, as the two keys themselves are the same on both
    // sides; only another viewer key breaks it.
    EXPECT_EQ(hintMatched, c.viewerPskAtServer == kViewerPsk);
    return;
  }
  ASSERT_TRUE(driver.runUntil([&] { return viewer.cb.has("bell"); }))
      << viewer.cb.joined() << " " << server.error();
  ASSERT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(conn.state(), rfb::CConnection::kNormal);
  EXPECT_STREQ(conn.desktopName(), "pskdesk");
  ASSERT_NE(conn.getSecurity(), nullptr);
  EXPECT_EQ(conn.getSecurity()->getNumber(), c.suite);
  EXPECT_TRUE(hintOffered);
  EXPECT_TRUE(hintMatched);
  EXPECT_TRUE(sawCredentials);
  // RA4-PSK's identity is the server's RSA key; PSK-only has none but the keys.
  EXPECT_EQ(viewer.verifier.peerId.empty(), !ra4);
}

TEST(CProtoV5PskIntegration, HandshakeThroughServerInitOrRefusal) {
  // With other keys the two ends derive other record keys, so the server's
  // digest, the first record under them, already fails its authentication.
  const char* kOtherKeys = "AES authentication failure";
  // The successes cover both families and each of their suites. A failed record closes with an
  // empty type, while the wrong server key gets "BadId", because there the records decrypt and it
  // is the identity check that refuses.
  const Case cases[] = {
      {"RA4-PSK 128", cs::kRA4Psk_128, kViewerPsk, false, nullptr, nullptr},
      {"RA4-PSK 256", cs::kRA4Psk_256, kViewerPsk, false, nullptr, nullptr},
      {"RA4b-PSK 256", cs::kRA4bPsk_256, kViewerPsk, false, nullptr, nullptr},
      {"PSK-only 128", cs::kRA4PskOnly_128, kViewerPsk, false, nullptr, nullptr},
      {"PSK-only 256", cs::kRA4PskOnly_256, kViewerPsk, false, nullptr, nullptr},
      {"PSK-only Curve448", cs::kRA4bPskOnly_256, kViewerPsk, false, nullptr, nullptr},
      {"RA4-PSK, server holds another viewer key", cs::kRA4Psk_128, kOtherPsk, false, kOtherKeys,
       ""},
      {"PSK-only, server holds another viewer key", cs::kRA4PskOnly_128, kOtherPsk, false,
       kOtherKeys, ""},
      {"PSK-only Curve448, server holds another viewer key", cs::kRA4bPskOnly_256, kOtherPsk, false,
       kOtherKeys, ""},
      {"RA4-PSK, server key not the expected one", cs::kRA4Psk_256, kViewerPsk, true,
       "Bad peer identity", "BadId"},
  };
  for (const Case& c : cases) runPskHandshake(c);
}

// What the viewer offers for each kind of transport: the PSK suites, with
// their hint, only where the transport asks for pre-shared keys, and then
// nothing else.
TEST(CProtoV5PskIntegration, OfferFollowsTheTransport) {
  // requiresPsk marks the transport, withKeys adds the two keys, and withRsaHash adds the server's
  // digest to them; it has no effect without withKeys.
  struct OfferCase {
    const char* what;
    bool requiresPsk;
    bool withKeys;
    bool withRsaHash;
    qvutil::SecNums offered;
    // The suites a "pskhash-sha256" hint covers: a key set with the RSA
    // digest is for RA4-PSK only, one without it for PSK-only only.
    qvutil::SecNums hinted;
  };
  const OfferCase cases[] = {
      {"plain transport with stray keys", false, true, true, {cs::kRA4_128}, {}},
      {"plain transport", false, false, false, {cs::kRA4_128}, {}},
      {"PSK transport, cloud keys",
       true,
       true,
       true,
       {cs::kRA4Psk_128, cs::kRA4PskOnly_128},
       {cs::kRA4Psk_128}},
      {"PSK transport, assistance keys",
       true,
       true,
       false,
       {cs::kRA4Psk_128, cs::kRA4PskOnly_128},
       {cs::kRA4PskOnly_128}},
      {"PSK transport without keys",
       true,
       false,
       false,
       {cs::kRA4Psk_128, cs::kRA4PskOnly_128},
       {}},
  };
  for (const OfferCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The plain suite stands between the two PSK suites, so the expected lists show that filtering
    // takes out the wrong kind and keeps the order of the rest.
    Viewer viewer({cs::kRA4Psk_128, cs::kRA4_128, cs::kRA4PskOnly_128});
    ScriptedRfbServer server(ScriptedRfbServer::Transport::SocketPair, 5000);
    const int clientFd = server.takeClientFd();
    rfbtest::ClientDriver driver(clientFd);
    if (c.requiresPsk) driver.io().setFlag(rfbsec::kRequiresPsk);
    if (c.withKeys)
      setProperties(driver, pskEntries(kViewerPsk, kServerPsk,
                                       c.withRsaHash ? publicKeyHash(serverKey()) : Vec()));
    rfb::CConnection conn(&viewer.cb);
    conn.startProtocol();
    driver.attach(conn);
    V5ServerRole::Offer offer;
    // Set after the offer has been stored, to tell the loop below that it can stop. The offer
    // itself is read after server.wait().
    std::atomic<bool> read{false};
    server.run([&](Peer& peer) {
      peer.sendVersion(5, 0);
      peer.readVersionLine();
      V5ServerRole role(peer.socketIn(), peer.socketOut());
      offer = role.readOffer();
      read = true;
    });
    ASSERT_TRUE(driver.runUntil([&] { return read.load(); })) << server.error();
    ASSERT_TRUE(server.wait()) << server.error();
    std::vector<uint32_t> got(offer.suites.begin(), offer.suites.end());
    std::vector<uint32_t> want(c.offered.begin(), c.offered.end());
    EXPECT_EQ(got, want);
    // The suites of all hints in one list, so the comparison below also fails when a hint is
    // missing or covers a suite too many.
    std::vector<uint32_t> hinted;
    for (const rfb::CipherSuiteParam& p : offer.params) {
      EXPECT_STREQ(p.name, rfbsec::kPskHintName);
      hinted.insert(hinted.end(), p.suites.begin(), p.suites.end());
    }
    EXPECT_EQ(hinted, std::vector<uint32_t>(c.hinted.begin(), c.hinted.end()));
    endClientSide(clientFd);
  }
}

// A PSK transport without keys offers the PSK suites but cannot make them:
// the viewer ends with the keys' message once the server picks one.
TEST(CProtoV5PskIntegration, MissingKeysEndTheConnection) {
  Viewer viewer({cs::kRA4PskOnly_128});
  ScriptedRfbServer server(ScriptedRfbServer::Transport::SocketPair, 5000);
  const int clientFd = server.takeClientFd();
  rfbtest::ClientDriver driver(clientFd);
  driver.io().setFlag(rfbsec::kRequiresPsk);
  rfb::CConnection conn(&viewer.cb);
  conn.startProtocol();
  driver.attach(conn);
  // Starts at 1 so that the final 0 can come only from the offer the script has read.
  size_t params = 1;
  server.run([&](Peer& peer) {
    peer.sendVersion(5, 0);
    peer.readVersionLine();
    V5ServerRole role(peer.socketIn(), peer.socketOut());
    V5ServerRole::Offer offer = role.readOffer();
    params = offer.params.size();
    // The viewer offered this suite without a hint. Choosing it makes the viewer create the
    // cipher, and that is where the lack of keys shows.
    role.choose(offer, cs::kRA4PskOnly_128);
    try {
      // Waits for the viewer's close; the exception is expected and ends the script normally.
      role.readMsg();
    } catch (const plat::Exception&) {
    }
  });
  ASSERT_TRUE(driver.runUntil([&] { return conn.state() == rfb::CConnection::kClosed; }))
      << viewer.cb.joined();
  EXPECT_NE(std::string(conn.closeReason().msg()).find("PSK not available for connection"),
            std::string::npos)
      << conn.closeReason().msg();
  endClientSide(clientFd);
  server.wait();
  // Checked after wait, when the script no longer writes it. No keys means no hint in the offer.
  EXPECT_EQ(params, 0u);
}

}  // namespace
