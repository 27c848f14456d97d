/*
 * Runs both ends of the pre-shared-key handshakes on one thread over a Unix socket pair. A
 * Handshake owns two Ends: exchange() passes the key exchange messages between them, then
 * digests() gives the agreed secret to each cipher core and swaps notifications and digests. Since
 * nothing runs concurrently, a side has to write and flush before the other reads, and the order
 * of calls keeps to that. The tests compare the resulting secrets and session ids, then provoke
 * failures with differing keys, wrong RSA digests, short keys and a message out of turn.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "V5ServerSuite.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "rdr/FdInStream.h"
#include "rdr/FdOutStream.h"
#include "rdr/FramedInStream.h"
#include "rdr/FramedOutStream.h"
#include "rfb/BadIdException.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherSuites.h"
#include "rfb/Connection.h"
#include "rfb/MsgWriter.h"
#include "rfbsec/CipherAesGcm.h"
#include "rfbsec/CipherRA4Psk.h"
#include "rfbsec/PskKeys.h"

namespace {

using rfbsec::CipherRA4;
using rfbsec::PskExchange;
using rfbsec::PskKeys;
using Vec = std::vector<uint8_t>;

// Generates each key on first use and keeps it for the rest of the process, so the many handshakes
// below don't pay for RSA generation again. which indexes a two-element array: 0 is the client's
// key in these tests, 1 the server's.
const crypto::RsaPrivateKey& rsaKey(int which) {
  static std::unique_ptr<crypto::RsaPrivateKey> keys[2];
  if (!keys[which]) {
    keys[which] = std::make_unique<crypto::RsaPrivateKey>();
    // generateStep does the work in slices and returns true once the key is finished.
    while (!keys[which]->generateStep(1024, INT64_MAX)) {
    }
  }
  return *keys[which];
}

using rfbsectest::publicKeyHash;

void fill(plat::MBuf& b, const Vec& v) {
  // Marked secure before the assignment, so the buffer already has that property when the key
  // bytes arrive.
  b.setSecure(true);
  b.assign(int32_t(v.size()), v.data());
}

PskKeys keys(const Vec& viewer, const Vec& server, const Vec& rsaHash) {
  PskKeys k;
  fill(k.viewerKey, viewer);
  fill(k.serverKey, server);
  fill(k.peerRsaHash, rsaHash);
  return k;
}

// Messages in frame format 4 on a descriptor.
class FramedWriter : public rfb::MsgWriter {
 public:
  // The base class is built before framed_ exists, so it gets null streams and out_ is pointed at
  // the framed stream in the body.
  explicit FramedWriter(rdr::OutStream* raw) : MsgWriter(nullptr, nullptr), framed_(raw) {
    out_ = &framed_;
  }
  rdr::OutStream& startMsg(int type) override {
    framed_.startMsg();
    // The type goes first in the body as a u16; End::open reads it back in the same form.
    framed_.writeU16(static_cast<uint16_t>(type));
    return framed_;
  }
  void endMsg(bool flush) override { framed_.endMsg(flush); }
  void setUnderlying(rdr::OutStream* raw) { framed_.setUnderlying(raw); }

 private:
  rdr::OutStreamV4 framed_;
};

// One end of the socket pair: its key exchange, then a cipher core that
// sends its notification and digest and checks the peer's, optionally with
// the suite's record protection switching the streams as the keys change.
struct End : rfb::CipherCoreCallback {
  // Where the record protection puts its streams.
  class Conn : public rfb::Connection {
   public:
    explicit Conn(End* end) : rfb::Connection(nullptr), end_(end) {}
    // Only the stream beneath the framing is swapped. The framed reader itself stays, so code
    // holding a reference to it carries on across a key change.
    void inStreamChanged() override { end_->in.setUnderlying(inStream()); }
    void outStreamChanged() override { end_->writer.setUnderlying(outStream()); }

   private:
    End* end_;
  };

  End(int fd, uint32_t suite, bool server, bool withProtection)
      : rawIn(fd), rawOut(fd), conn(this), in(&rawIn), writer(&rawOut), core(suite, server, this) {
    // Both ends share one thread, so a message that was never sent would otherwise leave the read
    // waiting forever.
    rawIn.setTimeout(20000);
    conn.setInStream(&rawIn);
    conn.setOutStream(&rawOut);
    if (withProtection) protection = std::make_unique<rfbsec::CipherAesGcm>(suite, conn, server);
  }

  // The core calls this when its sending keys change. The receiving side is switched by hand in
  // receiveNotification. Without protection both directions stay on the raw descriptors.
  void outgoingKeysChanged() override {
    if (protection) protection->outgoingKeysChanged(core);
  }
  void checkIncomingAlgorithm(uint32_t) override {}
  rfb::MsgWriter* getWriter() override { return &writer; }
  // The flag is the tests' evidence that the peer's digest was accepted; it stays false if
  // processPeerDigest throws.
  void peerDigestVerified(crypto::Bytes) override { digestVerified = true; }

  // Opens the next message and checks its type.
  void open(int type) {
    // Must be paired with close() or endMsg(). A failing ASSERT_EQ returns from this helper alone,
    // so the caller continues with the failure recorded.
    in.startMsg(true);
    ASSERT_EQ(in.readU16(), uint32_t(type));
  }
  void close() {
    EXPECT_TRUE(in.atEnd()) << "bytes left in the message";
    in.endMsg();
  }
  void receiveKeyExchange() {
    open(CipherRA4::kMsgType);
    // processMsg is given the writer because it may answer at once: when the client handles S1
    // here, it also sends the C1 that the server reads next.
    ASSERT_TRUE(kex->processMsg(in, writer));
    close();
  }
  // The peer's notification; its digest comes under the new keys.
  void receiveNotification() {
    // Type 22 carries both the notification and the digest, so only the order of reading tells
    // them apart.
    open(22);
    core.processKeyMsg(in);
    close();
    // Switched only once the message is closed: the notification itself came under the old keys,
    // and the next message is the first under the new ones.
    if (protection) protection->incomingKeysChanged(core);
  }
  void send(int type, const std::string& body) {
    rdr::OutStream& out = writer.startMsg(type);
    out.writeBytes(body.data(), static_cast<int32_t>(body.size()));
    writer.endMsg(true);
  }
  std::string receive(int type) {
    open(type);
    std::string body;
    // Large bodies are taken in pieces behind checkpoints, as the protocol
    // readers do, so that the record buffer never has to hold them whole.
    while (!in.atEnd()) {
      body.push_back(static_cast<char>(in.readU8()));
      if (body.size() % 1024 == 0) in.setCheckpoint();
    }
    // The loop has already run to the end of the message, so the leftover check in close() isn't
    // needed.
    in.endMsg();
    return body;
  }

  // Members are constructed in this order. The raw streams come first because in and writer are
  // given their addresses.
  rdr::FdInStream rawIn;
  rdr::FdOutStream rawOut;
  Conn conn;
  rdr::InStreamV4 in;
  FramedWriter writer;
  // Null until Handshake picks the class that fits the suite.
  std::unique_ptr<PskExchange> kex;
  std::unique_ptr<rfbsec::CipherAesGcm> protection;
  rfb::CipherCore core;
  bool digestVerified = false;
};

struct SocketPair {
  int fds[2];
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    close(fds[0]);
    close(fds[1]);
  }
};

struct Handshake {
  // Declared first and so destroyed last: the descriptors stay open for as long as the two Ends
  // that use them.
  SocketPair sockets;
  End client;
  End server;
  uint32_t suite;

  Handshake(uint32_t s, PskKeys clientKeys, PskKeys serverKeys, bool withProtection = false)
      : client(sockets.fds[0], s, false, withProtection),
        server(sockets.fds[1], s, true, withProtection),
        suite(s) {
    // RA4-PSK suites also authenticate with RSA, so each side gets its own private key; the
    // PSK-only classes take none.
    if (rfbsec::isRA4PskSuite(s)) {
      client.kex = std::make_unique<rfbsec::CipherRA4Psk>(s, CipherRA4::kClient, &rsaKey(0),
                                                          std::move(clientKeys));
      server.kex = std::make_unique<rfbsec::CipherRA4Psk>(s, CipherRA4::kServer, &rsaKey(1),
                                                          std::move(serverKeys));
    } else {
      client.kex =
          std::make_unique<rfbsec::CipherPskOnly>(s, CipherRA4::kClient, std::move(clientKeys));
      server.kex =
          std::make_unique<rfbsec::CipherPskOnly>(s, CipherRA4::kServer, std::move(serverKeys));
    }
  }

  // S1, C1 and, for RA4-PSK, S2.
  void exchange() {
    server.kex->start(server.writer);
    client.receiveKeyExchange();
    server.receiveKeyExchange();
    // After S1 a PSK-only client is complete, and a further read would wait for a message that
    // never comes. An RA4-PSK client still needs S2.
    if (!client.kex->complete()) client.receiveKeyExchange();
    ASSERT_TRUE(client.kex->complete());
    ASSERT_TRUE(server.kex->complete());
  }

  // Both cores take the secret; each sends its notification and digest and
  // checks the other's.
  void digests() {
    Vec clientRandom(32, 0xC1), serverRandom(32, 0x5E), transcript{5, 0, 0, 0};
    // Each core takes its own random first and the peer's second, hence the swapped arguments; the
    // transcript start is the same for both.
    client.core.setInitialCookies(clientRandom, serverRandom, transcript);
    server.core.setInitialCookies(serverRandom, clientRandom, transcript);
    for (End* e : {&client, &server})
      e->core.establishSharedSecret(
          {e->kex->sharedSecret().data(), size_t(e->kex->sharedSecret().size())},
          {e->kex->transcript().data(), size_t(e->kex->transcript().size())});
    // Both sides send before either reads. Each call puts out the notification and then the
    // digest, which the later reads take in that order.
    server.core.sendNotification(false);
    client.core.sendNotification(false);
    for (End* e : {&client, &server}) e->receiveNotification();
    const plat::MBuf& serverId = client.kex->peerKeyBytes();
    const plat::MBuf& clientId = server.kex->peerKeyBytes();
    client.open(22);
    // Each digest is checked against the peer key bytes learned in the key exchange. The client
    // goes first, so when the keys differ its exception ends the function before the server checks
    // anything.
    client.core.processPeerDigest(client.in, {serverId.data(), size_t(serverId.size())});
    client.close();
    server.open(22);
    server.core.processPeerDigest(server.in, {clientId.data(), size_t(clientId.size())});
    server.close();
  }
};

const uint32_t kSuites[] = {rfb::cipherSuite::kRA4Psk_128,     rfb::cipherSuite::kRA4Psk_256,
                            rfb::cipherSuite::kRA4bPsk_256,    rfb::cipherSuite::kRA4PskOnly_128,
                            rfb::cipherSuite::kRA4PskOnly_256, rfb::cipherSuite::kRA4bPskOnly_256};

// Lengths and fill bytes both differ, so swapping the keys or leaving one out changes the secret.
const Vec kViewerKey(16, 0x11), kServerKey(24, 0x22);

// Each side holds the digest of the other's RSA key.
PskKeys clientKeys(const Vec& viewer = kViewerKey, const Vec& server = kServerKey) {
  return keys(viewer, server, publicKeyHash(rsaKey(1)));
}
PskKeys serverKeys(const Vec& viewer = kViewerKey, const Vec& server = kServerKey) {
  return keys(viewer, server, publicKeyHash(rsaKey(0)));
}

TEST(PskHandshake, MatchingKeysAgreeOnEverySuite) {
  for (uint32_t suite : kSuites) {
    SCOPED_TRACE(rfb::cipherSuiteName(suite).c_str());
    Handshake h(suite, clientKeys(), serverKeys(), true);
    h.exchange();
    ASSERT_NO_THROW(h.digests());
    // Records now travel under AES-GCM both ways.
    h.client.send(100, "from the viewer");
    // Passes 19 of the 1024-byte checkpoints in receive(). Both sends come before either receive,
    // so the sockets have to buffer the messages in the meantime.
    h.server.send(101, std::string(20000, 's'));
    EXPECT_EQ(h.server.receive(100), "from the viewer");
    EXPECT_EQ(h.client.receive(101), std::string(20000, 's'));
    // The texts would arrive just as well unprotected; these two checks show that the raw streams
    // were really replaced.
    EXPECT_NE(h.client.conn.outStream(), &h.client.rawOut);
    EXPECT_NE(h.server.conn.inStream(), &h.server.rawIn);
    EXPECT_TRUE(h.client.digestVerified);
    EXPECT_TRUE(h.server.digestVerified);
    const plat::MBuf& a = h.client.core.sessionId();
    const plat::MBuf& b = h.server.core.sessionId();
    ASSERT_EQ(a.size(), 32);
    EXPECT_EQ(Vec(a.begin(), a.end()), Vec(b.begin(), b.end()));
  }
}

TEST(PskHandshake, SecretEndsWithBothKeysViewerFirst) {
  Handshake h(rfb::cipherSuite::kRA4PskOnly_128, clientKeys(), serverKeys());
  h.exchange();
  const plat::MBuf& s = h.client.kex->sharedSecret();
  // 40 is 16 bytes of viewer key plus 24 of server key.
  Vec tail(s.end() - 40, s.end());
  Vec want = kViewerKey;
  want.insert(want.end(), kServerKey.begin(), kServerKey.end());
  EXPECT_EQ(tail, want);
  EXPECT_EQ(s.size(), 32 + 40);  // X25519 output, then the keys
  // A PSK-only exchange carries no RSA key, so there are no peer key bytes.
  EXPECT_TRUE(h.client.kex->peerKeyBytes().empty());
}

// Only the server's pre-shared keys are changed and the RSA digests stay right. The key exchange
// therefore completes, and the difference first shows in the digest.
TEST(PskHandshake, MismatchingKeysFailTheDigest) {
  Vec otherViewer(16, 0x33), otherServer(24, 0x44);
  struct Case {
    const char* what;
    Vec viewer, server;
  };
  const Case cases[] = {
      {"viewer key differs", otherViewer, kServerKey},
      {"server key differs", kViewerKey, otherServer},
      {"keys swapped", kServerKey, kViewerKey},
  };
  for (uint32_t suite : kSuites) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rfb::cipherSuiteName(suite).c_str()) + ", " + c.what);
      Handshake h(suite, clientKeys(), serverKeys(c.viewer, c.server));
      h.exchange();
      try {
        h.digests();
        ADD_FAILURE() << "digest accepted";
      } catch (const plat::ProtocolError& e) {
        EXPECT_STREQ(e.msg(), "Protocol error: security failure (digest mismatch)");
      }
      // The client is the first to check, so its flag is the one that matters here.
      EXPECT_FALSE(h.client.digestVerified);
    }
  }
}

TEST(PskHandshake, WrongRsaKeyDigestIsABadIdentity) {
  for (bool clientSide : {true, false}) {
    SCOPED_TRACE(clientSide ? "client checks the server" : "server checks the client");
    // The checking side is given the digest of its own key: the client expects the digest of key 1
    // and gets that of key 0.
    Vec wrong = publicKeyHash(rsaKey(clientSide ? 0 : 1));  // the other key's digest
    PskKeys c = clientSide ? keys(kViewerKey, kServerKey, wrong) : clientKeys();
    PskKeys s = clientSide ? serverKeys() : keys(kViewerKey, kServerKey, wrong);
    Handshake h(rfb::cipherSuite::kRA4Psk_128, std::move(c), std::move(s));
    h.server.kex->start(h.server.writer);
    // When the client checks, S1 already throws. Otherwise the client accepts S1 and sends C1, and
    // the server throws on reading that.
    try {
      h.client.receiveKeyExchange();
      h.server.receiveKeyExchange();
      ADD_FAILURE() << "identity accepted";
    } catch (const rfb::BadIdException& e) {
      EXPECT_STREQ(e.msg(), "Bad peer identity");
      EXPECT_EQ(e.reason(), rfb::ConnClose::kAuth);
    }
  }
}

TEST(PskHandshake, KeysTooShortOrWithoutRsaDigestAreRefused) {
  struct Case {
    const char* what;
    uint32_t suite;
    // A plain function pointer suffices because the lambdas capture nothing; each call builds
    // fresh keys to move into the constructor.
    PskKeys (*make)();
    const char* error;
  };
  const Case cases[] = {
      {"short viewer key", rfb::cipherSuite::kRA4PskOnly_128,
       [] { return keys(Vec(15, 1), kServerKey, {}); }, "PSK too short"},
      {"short server key", rfb::cipherSuite::kRA4Psk_128,
       [] { return keys(kViewerKey, Vec(8, 1), Vec(32, 1)); }, "PSK too short"},
      {"no RSA digest", rfb::cipherSuite::kRA4Psk_256,
       [] { return keys(kViewerKey, kServerKey, {}); }, "PSK not available for connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // The constructors do the checking, so a temporary is enough and no message is exchanged.
      if (rfbsec::isRA4PskSuite(c.suite))
        rfbsec::CipherRA4Psk(c.suite, CipherRA4::kClient, &rsaKey(0), c.make());
      else
        rfbsec::CipherPskOnly(c.suite, CipherRA4::kClient, c.make());
      ADD_FAILURE() << "keys accepted";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), c.error);
    }
  }
}

TEST(PskHandshake, MessageOutOfTurnIsRefused) {
  Handshake h(rfb::cipherSuite::kRA4PskOnly_256, clientKeys(), serverKeys());
  h.exchange();
  // A further S1 after the exchange ended.
  h.server.writer.startMsg(CipherRA4::kMsgType).writeU8(0);
  // Written straight to the stream, past the server's own key exchange object, which has finished.
  h.server.writer.endMsg(true);
  // open() accepts the type, so what processMsg refuses below is the timing and not an unknown
  // message.
  h.client.open(CipherRA4::kMsgType);
  EXPECT_THROW(h.client.kex->processMsg(h.client.in, h.client.writer), plat::ProtocolError);
}

}  // namespace
