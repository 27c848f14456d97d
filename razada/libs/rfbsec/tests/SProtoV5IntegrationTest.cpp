#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "MemIo.h"
#include "RecordingCallback.h"
#include "ServerFixture.h"
#include "crypto/PskEntries.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "qvauth/SAuthProto.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CConnection.h"
#include "rfb/CProtoV5Up.h"
#include "rfb/CipherSuites.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "rfb/SConnection.h"
#include "rfb/SMsgWriter.h"
#include "rfb/SProtoV5.h"
#include "rfb/SecVerifier.h"
#include "rfbsec/CCipherFactoryMgr.h"
#include "rfbsec/CCipherPsk.h"
#include "rfbsec/CCipherRA4.h"
#include "rfbsec/SCipherFactoryMgr.h"
#include "rfbsec/SCipherRA4.h"

namespace {

using Vec = std::vector<uint8_t>;
namespace cs = rfb::cipherSuite;

const crypto::RsaPrivateKey& makeKey(int which) {
  static std::unique_ptr<crypto::RsaPrivateKey> keys[2];
  if (!keys[which]) {
    keys[which] = std::make_unique<crypto::RsaPrivateKey>();
    while (!keys[which]->generateStep(1024, INT64_MAX)) {
    }
  }
  return *keys[which];
}
const crypto::RsaPrivateKey& serverKey() { return makeKey(0); }
const crypto::RsaPrivateKey& viewerKey() { return makeKey(1); }

Vec publicKeyHash(const crypto::RsaPrivateKey& key) {
  rdr::MemOutStream mem;
  key.writePublic(mem, false);
  uint8_t digest[32];
  crypto::Sha sha(256);
  sha.update(size_t(mem.length()), mem.data());
  sha.final(digest, sizeof digest);
  return Vec(digest, digest + 32);
}

const Vec kViewerPsk(16, 0x11), kServerPsk(24, 0x22), kOtherPsk(16, 0x33);

void setPskEntries(rfbtest::MemIo& io, const Vec& own, const Vec& peer, const Vec& rsaHash) {
  plat::StringSet set;
  crypto::writePskEntries(set, crypto::Bytes(own), crypto::Bytes(peer), crypto::Bytes(rsaHash));
  for (const plat::String& s : set) io.setFlag(s.c_str());
}

// The viewer accepts any server key; what it saw is kept.
class AcceptingVerifier : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection& conn, rfb::SecVerifierCallback* cb) override {
    calls++;
    cb->verified();
  }
  int calls = 0;
};

// An authentication protocol with no flows: the viewer is in at once, or,
// held, only once released.
class EmptyFlows : public qvauth::SAuthProto {
 public:
  EmptyFlows(qvauth::SAuthProtoCallback& cb, bool held, bool access)
      : cb_(cb), held_(held), access_(access) {}
  void start() override {
    if (!held_) cb_.authenticated(std::make_unique<rfbtest::TestSession>(access_));
  }
  bool processMsg(int type) override {
    throw plat::ProtocolError("no authentication message expected");
  }
  void release() { cb_.authenticated(std::make_unique<rfbtest::TestSession>(access_)); }

 private:
  qvauth::SAuthProtoCallback& cb_;
  bool held_;
  bool access_;
};

class EmptyFlowsFactory : public qvauth::SAuthProtoFactory {
 public:
  std::unique_ptr<qvauth::SAuthProto> create(qvauth::SAuthProtoCallback& cb) override {
    created++;
    auto proto = std::make_unique<EmptyFlows>(cb, held, access);
    last = proto.get();
    return proto;
  }
  EmptyFlows* last = nullptr;
  bool held = false;
  bool access = true;
  int created = 0;
};

void registerV5() {
  static rfb::SProtoV5Factory v5;
  static rfb::SProtoV6NoRtpFactory v6;
  rfbtest::registerServerProtos();
  rfb::SConnection::registerProtoFactory(5, &v5);
  rfb::SConnection::registerProtoFactory(6, &v6);
}

