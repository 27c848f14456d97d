#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "MemDgram.h"
#include "MemIo.h"
#include "RecordingCallback.h"
#include "ServerFixture.h"
#include "ServerV5Pair.h"
#include "crypto/PskEntries.h"
#include "crypto/RsaPrivateKey.h"
#include "io/PortDgramSwitch.h"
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

namespace cs = rfb::cipherSuite;

using namespace rfbsectest;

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

// The viewer refreshes its keys while the server is still authenticating:
// the re-key after authentication rides on that change instead of starting
// a second one inside it.
TEST(SProtoV5, AuthenticatedWhileTheViewerRefreshesKeys) {
  V5Pair p;
  p.suites({cs::kRA4_128}, {cs::kRA4_128});
  p.scb.rekey = true;
  p.auth.held = true;
  p.start();
  p.run();
  ASSERT_EQ(p.sproto().secState(), rfb::SProtoV5Up::AuthProto) << p.scb.joined();
  p.cproto().cipher()->core().startRenegotiation();
  p.sio.feed(p.cio.takeOutput());
  p.pumpServer();
  ASSERT_TRUE(p.sproto().cipher()->core().inKeyNegotiation());
  p.auth.last->release();
  p.run();
  ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
  p.exchangeMessages("after both key changes");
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

// An RSA key made by `openssl genpkey`, read with libcrypto and put in our
// private form: the server's key comes from outside our own code.
std::unique_ptr<crypto::RsaPrivateKey> opensslKey(int bits) {
  std::string cmd =
      "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
      " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return nullptr;
  std::string pem;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) pem.append(buf, n);
  pclose(p);
  BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!pkey) return nullptr;
  const size_t full = size_t(bits) / 8, half = full / 2;
  rdr::MemOutStream form;
  form.writeU32(uint32_t(bits));
  auto put = [&](const char* name, size_t width) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(pkey, name, &bn);
    Vec b(width);
    BN_bn2binpad(bn, b.data(), int(width));
    BN_clear_free(bn);
    form.writeBytes(b.data(), int32_t(width));
  };
  for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D})
    put(name, full);
  for (const char* name :
       {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
        OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
    put(name, half);
  EVP_PKEY_free(pkey);
  auto key = std::make_unique<crypto::RsaPrivateKey>();
  rdr::MemInStream in(form.data(), form.length());
  if (!key->readPrivate(in)) return nullptr;
  key->check();
  return key;
}

// The viewer receives the very key openssl made, and the session runs on it.
TEST(SProtoV5, ServerKeysFromOpenssl) {
  for (int bits : {2048, 3072}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    std::unique_ptr<crypto::RsaPrivateKey> key = opensslKey(bits);
    ASSERT_TRUE(key) << "openssl genpkey gave no key";
    for (uint32_t suite : {cs::kRA4_256, cs::kRA4Psk_128}) {
      SCOPED_TRACE(suiteText(suite));
      V5Pair p(*key);
      p.suites({suite}, {suite});
      if (suite == cs::kRA4Psk_128) p.psk();
      p.start();
      p.run();
      ASSERT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
      rdr::MemOutStream pub;
      key->writePublic(pub, false);
      EXPECT_EQ(p.client->getSecurity()->getPeerId(), Vec(pub.data(), pub.data() + pub.length()));
      p.exchangeMessages("openssl key");
    }
  }
}

// The shared datagram sockets of both ends, each other's peer.
struct SharedSockets {
  iotest::MemDgram* server = new iotest::MemDgram;
  iotest::MemDgram* viewer = new iotest::MemDgram;
  plat::SharedPtr<io::Dgram> serverHolder{server};
  plat::SharedPtr<io::Dgram> viewerHolder{viewer};

  explicit SharedSockets(V5Pair& p) {
    server->peer = viewer;
    viewer->peer = server;
    p.sio.sharedSocket = attach(serverHolder);
    p.cio.sharedSocket = attach(viewerHolder);
  }
  static plat::SharedPtr<io::DgramSwitch> attach(plat::SharedPtr<io::Dgram> socket) {
    auto* sw = new io::PortDgramSwitch(socket);
    sw->listen();
    return plat::SharedPtr<io::DgramSwitch>(sw);
  }
};

// Version 6 without media: the security phase to the viewer's ClientInit,
// which this server object hands on rather than answers; the media channel
// both ends opened is protected under the suite's keys.
TEST(SProtoV6NoRtp, SecurityPhaseWithTheLandedViewer) {
  for (const SuiteCase& c : {kSuites[0], kSuites[3], kSuites[5], kSuites[9]}) {
    SCOPED_TRACE(suiteText(c.suite));
    V5Pair p;
    setUp(p, c);
    SharedSockets sockets(p);
    p.start(rfb::Version(6, 0));
    p.run();
    EXPECT_EQ(p.server->version(), rfb::Version(6, 0));
    EXPECT_EQ(p.chosen(), c.suite);
    EXPECT_TRUE(p.ccb.has("authenticated")) << p.ccb.joined();
    EXPECT_TRUE(p.server->session());
    // The viewer's ClientInit reached a server that cannot answer it: the
    // connection ends, the process does not.
    EXPECT_EQ(p.server->state(), rfb::SConnection::kClosing);
    EXPECT_NE(std::string(p.server->closeReason().msg()).find("writeServerInit"), std::string::npos)
        << p.server->closeReason().msg();
    ASSERT_TRUE(p.server->mediaChannelProtected());
    ASSERT_TRUE(p.client->mediaChannelProtected());
    // A datagram each way under the suite's media keys, through the
    // shared sockets' port switches.
    iotest::CollectingHandler atServer, atViewer;
    p.server->mediaChannel()->setHandler(&atServer);
    p.client->mediaChannel()->setHandler(&atViewer);
    const std::string up = "media from the viewer", down = "media from the server";
    p.client->mediaChannel()->sendBytes(up.data(), uint32_t(up.size()));
    ASSERT_EQ(sockets.server->pending.size(), 1u);
    EXPECT_EQ(sockets.server->pending.front().find("media"), std::string::npos);
    sockets.server->notify();
    EXPECT_EQ(atServer.got, std::vector<std::string>{up});
    p.server->mediaChannel()->sendBytes(down.data(), uint32_t(down.size()));
    sockets.viewer->notify();
    EXPECT_EQ(atViewer.got, std::vector<std::string>{down});
  }
}

// A version-6 connection handed to another object once the viewer is
// authenticated (as the root co-process hands it to the server program,
// before the viewer's ClientInit is read) keeps its media channel
// protected: the object that reads it back keys the channel it has opened
// by then from the restored keys, and follows the key changes after.
TEST(SProtoV6NoRtp, HandedOverTheMediaChannelStaysProtected) {
  for (const SuiteCase& c : {kSuites[0], kSuites[3], kSuites[5], kSuites[9]}) {
    SCOPED_TRACE(suiteText(c.suite));
    V5Pair p;
    setUp(p, c);
    SharedSockets sockets(p);
    p.start(rfb::Version(6, 0));
    // Both ends talk until the viewer is told it is authenticated; its
    // ClientInit then waits, unread by the server.
    for (int round = 0; round < 100 && !p.ccb.has("authenticated"); round++) {
      p.feed(p.sio, p.cio.takeOutput(), &V5Pair::pumpServer);
      p.feed(p.cio, p.sio.takeOutput(), &V5Pair::pumpClient);
    }
    ASSERT_TRUE(p.ccb.has("authenticated")) << p.scb.joined() << " / " << p.ccb.joined();
    p.handOver();
    // The new object reads what waited (RA4ne's switch of the viewer's
    // direction among it), up to the ClientInit it cannot answer.
    p.feed(p.sio, p.cio.takeOutput(), &V5Pair::pumpServer);
    ASSERT_TRUE(p.server->mediaChannel()) << "no media channel after the hand-over";
    ASSERT_TRUE(p.server->mediaChannelProtected());
    iotest::CollectingHandler atServer, atViewer;
    p.server->mediaChannel()->setHandler(&atServer);
    p.client->mediaChannel()->setHandler(&atViewer);
    const std::string up = "media from the viewer", down = "media from the server";
    p.client->mediaChannel()->sendBytes(up.data(), uint32_t(up.size()));
    ASSERT_EQ(sockets.server->pending.size(), 1u);
    sockets.server->notify();
    EXPECT_EQ(atServer.got, std::vector<std::string>{up});
    p.server->mediaChannel()->sendBytes(down.data(), uint32_t(down.size()));
    sockets.viewer->notify();
    EXPECT_EQ(atViewer.got, std::vector<std::string>{down});
    p.server->mediaChannel()->setHandler(nullptr);
    p.client->mediaChannel()->setHandler(nullptr);
  }
}

TEST(SProtoV6NoRtp, NotOfferedWithoutASharedDatagramSocket) {
  V5Pair p;
  p.suites({cs::kRA4_128}, {cs::kRA4_128});
  p.start(rfb::Version(6, 0));
  p.run();
  EXPECT_EQ(p.server->version(), rfb::Version(5, 0));
  EXPECT_TRUE(p.normal()) << p.scb.joined() << " / " << p.ccb.joined();
}

}  // namespace
