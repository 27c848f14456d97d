/*
 * Runs two cipher cores against each other in memory, then checks the cipher suite table. A Pair
 * joins a client Side and a server Side by two pipes; each core writes its key messages through
 * its Side's PipeWriter, and the other Side's pump reads them and feeds its own core. Nothing
 * moves until a test calls pump, so the order of the pump calls is the order of the protocol's
 * flights. Success is judged by equal keys, the counters, the rekey state and the number of
 * digests verified.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/BinToHex.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemIoStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CCipher.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgWriter.h"

namespace {

using Buf = std::vector<uint8_t>;

// Half-open: range(0, 32) gives the 32 bytes 0x00 to 0x1F.
Buf range(int from, int to) {
  Buf b;
  for (int i = from; i < to; i++) b.push_back(static_cast<uint8_t>(i));
  return b;
}
Buf text(const char* s) { return Buf(s, s + std::strlen(s)); }
std::string hex(const plat::MBuf& b) {
  return plat::binToHex(static_cast<size_t>(b.size()), b.data()).c_str();
}

// Key messages straight into a pipe: a u16 type, then the body.
class PipeWriter : public rfb::MsgWriter {
 public:
  explicit PipeWriter(rdr::OutStream* out) : rfb::MsgWriter(nullptr, out) {}
  rdr::OutStream& startMsg(int type) override {
    out_->writeU16(static_cast<uint16_t>(type));
    return *out_;
  }
  // Without flush the message stays in the stream, which lets a core send several messages and
  // flush once; some tests therefore flush the writer themselves before pumping the peer.
  void endMsg(bool flush) override {
    if (flush) out_->flush();
  }
};

// One end: a core whose key messages go to the peer's pipe, and the
// dispatch of the peer's messages that a protocol object runs.
struct Side : rfb::CipherCoreCallback {
  Side(uint32_t suite, bool server, rdr::MemIoStream* in, rdr::MemIoStream* out)
      : core(suite, server, this), writer(out), in(in) {}
  void outgoingKeysChanged() override { outChanges++; }
  // Accepts just the algorithm already in use, so a refresh with the same index passes and a real
  // change of algorithm is refused by exception.
  void checkIncomingAlgorithm(uint32_t index) override {
    if (index != core.inAlgorithm()) throw plat::ProtocolError("level not defined");
  }
  rfb::MsgWriter* getWriter() override { return &writer; }
  void peerDigestVerified(crypto::Bytes) override { verified++; }

  // Every message waiting; returns how many.
  int pump() {
    int n = 0;
    while (in->hasData()) {
      EXPECT_EQ(in->readU16(), 22);
      // The choice must be made anew for each message: a notification that announces a digest
      // makes the core expect it as the next message, and that one goes to a different method.
      // Both methods want the type already read.
      if (core.expectingPeerDigest())
        core.processPeerDigest(*in, peerId);
      else
        core.processKeyMsg(*in);
      in->setCheckpoint();
      n++;
    }
    return n;
  }
  // Returns 28 bytes of key material for one direction as this end sees it; one side's outgoing
  // material should equal the other's incoming.
  plat::MBuf material(bool incoming) {
    plat::MBuf m;
    core.deriveKeyingMaterial(m, 28, incoming, true);
    return m;
  }

  rfb::CipherCore core;
  PipeWriter writer;
  rdr::MemIoStream* in;
  Buf peerId;
  int outChanges = 0;
  int verified = 0;
};

struct Pair {
  explicit Pair(uint32_t suite = rfb::cipherSuite::kRA4_128)
      : client(suite, false, &s2c, &c2s), server(suite, true, &c2s, &s2c) {}

  // The initial establishment as after a key exchange: both sides notify
  // and send digests, then read each other's.
  void establish(const Buf& clientTranscript = text("transcript"),
                 const Buf& serverTranscript = text("transcript")) {
    // Three ranges without a common byte, so mixing up the cookies or the secret changes the
    // result. The hex constants in DerivationMatchesIndependentHkdf depend on these values and on
    // the transcript and extra strings, so they must change together.
    Buf cr = range(0, 32), sr = range(0x20, 0x40), secret = range(0x40, 0x60);
    // Each core is given its own cookie first and the peer's second, hence the swapped arguments
    // on the server.
    client.core.setInitialCookies(cr, sr, clientTranscript);
    server.core.setInitialCookies(sr, cr, serverTranscript);
    server.core.establishSharedSecret(secret, text("extra"));
    server.core.sendNotification(false);
    client.core.establishSharedSecret(secret, text("extra"));
    client.core.sendNotification(false);
    // Both notifications and digests are already in the pipes by now, so each side needs a single
    // pump to finish.
    client.pump();
    server.pump();
  }
  // Keys of each direction agree between the ends.
  void expectMatchingKeys() {
    EXPECT_TRUE(client.material(false) == server.material(true));
    EXPECT_TRUE(client.material(true) == server.material(false));
    // The two directions must not share keys, which equal material at both ends would not reveal
    // by itself.
    EXPECT_FALSE(client.material(false) == client.material(true));
  }

  // Declared before the sides so that the pipes outlive them; the sides keep plain pointers to
  // them. The client reads s2c and writes c2s, the server the reverse.
  rdr::MemIoStream c2s, s2c;
  Side client, server;
};

TEST(CipherCore, EstablishmentAgreesOnSessionIdAndKeys) {
  Pair p;
  p.establish();
  for (Side* s : {&p.client, &p.server}) {
    EXPECT_FALSE(s->core.initialCookies());
    EXPECT_FALSE(s->core.inKeyNegotiation());
    EXPECT_FALSE(s->core.expectingPeerDigest());
    // One digest checked and one change of outgoing keys for each end, so nothing was processed
    // twice.
    EXPECT_EQ(s->verified, 1);
    EXPECT_EQ(s->outChanges, 1);
  }
  EXPECT_EQ(hex(p.client.core.sessionId()), hex(p.server.core.sessionId()));
  p.expectMatchingKeys();
}

// The derivation with the labels of docs/protocol/ra4.md, computed
// independently (Python's hmac and hashlib) for fixed inputs.
TEST(CipherCore, DerivationMatchesIndependentHkdf) {
  Pair p;
  p.establish();
  EXPECT_EQ(hex(p.client.core.sessionId()),
            "5a4917da5dea062f3a01c07c1666ff142fe9835906b5d5313d4943b7587b8c5b");
  EXPECT_EQ(hex(p.client.material(false)),
            "4bc1c2e34a0f9cd9741ce1dbfc206198f1036c4d733e9d7c073544a4");

  // The client's digest is the 32 bytes after type and subtype in its
  // second message.
  Pair q;
  Buf cr = range(0, 32), sr = range(0x20, 0x40);
  q.client.core.setInitialCookies(cr, sr, text("transcript"));
  q.client.core.establishSharedSecret(range(0x40, 0x60), text("extra"));
  q.client.core.sendNotification(false);
  rdr::MemIoStream& wire = q.c2s;
  uint8_t head[5], digest[32];
  wire.copyBytes(head, 5);  // type 22, subtype 0, no cookie, digest follows
  EXPECT_EQ(wire.readU16(), 22);
  EXPECT_EQ(wire.readU8(), 2);
  wire.copyBytes(digest, 32);
  EXPECT_EQ(std::string(plat::binToHex(32, digest).c_str()),
            "f6816ac1e3f6cd5b5c099e77b2af14f965204381154d3e8bceb6322edc1f531f");
}

TEST(CipherCore, DifferentTranscriptsFailTheDigest) {
  Pair p;
  Buf cr = range(0, 32), sr = range(0x20, 0x40), secret = range(0x40, 0x60);
  p.client.core.setInitialCookies(cr, sr, text("offer A"));
  p.server.core.setInitialCookies(sr, cr, text("offer B"));
  p.server.core.establishSharedSecret(secret, {});
  p.server.core.sendNotification(false);
  p.client.core.establishSharedSecret(secret, {});
  p.client.core.sendNotification(false);
  try {
    // The secret and cookies agree, so the differing transcripts alone make the server's digest
    // fail at the client.
    p.client.pump();
    FAIL() << "digest accepted";
  } catch (const plat::ProtocolError& e) {
    EXPECT_STREQ(e.msg(), "Protocol error: security failure (digest mismatch)");
  }
}

TEST(CipherCore, RenegotiationFromEitherSideRekeysBothDirections) {
  for (bool serverStarts : {true, false}) {
    SCOPED_TRACE(serverStarts);
    Pair p;
    p.establish();
    plat::MBuf before;
    // A copy from before the re-key, to prove that the keys really changed and do not merely still
    // agree.
    before.assign(p.client.material(false));
    Side& a = serverStarts ? p.server : p.client;
    Side& b = serverStarts ? p.client : p.server;
    a.core.startRenegotiation();
    EXPECT_TRUE(a.core.inKeyNegotiation());
    b.pump();  // request: b answers with its cookie and digest
    EXPECT_EQ(b.core.rekeyState(), rfb::CipherCore::SENT_NF2_OR_LF);
    a.pump();  // response: a switches both ways and notifies
    EXPECT_EQ(a.core.rekeyState(), 0u);
    b.pump();
    EXPECT_EQ(b.core.rekeyState(), 0u);
    // One digest from establish plus one from the renegotiation.
    EXPECT_EQ(a.verified, 2);
    EXPECT_EQ(b.verified, 2);
    p.expectMatchingKeys();
    EXPECT_FALSE(before == p.client.material(false));
    EXPECT_EQ(p.client.core.outCounter(), 0u);
    EXPECT_EQ(p.server.core.inCounter(), 0u);
  }
}

TEST(CipherCore, SimultaneousRenegotiationEndsIdleWithEqualKeys) {
  Pair p;
  p.establish();
  // Both requests are sent before either side reads, so they cross in the pipes. Each core meets a
  // request while its own is outstanding.
  p.client.core.startRenegotiation();
  p.server.core.startRenegotiation();
  p.client.pump();
  p.server.pump();
  p.client.pump();
  p.server.pump();
  EXPECT_EQ(p.client.core.rekeyState(), 0u);
  EXPECT_EQ(p.server.core.rekeyState(), 0u);
  // Still one new digest per side: the crossed requests end in one re-key, not two.
  EXPECT_EQ(p.client.verified, 2);
  EXPECT_EQ(p.server.verified, 2);
  p.expectMatchingKeys();
}

TEST(CipherCore, KeyRefreshAdvancesOneDirection) {
  Pair p;
  p.establish();
  plat::MBuf before;
  before.assign(p.client.material(false));
  // Index 1 is the algorithm already in use, so this is a refresh: new outgoing keys without a
  // renegotiation.
  p.client.core.changeOutgoingAlgorithm(1);
  p.client.writer.flush();
  EXPECT_EQ(p.client.core.outCounter(), 1u);
  // The refresh and the digest that follows it make two messages.
  EXPECT_EQ(p.server.pump(), 2);
  EXPECT_EQ(p.server.core.inCounter(), 1u);
  EXPECT_EQ(p.server.verified, 2);
  p.expectMatchingKeys();
  EXPECT_FALSE(before == p.client.material(false));
  // The server's own sending direction is untouched by the client's refresh.
  EXPECT_EQ(p.server.core.outCounter(), 0u);
}

// A key message after its type, fed to a core.
void feed(Side& s, const Buf& body) {
  rdr::MemInStream in(body.data(), static_cast<int32_t>(body.size()));
  s.core.processKeyMsg(in);
}

TEST(CipherCore, RefusesKeyMessagesOutOfSequence) {
  Buf cookie(32, 7);
  auto withCookie = [&](Buf head) {
    head.insert(head.end(), cookie.begin(), cookie.end());
    return head;
  };
  struct Case {
    const char* name;
    Buf body;
    const char* error;
  } cases[] = {
      {"refresh before the first digest", {1, 1}, "cipher not established"},
      {"cookie while initial", withCookie({0, 1, 1}), "bad key exchange sequence"},
      {"no digest while initial", {0, 0, 0}, "bad key exchange sequence"},
      {"unknown subtype", {7}, "invalid subtype"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    Buf cr = range(0, 32), sr = range(0x20, 0x40);
    // Cookies and secret are set but no digest has been read, so the core is still in its initial
    // establishment, where these messages do not belong.
    p.client.core.setInitialCookies(cr, sr, {});
    p.client.core.establishSharedSecret(range(1, 33), {});
    try {
      feed(p.client, c.body);
      FAIL() << "accepted";
    } catch (const plat::ProtocolError& e) {
      EXPECT_EQ(std::string(e.msg()), std::string("Protocol error: ") + c.error);
    }
  }

  // A digest is required where one was announced.
  Pair p;
  p.establish();
  p.client.core.startRenegotiation();
  p.server.pump();
  // Processes the server's notification by hand and leaves its digest unread, which stops the
  // client exactly where a digest is due; pump would have gone on to read it.
  p.client.in->readU16();
  p.client.core.processKeyMsg(*p.client.in);
  ASSERT_TRUE(p.client.core.expectingPeerDigest());
  // Another notification, subtype 0, where the digest's subtype 2 is required.
  Buf notDigest = {0, 0, 1};
  rdr::MemInStream in(notDigest.data(), 3);
  EXPECT_THROW(p.client.core.processPeerDigest(in, {}), plat::ProtocolError);
}

TEST(CipherCore, FlippedDigestByteIsRefused) {
  Pair p;
  Buf cr = range(0, 32), sr = range(0x20, 0x40), secret = range(0x40, 0x60);
  p.client.core.setInitialCookies(cr, sr, {});
  p.server.core.setInitialCookies(sr, cr, {});
  p.server.core.establishSharedSecret(secret, {});
  p.client.core.establishSharedSecret(secret, {});
  p.server.core.sendNotification(false);
  // Move the server's messages, one digest byte flipped.
  std::vector<uint8_t> all;
  while (p.s2c.hasData()) all.push_back(p.s2c.readU8());
  // The digest was sent last, so the fifth byte from the end falls inside its 32 bytes. With a
  // notification of 5 bytes and a digest message of 35, that is offset 35 of 40.
  all[all.size() - 5] ^= 0x10;
  p.s2c.writeBytes(all.data(), static_cast<int32_t>(all.size()));
  p.s2c.flush();
  EXPECT_THROW(p.client.pump(), plat::ProtocolError);
  // A refused digest must not complete the establishment.
  EXPECT_TRUE(p.client.core.initialCookies());
}

// The state record: 236 bytes, with the counters at offsets 196 and 200.
Buf saved(const rfb::CipherCore& core) {
  rdr::MemOutStream out;
  core.saveState(out);
  return Buf(out.data(), out.data() + out.length());
}
// Writes v most significant byte first: 0xFFFFFFFE becomes FF FF FF FE. The caller must leave four
// bytes of room after at.
void setCounter(Buf& state, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) state[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void load(rfb::CipherCore& core, const Buf& state) {
  rdr::MemInStream in(state.data(), static_cast<int32_t>(state.size()));
  core.loadState(in);
}

TEST(CipherCore, SavedStateReloadsAndCarriesOn) {
  Pair p;
  p.establish();
  p.client.core.changeOutgoingAlgorithm(1);
  p.client.writer.flush();
  // The refresh is read before saving, so the record holds an incoming counter of 1 and no message
  // is left behind in the pipe for the new owner.
  p.server.pump();
  Buf state = saved(p.server.core);
  ASSERT_EQ(state.size(), rfb::CipherCore::kStateLen);

  // Another process takes over the server's end.
  Side moved(rfb::cipherSuite::kRA4_128, true, &p.c2s, &p.s2c);
  load(moved.core, state);
  EXPECT_EQ(saved(moved.core), state);
  EXPECT_EQ(moved.core.inCounter(), 1u);
  EXPECT_EQ(hex(moved.core.sessionId()), hex(p.client.core.sessionId()));
  p.client.core.changeOutgoingAlgorithm(1);
  p.client.writer.flush();
  EXPECT_EQ(moved.pump(), 2);
  // verified belongs to the new Side and not to the record, so it counts just the refresh made
  // after the move.
  EXPECT_EQ(moved.verified, 1);
  EXPECT_TRUE(p.client.material(false) == moved.material(true));

  Buf bad = state;
  bad[97] = 3;  // rekey state
  Side other(rfb::cipherSuite::kRA4_128, true, &p.c2s, &p.s2c);
  EXPECT_THROW(load(other.core, bad), plat::Exception);
  Buf shortState(state.begin(), state.end() - 1);
  EXPECT_THROW(load(other.core, shortState), plat::Exception);
}

TEST(CipherCore, CountersStopAtTheirWrap) {
  Pair p;
  p.establish();
  // The client's outgoing and the server's incoming counter have to be patched alike, since they
  // describe the same direction.
  Buf client = saved(p.client.core), server = saved(p.server.core);
  setCounter(client, 200, 0xFFFFFFFE);  // client out
  setCounter(server, 196, 0xFFFFFFFE);  // server in
  load(p.client.core, client);
  load(p.server.core, server);

  // The last refresh still works and both ends agree on it.
  p.client.core.changeOutgoingAlgorithm(1);
  p.client.writer.flush();
  EXPECT_EQ(p.server.pump(), 2);
  EXPECT_EQ(p.client.core.outCounter(), 0xFFFFFFFFu);
  EXPECT_EQ(p.server.core.inCounter(), 0xFFFFFFFFu);
  EXPECT_TRUE(p.client.material(false) == p.server.material(true));

  // Then each side refuses and keeps its counter.
  EXPECT_THROW(p.client.core.changeOutgoingAlgorithm(1), plat::ProtocolError);
  EXPECT_EQ(p.client.core.outCounter(), 0xFFFFFFFFu);
  // Fed by hand, because the client's core now refuses to send a refresh and the server's own
  // check would otherwise not be reached.
  Buf refresh = {1, 1};
  try {
    feed(p.server, refresh);
    FAIL() << "refresh accepted";
  } catch (const plat::ProtocolError& e) {
    EXPECT_STREQ(e.msg(), "Protocol error: re-key needed");
  }
  EXPECT_EQ(p.server.core.inCounter(), 0xFFFFFFFFu);

  // A renegotiation starts the counters again.
  p.server.core.startRenegotiation();
  p.client.pump();
  p.server.pump();
  p.client.pump();
  EXPECT_EQ(p.client.core.outCounter(), 0u);
  EXPECT_EQ(p.server.core.inCounter(), 0u);
  p.expectMatchingKeys();
}

TEST(CipherCore, AlgorithmChangeIsCheckedByTheOwner) {
  Pair p;
  p.establish();
  // Subtype 1 with algorithm 2, while 1 is in use. The core asks its owner through
  // checkIncomingAlgorithm, and the exception thrown there comes out of processKeyMsg.
  Buf change = {1, 2};
  try {
    feed(p.server, change);
    FAIL() << "accepted";
  } catch (const plat::ProtocolError& e) {
    EXPECT_STREQ(e.msg(), "Protocol error: level not defined");
  }
  // The owner is asked before the keys move on, so a refusal leaves the counter at 0.
  EXPECT_EQ(p.server.core.inCounter(), 0u);
}

TEST(CipherSuites, TableAndNames) {
  using rfb::cipherAlgorithmName;
  EXPECT_STREQ(rfb::cipherSuiteName(0x0005).c_str(), "[unknown cipherSuite 0x0005]");
  EXPECT_STREQ(rfb::cipherSuiteName(0x0B03).c_str(), "RA4b_256");
  EXPECT_STREQ(rfb::cipherSuiteDescription(0x0204).c_str(),
               "RSA-OAEP, ECDHE-Curve25519, SHA-256, AES-GCM-128/NULL-HMAC-SHA1");
  EXPECT_EQ(rfb::cipherSuiteNum("ra4NE_128"), 0x0204u);
  // A mere beginning of a name such as RA4b_256 does not match, and an unknown name gives 0.
  EXPECT_EQ(rfb::cipherSuiteNum("RA4"), 0u);
  EXPECT_STREQ(cipherAlgorithmName(0x0204, 2), "NULL-HMAC-SHA1");
  // A known suite without such an algorithm gives "[invalid]"; an unknown suite gives "[unknown]".
  EXPECT_STREQ(cipherAlgorithmName(0x0202, 2), "[invalid]");
  EXPECT_STREQ(cipherAlgorithmName(0x0005, 1), "[unknown]");
  // GCM key bits and strength are separate columns because they can differ: 0x0204 has 0 GCM key
  // bits but a strength of 128. The trace prints the id in decimal, so a failure in that row is
  // reported as 516.
  struct Row {
    uint32_t id;
    int gcm, strength, hash;
    bool psk, x448, agreement;
  } rows[] = {
      {0x0001, 0, 0, 256, false, false, false},    {0x0101, 0, 0, 256, false, false, false},
      {0x0202, 128, 128, 256, false, false, true}, {0x0303, 256, 256, 512, false, false, true},
      {0x0B03, 256, 256, 512, false, true, true},  {0x0204, 0, 128, 256, false, false, true},
      {0x0602, 128, 128, 256, true, false, true},  {0x0C03, 256, 256, 512, true, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(rfb::cipherSuiteGcmKeyBits(r.id), r.gcm);
    EXPECT_EQ(rfb::cipherSuiteStrength(r.id), r.strength);
    EXPECT_EQ(rfb::cipherSuiteHashBits(r.id), r.hash);
    EXPECT_EQ(rfb::cipherSuiteUsesPsk(r.id), r.psk);
    EXPECT_EQ(rfb::cipherSuiteUsesCurve448(r.id), r.x448);
    EXPECT_EQ(rfb::cipherSuiteHasKeyAgreement(r.id), r.agreement);
  }
}

}  // namespace
