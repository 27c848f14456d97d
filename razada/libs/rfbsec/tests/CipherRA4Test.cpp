/*
 * Runs a client and a server endpoint against each other in memory and checks the handshake, data
 * protection, re-keying, refusal of altered input and the transfer of server state. Link owns both
 * ends and carries their bytes by hand, so a test can slow the delivery, record what crossed or
 * change a byte on the way. Most tests do a handshake, queue messages with sendData and call run,
 * which relays and pumps until nothing moves. Errors raised by either end come out of run as
 * exceptions. The RSA keys are made once and shared by the tests.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CipherEndpoint.h"
#include "MemDgram.h"
#include "crypto/KeySignature.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/BinToHex.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemIoStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/MsgWriter.h"
#include "rfbsec/CCipherRA4.h"

namespace {

using rfbtest::CipherEndpoint;
using Buf = std::vector<uint8_t>;

// Generates the key at the first request for its index and hands out the same one afterwards,
// because making a 1024-bit key for each link would slow every test. The loop repeats generateStep
// until it reports that the key is finished.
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

Buf range(int from, int to) {
  Buf b;
  for (int i = from; i < to; i++) b.push_back(static_cast<uint8_t>(i));
  return b;
}

std::string hex(const plat::MBuf& b) {
  return plat::binToHex(static_cast<size_t>(b.size()), b.data()).c_str();
}

// Two ends whose bytes pass through the test: each direction is a wire
// (written by the sender) and a delivery pipe (read by the receiver).
struct Link {
  // The streams cross over: what the client writes to fromClient reaches the server only after
  // relay has copied it to toServer, and the same holds the other way round.
  explicit Link(uint32_t suite) {
    client = std::make_unique<CipherEndpoint>(suite, 0, &viewerKey(), &toClient, &fromClient);
    server = std::make_unique<CipherEndpoint>(suite, 1, &serverKey(), &toServer, &fromServer);
  }

  // Moves at most max bytes of a wire, through the mutation when given;
  // answers how many moved.
  int relay(rdr::MemIoStream& wire, rdr::MemIoStream& delivery, Buf& seen, int max = INT_MAX) {
    int n = 0;
    while (n < max && wire.hasData()) {
      uint8_t b = wire.readU8();
      wire.setCheckpoint();
      // The size of seen before the push is the byte's zero-based offset in its direction, counted
      // from the creation of the link. The recorded byte is the changed one, as the receiver gets
      // it.
      if (mutate) mutate(&wire == &fromClient, static_cast<size_t>(seen.size()), b);
      seen.push_back(b);
      delivery.writeU8(b);
      n++;
    }
    delivery.flush();
    return n;
  }
  // Moves bytes and lets both ends work until nothing moves.
  void run(int step = INT_MAX) {
    // A round carries client bytes, lets the server answer, and carries that answer back in the
    // same round. With step 1 it moves at most one byte each way. The limit on rounds ends the
    // loop even if the two ends never stop talking.
    for (int rounds = 0; rounds < 1000000; rounds++) {
      int moved = relay(fromClient, toServer, clientWire, step);
      server->pump();
      moved += relay(fromServer, toClient, serverWire, step);
      client->pump();
      if (moved == 0) return;
    }
  }
  void handshake(int step = INT_MAX) {
    // Both ends must start from the same randoms and transcript. The client's random is the bytes
    // 0 to 31, the server's 32 to 63; each endpoint works out from its role which is its own.
    Buf cr = range(0, 32), sr = range(32, 64), transcript = {0, 0, 0, 5, 0, 0, 0, 0};
    client->start(cr, sr, transcript);
    server->start(cr, sr, transcript);
    run(step);
  }
  static bool contains(const Buf& wire, const std::string& text) {
    return std::search(wire.begin(), wire.end(), text.begin(), text.end()) != wire.end();
  }

  // Declared before the endpoints and so destroyed after them, since the endpoints work on these
  // streams without owning them.
  rdr::MemIoStream fromClient, toServer, fromServer, toClient;
  Buf clientWire, serverWire;
  std::function<void(bool fromClient, size_t at, uint8_t& byte)> mutate;
  std::unique_ptr<CipherEndpoint> client, server;
};

// The key in the form in which a peer receives it, for comparison with peerKeyBytes.
Buf publicForm(const crypto::RsaKey& key) {
  rdr::MemOutStream out;
  key.writePublic(out, false);
  return Buf(out.data(), out.data() + out.length());
}

constexpr uint32_t kSuites[] = {rfb::cipherSuite::kRA4_128, rfb::cipherSuite::kRA4_256,
                                rfb::cipherSuite::kRA4b_256, rfb::cipherSuite::kRA4ne_128};

TEST(CipherRA4, EverySuiteEstablishesAndProtects) {
  for (uint32_t suite : kSuites) {
    SCOPED_TRACE(suite);
    Link link(suite);
    link.handshake();
    ASSERT_TRUE(link.client->established());
    ASSERT_TRUE(link.server->established());
    EXPECT_EQ(hex(link.client->core().sessionId()), hex(link.server->core().sessionId()));

    // Each side's peer id is the other's key as sent, whose signature the
    // server shows as its own.
    const plat::MBuf& id = link.client->keyExchange().peerKeyBytes();
    EXPECT_EQ(Buf(id.begin(), id.end()), publicForm(serverKey()));
    const plat::MBuf& viewerId = link.server->keyExchange().peerKeyBytes();
    EXPECT_EQ(Buf(viewerId.begin(), viewerId.end()), publicForm(viewerKey()));
    crypto::KeySignature shown(static_cast<size_t>(id.size()), id.data());
    EXPECT_STREQ(shown.text(), crypto::KeySignature::fromRsaKey(serverKey()).text());

    // Messages of any size cross both ways, never in the clear.
    std::string big(100000, 'x');
    // The letters repeat every 23 bytes, which does not divide the 1024-byte pieces in which
    // readBody takes a body: 1024 % 23 is 12, so neighbouring pieces start on different letters
    // and a swapped pair would show.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + i % 23);
    link.client->sendData(100, "secret keystrokes");
    link.server->sendData(101, big);
    link.run();
    ASSERT_EQ(link.server->received.size(), 1u);
    EXPECT_EQ(link.server->received[0].body, "secret keystrokes");
    ASSERT_EQ(link.client->received.size(), 1u);
    EXPECT_EQ(link.client->received[0].type, 101);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 100,000
    // characters.
    EXPECT_TRUE(link.client->received[0].body == big);
    EXPECT_FALSE(Link::contains(link.clientWire, "secret keystrokes"));
    EXPECT_FALSE(Link::contains(link.serverWire, big.substr(0, 40)));
  }
}

// The media channel is wrapped once both directions have keys: datagrams
// cross encrypted, and a tampered or replayed one is dropped before anyone
// hears of it; a renegotiation re-keys both directions.
TEST(CipherRA4, MediaDatagramsAreProtectedAndReKeyed) {
  for (uint32_t suite : kSuites) {
    SCOPED_TRACE(suite);
    Link link(suite);
    // The connections get shared pointers to these sockets; the raw pointers stay behind to look
    // at what lies on the wire and to inject datagrams.
    auto* clientSocket = new iotest::MemDgram;
    auto* serverSocket = new iotest::MemDgram;
    clientSocket->peer = serverSocket;
    serverSocket->peer = clientSocket;
    link.client->conn().setMediaChannel(plat::SharedPtr<io::Dgram>(clientSocket), false);
    link.server->conn().setMediaChannel(plat::SharedPtr<io::Dgram>(serverSocket), false);
    link.handshake();
    ASSERT_TRUE(link.client->conn().mediaChannelProtected());
    ASSERT_TRUE(link.server->conn().mediaChannelProtected());
    // Fetched after the handshake, when the connection answers with the protected channel. A send
    // on it arrives encrypted in the other raw socket's pending queue.
    io::Dgram& client = *link.client->conn().mediaChannel();
    io::Dgram& server = *link.server->conn().mediaChannel();
    iotest::CollectingHandler atServer, atClient;
    server.setHandler(&atServer);
    client.setHandler(&atClient);

    const std::string payload = "video packet 1";
    client.sendBytes(payload.data(), static_cast<uint32_t>(payload.size()));
    ASSERT_EQ(serverSocket->pending.size(), 1u);
    // A copy, kept because the delivery below uses up the queued datagram and the same bytes are
    // needed again for the tampered and the replayed one.
    const std::string wire = serverSocket->pending.front();
    EXPECT_EQ(wire.find("video packet"), std::string::npos);
    serverSocket->notify();
    EXPECT_EQ(atServer.got, std::vector<std::string>{payload});

    std::string tampered = wire;
    tampered[6] = static_cast<char>(tampered[6] ^ 1);
    serverSocket->queue(tampered);
    serverSocket->queue(wire);  // replayed
    serverSocket->notify();
    // Still one: neither the datagram with a flipped bit nor the exact repeat of an accepted one
    // reached the handler.
    EXPECT_EQ(atServer.got.size(), 1u);

    server.sendBytes("report", 6);
    clientSocket->notify();
    EXPECT_EQ(atClient.got, std::vector<std::string>{"report"});

    link.server->core().startRenegotiation();
    link.run();
    // The channel references taken before the renegotiation are used again, so re-keying has to
    // happen inside the same channel objects.
    client.sendBytes(payload.data(), static_cast<uint32_t>(payload.size()));
    serverSocket->notify();
    EXPECT_EQ(atServer.got.size(), 2u);
    server.sendBytes("report 2", 8);
    clientSocket->notify();
    EXPECT_EQ(atClient.got.size(), 2u);
  }
}

TEST(CipherRA4, HandshakeSurvivesByteByByteDelivery) {
  Link link(rfb::cipherSuite::kRA4b_256);
  // One byte per direction and round, with a pump after each, so processOne keeps meeting
  // incomplete messages and has to pick them up again later.
  link.handshake(1);
  EXPECT_TRUE(link.client->established());
  EXPECT_TRUE(link.server->established());
  link.client->sendData(100, "after");
  link.run(3);
  ASSERT_EQ(link.server->received.size(), 1u);
  EXPECT_EQ(link.server->received[0].body, "after");
}

// The server renegotiates after authentication while data flows both ways.
TEST(CipherRA4, RenegotiationKeepsTheStreamsGoing) {
  for (uint32_t suite : kSuites) {
    SCOPED_TRACE(suite);
    Link link(suite);
    link.handshake();
    link.client->sendData(100, "before");
    // "before" is already written under the first keys, and "between" is sent while the
    // negotiation is still open. Both must be readable although the keys change behind them.
    link.server->core().startRenegotiation();
    link.server->sendData(101, "between");
    link.run();
    EXPECT_FALSE(link.client->core().inKeyNegotiation());
    EXPECT_FALSE(link.server->core().inKeyNegotiation());
    // One digest from the handshake and one from the renegotiation.
    EXPECT_EQ(link.client->digestsVerified(), 2);
    EXPECT_EQ(link.server->digestsVerified(), 2);
    link.client->sendData(100, "after");
    link.server->sendData(101, "after too");
    // A refresh of the client's direction on top.
    link.client->core().changeOutgoingAlgorithm(1);
    link.client->sendData(100, "refreshed");
    link.run();
    ASSERT_EQ(link.server->received.size(), 3u);
    EXPECT_EQ(link.server->received[1].body, "after");
    EXPECT_EQ(link.server->received[2].body, "refreshed");
    ASSERT_EQ(link.client->received.size(), 2u);
    EXPECT_EQ(link.client->received[0].body, "between");
    EXPECT_EQ(link.client->received[1].body, "after too");
    // The single refresh of the client's direction, counted at the receiving end.
    EXPECT_EQ(link.server->core().inCounter(), 1u);
  }
}

TEST(CipherRA4, SwitchableSuiteDropsEncryptionOnlyAfterAuthentication) {
  Link link(rfb::cipherSuite::kRA4ne_128);
  link.handshake();

  // Too early: the viewer refuses.
  link.server->core().changeOutgoingAlgorithm(rfb::kCipherAlgorithmHmacSha1);
  link.server->sendData(101, "x");
  try {
    link.run();
    FAIL() << "accepted";
  } catch (const plat::ProtocolError& e) {
    EXPECT_STREQ(e.msg(), "Protocol error: cannot drop encryption yet");
  }

  Link ok(rfb::cipherSuite::kRA4ne_128);
  ok.handshake();
  // Each end consults its own flag when the other lowers the level, so both must be set before
  // traffic in both directions can go plain.
  ok.client->setAuthenticated();
  ok.server->setAuthenticated();
  ok.server->core().changeOutgoingAlgorithm(rfb::kCipherAlgorithmHmacSha1);
  ok.server->sendData(101, "plain but tagged");
  ok.client->core().changeOutgoingAlgorithm(rfb::kCipherAlgorithmHmacSha1);
  ok.client->sendData(100, "viewer plain");
  ok.run();
  ASSERT_EQ(ok.client->received.size(), 1u);
  EXPECT_EQ(ok.client->received[0].body, "plain but tagged");
  ASSERT_EQ(ok.server->received.size(), 1u);
  // The text is readable on the wire, which shows that encryption is really off and not merely
  // reported as off.
  EXPECT_TRUE(Link::contains(ok.serverWire, "plain but tagged"));
  EXPECT_TRUE(Link::contains(ok.clientWire, "viewer plain"));
  EXPECT_EQ(ok.client->core().inAlgorithm(), 2u);
  EXPECT_EQ(ok.server->core().inAlgorithm(), 2u);

  // Renegotiation keeps the level; a flipped byte of a plain record is caught.
  ok.server->core().startRenegotiation();
  ok.run();
  ok.server->sendData(101, "tampered");
  // Installed after the renegotiation has run, so it touches only what follows. The record is not
  // encrypted, so the 't' of "tampered" is there to be changed; the message must be refused and
  // the count of received ones stay at 1.
  ok.mutate = [](bool fromClient, size_t, uint8_t& b) {
    if (!fromClient && b == 't') b = 'T';
  };
  EXPECT_THROW(ok.run(), plat::Exception);
  EXPECT_EQ(ok.client->received.size(), 1u);
}

TEST(CipherRA4, FlippedBytesAreRefused) {
  // One flipped byte at points across the handshake and the first records
  // of each direction: some end fails and nothing tampered is delivered.
  for (bool fromClient : {false, true}) {
    // Offsets count from the first byte of the chosen direction. Each must lie within what that
    // direction sends, or no byte would flip, no end would fail and the test would report it.
    for (size_t at : {2u, 5u, 40u, 130u, 200u, 270u, 300u, 340u, 380u}) {
      SCOPED_TRACE(testing::Message() << fromClient << " " << at);
      Link link(rfb::cipherSuite::kRA4_128);
      link.mutate = [&](bool dir, size_t pos, uint8_t& b) {
        if (dir == fromClient && pos == at) b ^= 0x01;
      };
      bool failed = false;
      try {
        link.handshake();
        link.client->sendData(100, "data");
        link.server->sendData(101, "data");
        link.run();
      } catch (const plat::Exception&) {
        failed = true;
      }
      EXPECT_TRUE(failed);
      // Only one direction is altered, so the message of the other may have arrived before the
      // failure. At least one of the two lists must be empty.
      EXPECT_TRUE(link.client->received.empty() || link.server->received.empty());
    }
  }
}

TEST(CipherRA4, KeyExchangeMessagesAreChecked) {
  // Collects the bare message body, with neither frame nor type number. That is also what
  // processMsg expects, as processOne reads the type before calling it.
  struct FixedWriter : rfb::MsgWriter {
    FixedWriter() : rfb::MsgWriter(nullptr, &mem) {}
    rdr::OutStream& startMsg(int) override { return mem; }
    void endMsg(bool) override {}
    rdr::MemOutStream mem;
  } writer;
  // A new client for each case, so that a refused message leaves no state behind for the next.
  auto client = [] {
    return std::make_unique<rfbsec::CipherRA4>(rfb::cipherSuite::kRA4_128,
                                               rfbsec::CipherRA4::kClient, &viewerKey());
  };
  auto expectError = [&](const Buf& body, const char* text) {
    auto ra4 = client();
    rdr::MemInStream in(body.data(), static_cast<int32_t>(body.size()));
    try {
      ra4->processMsg(in, writer);
      FAIL() << "accepted";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), text);
    }
  };
  // Sizes are checked before anything is read or allocated.
  expectError({0xFF, 0xFF, 0xFF, 0xFF}, "Protocol error: Unsupported RSA key length");
  expectError({0, 0, 0x80, 0}, "Protocol error: Unsupported RSA key length");
  expectError({0, 0, 1, 0}, "Protocol error: Unsupported RSA key length");

  // A valid S1 with the wrong curve's value length.
  auto server = std::make_unique<rfbsec::CipherRA4>(rfb::cipherSuite::kRA4b_256,
                                                    rfbsec::CipherRA4::kServer, &serverKey());
  // This S1 is well formed for its own suite, but expectError feeds it to a client of kRA4_128.
  // The key in it is accepted and the value after it is refused for its length.
  server->start(writer);
  Buf s1(writer.mem.data(), writer.mem.data() + writer.mem.length());
  expectError(s1, "Bad length");

  // A server end made without a key runs no exchange.
  rfbsec::CipherRA4 keyless(rfb::cipherSuite::kRA4_128, rfbsec::CipherRA4::kServer, nullptr);
  try {
    keyless.start(writer);
    ADD_FAILURE() << "an exchange started without a key";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "RA4 needs an RSA key");
  }

  // A key-exchange message after the exchange is over.
  Link link(rfb::cipherSuite::kRA4_128);
  link.handshake();
  Buf none;
  // An empty body offers nothing to object to, so the refusal must come from the exchange being
  // complete.
  rdr::MemInStream in(none.data(), 0);
  EXPECT_THROW(link.client->keyExchange().processMsg(in, writer), plat::ProtocolError);
}

TEST(CipherRA4, ServerStateMovesToAnotherProcess) {
  Link link(rfb::cipherSuite::kRA4_256);
  link.handshake();
  link.client->sendData(100, "one");
  // Empties the wires first. The saved state covers the core, the exchange and the protection, but
  // not a message that the framing has read only in part.
  link.run();

  // The server's three parts as they leave one process.
  rdr::MemOutStream state;
  link.server->saveState(state);

  // The process it moves to has no private key: the exchange is over.
  auto moved = std::make_unique<CipherEndpoint>(rfb::cipherSuite::kRA4_256, 1, nullptr,
                                                &link.toServer, &link.fromServer);
  rdr::MemInStream in(state.data(), state.length());
  moved->loadState(in);
  // Everything saveState wrote has been read; leftover bytes would mean that the two no longer
  // agree on the format.
  EXPECT_EQ(in.nUnread(), 0);
  const plat::MBuf& viewerId = moved->keyExchange().peerKeyBytes();
  EXPECT_EQ(Buf(viewerId.begin(), viewerId.end()), publicForm(viewerKey()));
  // The old server is destroyed here, and the new one goes on with the same two streams in the
  // middle of the conversation.
  link.server = std::move(moved);

  link.client->sendData(100, "two");
  link.server->sendData(101, "back");
  // A renegotiation works without the private key, since it runs through the core and does not
  // repeat the RSA exchange.
  link.server->core().startRenegotiation();
  link.run();
  // "one" went to the old endpoint, and the list of received messages does not move with the
  // state, so "two" stands alone.
  ASSERT_EQ(link.server->received.size(), 1u);
  EXPECT_EQ(link.server->received[0].body, "two");
  ASSERT_EQ(link.client->received.size(), 1u);
  EXPECT_EQ(link.client->received[0].body, "back");
  // The count starts again at zero in the new endpoint, so this is the digest of the renegotiation
  // only.
  EXPECT_EQ(link.server->digestsVerified(), 1);
}

}  // namespace