// The landed viewer and a server connection over in-memory pipes. The test
// moves the bytes between them; with trickle the viewer's bytes reach the
// server one at a time, so that every read stops at every byte.
struct V5Pair {
  rfbtest::ManualClock clock;
  plat::TimerManager timers{true, &clock};
  rfbtest::MemIo sio;
  rfbtest::MemIo cio;
  rfbtest::RecordingSCallback scb;
  rfbtest::RecordingCallback ccb;
  std::unique_ptr<rfb::SConnection> server;
  std::unique_ptr<rfb::CConnection> client;
  std::unique_ptr<rfb::ManagedPixelBuffer> picture;
  std::unique_ptr<rfb::RenderingHandler> handler;

  // The server's suites.
  rfbsec::SCipherFactoryMgr smgr;
  rfbsec::SCipherRA4Factory sRA4{&smgr, &serverKey()};
  rfbsec::SCipherRA4neFactory sRA4ne{&smgr, &serverKey()};
  rfbsec::SCipherRA4PskFactory sRA4Psk{&smgr, &serverKey()};
  rfbsec::SCipherPskOnlyFactory sPskOnly{&smgr};
  EmptyFlowsFactory auth;

  // The viewer's.
  AcceptingVerifier verifier;
  rfbsec::CCipherFactoryMgr cmgr;
  rfbsec::CCipherRA4Factory cRA4{&cmgr, &verifier, &viewerKey()};
  rfbsec::CCipherRA4neFactory cRA4ne{&cmgr, &verifier, &viewerKey()};
  rfbsec::CCipherRA4PskFactory cRA4Psk{&cmgr, &verifier, &viewerKey()};
  rfbsec::CCipherRA4PskOnlyFactory cPskOnly{&cmgr, &verifier};

  bool trickle = false;

  V5Pair() {
    rfbtest::useEnglishTexts();
    registerV5();
    scb.cipherFactory = &smgr;
    scb.authProtoFactory = &auth;
    ccb.cipherFactory = &cmgr;
    picture = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(),
                                                        rfb::Rect(0, 0, 64, 48));
    handler = std::make_unique<rfb::RenderingHandler>(picture.get());
    ccb.renderingHandler = handler.get();
  }
  ~V5Pair() {
    client.reset();
    server.reset();
  }

  // Both ends share the suites unless the test narrows them.
  void suites(qvutil::SecNums serverList, qvutil::SecNums clientList, bool clientOrder = false) {
    smgr.configured = std::move(serverList);
    ccb.cipherSuites = std::move(clientList);
    ccb.clientOrder = clientOrder;
  }

  // The keys of a PSK connection at both ends, as the cloud hands them out.
  void psk(const Vec& viewerSideServerKey = kServerPsk) {
    sio.setFlag(rfbsec::kRequiresPsk);
    cio.setFlag(rfbsec::kRequiresPsk);
    setPskEntries(sio, kServerPsk, kViewerPsk, publicKeyHash(viewerKey()));
    setPskEntries(cio, kViewerPsk, viewerSideServerKey, publicKeyHash(serverKey()));
  }
  void pskOnly() {
    sio.setFlag(rfbsec::kRequiresPsk);
    cio.setFlag(rfbsec::kRequiresPsk);
    setPskEntries(sio, kServerPsk, kViewerPsk, Vec());
    setPskEntries(cio, kViewerPsk, kServerPsk, Vec());
  }

  rfb::SConnection& newServer() {
    server = std::make_unique<rfb::SConnection>(&scb);
    server->accept(&sio);
    server->setFramebuffer(rfb::Rect(0, 0, 64, 48));
    server->setServerPixelFormat(rfb::PixelFormat::rgb888());
    server->setDesktopNameField("served");
    return *server;
  }

  void start(rfb::Version version = rfb::Version(5, 0)) {
    newServer();
    client = std::make_unique<rfb::CConnection>(&ccb);
    client->accept(&cio);
    client->setVersion(version);
    client->startProtocol();
    server->start();
  }

  // Runs processMsg while it makes progress, and again when the connection
  // asked for a turn (a verifier that resumed it), as its owner's loop does.
  template <typename Conn>
  static void pump(Conn& conn, rfbtest::MemIo& io) {
    for (int turn = 0; turn < 100; turn++) {
      int32_t marks = io.readableMarks;
      try {
        for (int i = 0; i < 10000 && conn.processMsg(); i++) {
        }
      } catch (const plat::Exception& e) {
        conn.closeWithError(e);
      }
      if (io.readableMarks == marks) return;
    }
  }
  void pumpServer() { pump(*server, sio); }
  void pumpClient() { pump(*client, cio); }

  // Moves bytes both ways until neither end has anything more to say.
  void run() {
    for (int round = 0; round < 100; round++) {
      Vec c2s = cio.takeOutput();
      if (trickle) {
        for (uint8_t b : c2s) {
          sio.feed(Vec{b});
          pumpServer();
        }
      } else {
        sio.feed(c2s);
      }
      pumpServer();
      Vec s2c = sio.takeOutput();
      cio.feed(s2c);
      pumpClient();
      if (c2s.empty() && s2c.empty()) return;
    }
    ADD_FAILURE() << "the two ends never went quiet";
  }

  bool normal() const {
    return server->state() == rfb::SConnection::kNormal &&
           client->state() == rfb::CConnection::kNormal;
  }

  // Traffic both ways under the current keys.
  void exchangeMessages(const std::string& tag) {
    size_t serverEvents = scb.events.size();
    client->writer()->keyEvent(0x61, true);
    std::string text = "from the server " + tag;
    server->getMsgWriter()->writeServerCutText(text.data(), int32_t(text.size()));
    client->writer()->keyEvent(0x61, false);
    run();
    ASSERT_GE(scb.events.size(), serverEvents + 2) << scb.joined();
    EXPECT_EQ(scb.events[serverEvents], "key 61 down") << scb.joined();
    EXPECT_EQ(scb.events[serverEvents + 1], "key 61 up") << scb.joined();
    EXPECT_EQ(ccb.lastCutText, text);
  }

  rfb::SProtoV5Up& sproto() { return *static_cast<rfb::SProtoV5Up*>(server->proto()); }
  rfb::CProtoV5Up& cproto() { return *static_cast<rfb::CProtoV5Up*>(client->getProto()); }
  uint32_t chosen() { return server->getSecurity() ? server->getSecurity()->getNumber() : 0; }

  // The server replaced by one read back from its serialised form.
  void handOver() {
    rdr::MemOutStream record;
    server->serialise(record);
    Vec bytes(record.data(), record.data() + record.length());
    server.reset();
    newServer();
    rdr::MemInStream in(bytes.data(), int32_t(bytes.size()));
    server->unserialise(in);
  }
};

struct SuiteCase {
  uint32_t suite;
  enum { kRA4, kPsk, kPskOnly } kind;
};

const SuiteCase kSuites[] = {
    {cs::kRA4_128, SuiteCase::kRA4},
    {cs::kRA4_256, SuiteCase::kRA4},
    {cs::kRA4b_256, SuiteCase::kRA4},
    {cs::kRA4ne_128, SuiteCase::kRA4},
    {cs::kRA4Psk_128, SuiteCase::kPsk},
    {cs::kRA4Psk_256, SuiteCase::kPsk},
    {cs::kRA4bPsk_256, SuiteCase::kPsk},
    {cs::kRA4PskOnly_128, SuiteCase::kPskOnly},
    {cs::kRA4PskOnly_256, SuiteCase::kPskOnly},
    {cs::kRA4bPskOnly_256, SuiteCase::kPskOnly},
};

void setUp(V5Pair& p, const SuiteCase& c) {
  p.suites({c.suite}, {c.suite});
  if (c.kind == SuiteCase::kPsk) p.psk();
  if (c.kind == SuiteCase::kPskOnly) p.pskOnly();
}

std::string suiteText(uint32_t suite) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s [0x%04x]", rfb::cipherSuiteName(suite).c_str(), suite);
  return buf;
}

TEST(SProtoV5, EverySuiteReachesNormalMessagesBothWays) {
  for (const SuiteCase& c : kSuites) {
    SCOPED_TRACE(suiteText(c.suite));
    V5Pair p;
    setUp(p, c);
    p.start();
    p.run();
    ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
    EXPECT_EQ(p.chosen(), c.suite);
    EXPECT_EQ(p.client->getSecurity()->getNumber(), c.suite);
    EXPECT_EQ(p.sproto().secState(), rfb::SProtoV5Up::PostAuth);
    EXPECT_EQ(p.server->version(), rfb::Version(5, 0));
    p.exchangeMessages("1");
    p.exchangeMessages("2");
  }
}

// Every byte of the viewer's messages (its offer with the PSK hint, the key
// exchange, the key messages and what follows) arrives on its own.
TEST(SProtoV5, ViewerBytesOneAtATime) {
  for (const SuiteCase& c : kSuites) {
    SCOPED_TRACE(suiteText(c.suite));
    V5Pair p;
    setUp(p, c);
    p.trickle = true;
    p.scb.rekey = true;
    p.start();
    p.run();
    ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
    p.exchangeMessages("trickled");
  }
}

// The masters of both directions in the core's saved state.
Vec masters(const rfb::CipherCore& core) {
  rdr::MemOutStream out;
  core.saveState(out);
  const uint8_t* p = out.data() + 3 * rfb::CipherCore::kCookieLen + 2;
  return Vec(p, p + 2 * rfb::CipherCore::kMasterLen);
}

TEST(SProtoV5, RekeyAfterAuthenticationOnlyWhenAsked) {
  for (bool rekey : {true, false}) {
    for (uint32_t suite : {cs::kRA4_128, cs::kRA4_256, cs::kRA4ne_128, cs::kRA4PskOnly_128}) {
      SCOPED_TRACE(suiteText(suite) + (rekey ? " re-keyed" : " not re-keyed"));
      V5Pair p;
      p.suites({suite}, {suite});
      if (suite == cs::kRA4PskOnly_128) p.pskOnly();
      p.scb.rekey = rekey;
      p.auth.held = true;
      p.start();
      p.run();
      ASSERT_EQ(p.sproto().secState(), rfb::SProtoV5Up::AuthProto) << p.scb.joined();
      Vec before = masters(p.sproto().cipher()->core());
      p.auth.last->release();
      p.run();
      ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
      EXPECT_EQ(masters(p.sproto().cipher()->core()) != before, rekey);
      p.exchangeMessages("after authentication");
    }
  }
}

TEST(SProtoV5, RA4neDropsToHmacAfterAuthenticationBothWays) {
  V5Pair p;
  p.suites({cs::kRA4ne_128}, {cs::kRA4ne_128});
  p.start();
  p.run();
  ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
  p.exchangeMessages("level 2");
  const rfb::CipherCore& core = p.sproto().cipher()->core();
  EXPECT_EQ(core.outAlgorithm(), rfb::kCipherAlgorithmHmacSha1);
  EXPECT_EQ(core.inAlgorithm(), rfb::kCipherAlgorithmHmacSha1);
  EXPECT_EQ(p.cproto().cipher()->core().outAlgorithm(), rfb::kCipherAlgorithmHmacSha1);
}

struct ChoiceCase {
  qvutil::SecNums server;
  qvutil::SecNums client;
  bool clientOrder;
  uint32_t chosen;
};

TEST(SProtoV5, SuiteChoiceFollowsTheOrderFlag) {
  const ChoiceCase cases[] = {
      {{cs::kRA4_128, cs::kRA4_256}, {cs::kRA4_256, cs::kRA4_128}, true, cs::kRA4_256},
      {{cs::kRA4_128, cs::kRA4_256}, {cs::kRA4_256, cs::kRA4_128}, false, cs::kRA4_128},
      {{cs::kRA4ne_128, cs::kRA4b_256},
       {cs::kRA4_128, cs::kRA4b_256, cs::kRA4ne_128},
       true,
       cs::kRA4b_256},
      {{cs::kRA4ne_128, cs::kRA4b_256},
       {cs::kRA4_128, cs::kRA4b_256, cs::kRA4ne_128},
       false,
       cs::kRA4ne_128},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.chosen) + (c.clientOrder ? " client order" : " server order"));
    V5Pair p;
    p.suites(c.server, c.client, c.clientOrder);
    p.start();
    p.run();
    ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
    EXPECT_EQ(p.chosen(), c.chosen);
  }
}

TEST(SProtoV5, NoCommonSuiteClosesWithNoMatchingCipherSuites) {
  V5Pair p;
  p.suites({cs::kRA4_128}, {cs::kRA4_256});
  p.start();
  p.run();
  EXPECT_EQ(p.server->state(), rfb::SConnection::kClosing);
  EXPECT_STREQ(p.server->closeReason().type(), "NoMatchingCipherSuites");
  EXPECT_EQ(p.server->closeReason().reason(), rfb::ConnClose::kAuth);
  // The wire carries the two low flags; the viewer marks the peer's close.
  EXPECT_TRUE(p.ccb.has("closing [NoMatchingCipherSuites] No matching cipher suites 17"))
      << p.ccb.joined();
}

// A server that does not allow 256-bit keys never chooses them, even when
// the owner configured them.
TEST(SProtoV5, SuiteRefusedForTheConnectionIsNeverChosen) {
  V5Pair p;
  p.smgr.allow256 = false;
  p.suites({cs::kRA4_256, cs::kRA4_128}, {cs::kRA4_256, cs::kRA4_128}, true);
  p.start();
  p.run();
  ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
  EXPECT_EQ(p.chosen(), cs::kRA4_128);
}

// The viewer holds another server key than the server: its hint does not
// match, the PSK suites drop out and nothing else may serve a PSK transport.
TEST(SProtoV5, WrongPskHintDropsTheSuites) {
  V5Pair p;
  p.suites({cs::kRA4Psk_256, cs::kRA4Psk_128, cs::kRA4_128}, {cs::kRA4Psk_256, cs::kRA4Psk_128});
  p.psk(kOtherPsk);
  p.start();
  p.run();
  EXPECT_TRUE(p.ccb.has("closing [NoMatchingCipherSuites] No matching cipher suites 17"))
      << p.ccb.joined();
}

TEST(SProtoV5, AccessDeniedAfterAuthentication) {
  V5Pair p;
  p.suites({cs::kRA4_128}, {cs::kRA4_128});
  p.auth.access = false;
  p.start();
  p.run();
  EXPECT_EQ(p.server->state(), rfb::SConnection::kClosing);
  EXPECT_EQ(p.client->state(), rfb::CConnection::kClosed) << p.ccb.joined();
  EXPECT_FALSE(p.scb.has("authenticated"));
}

// The key exchange done and both digests checked, the connection moves to
// a new object, which runs the authentication and goes on with the
// viewer's encrypted traffic.
TEST(SProtoV5, HandedOverAfterTheKeyExchange) {
  for (const SuiteCase& c : kSuites) {
    SCOPED_TRACE(suiteText(c.suite));
    V5Pair p;
    setUp(p, c);
    p.auth.held = true;
    p.start();
    p.run();
    ASSERT_EQ(p.sproto().secState(), rfb::SProtoV5Up::AuthProto) << p.scb.joined();
    p.auth.held = false;
    p.handOver();
    EXPECT_EQ(p.auth.created, 2);
    p.run();
    ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
    EXPECT_EQ(p.chosen(), c.suite);
    p.exchangeMessages("after hand-over");
  }
}

TEST(SProtoV5, HandedOverAfterAuthentication) {
  for (uint32_t suite : {cs::kRA4_256, cs::kRA4ne_128, cs::kRA4Psk_128}) {
    SCOPED_TRACE(suiteText(suite));
    V5Pair p;
    p.suites({suite}, {suite});
    if (suite == cs::kRA4Psk_128) p.psk();
    p.scb.rekey = true;
    p.start();
    p.run();
    ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
    p.exchangeMessages("before");
    p.handOver();
    p.exchangeMessages("after");
    p.exchangeMessages("again");
  }
}

TEST(SProtoV5, KeyExchangeStillRunningIsNotHandedOver) {
  V5Pair p;
  p.suites({cs::kRA4_128}, {cs::kRA4_128});
  p.start();
  // The viewer's version and offer only: the server has chosen and sent S1.
  p.cio.feed(p.sio.takeOutput());
  p.pumpClient();
  p.sio.feed(p.cio.takeOutput());
  p.pumpServer();
  ASSERT_EQ(p.sproto().secState(), rfb::SProtoV5Up::SecExchange);
  rdr::MemOutStream record;
  EXPECT_THROW(p.server->serialise(record), plat::Exception);
}

}  // namespace
