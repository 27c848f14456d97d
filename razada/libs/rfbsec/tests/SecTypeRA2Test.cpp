#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "crypto/RsaPrivateKey.h"
#include "plat/Exception.h"
#include "rdr/MemIoStream.h"
#include "rfbsec/SecTypeRA2.h"

namespace {

using rfbsec::SecTypeRA2;

const crypto::RsaPrivateKey& key(int which) {
  static std::unique_ptr<crypto::RsaPrivateKey> keys[2];
  if (!keys[which]) {
    keys[which] = std::make_unique<crypto::RsaPrivateKey>();
    while (!keys[which]->generateStep(1024, INT64_MAX)) {
    }
  }
  return *keys[which];
}

// Both ends of the exchange over in-memory pipes, with a relay in between
// that can flip one byte of the server's output.
struct Pair {
  rdr::MemIoStream clientToRelay, relayToServer, serverToRelay, relayToClient;
  SecTypeRA2 client;
  SecTypeRA2 server;
  int32_t flipAt = -1;
  int32_t relayed = 0;

  explicit Pair(uint32_t number)
      : client(number, SecTypeRA2::kClient, &relayToClient, &clientToRelay, &key(1)),
        server(number, SecTypeRA2::kServer, &relayToServer, &serverToRelay, &key(0)) {}

  static void move(rdr::MemIoStream& from, rdr::MemIoStream& to, int32_t* count, int32_t flip) {
    while (from.hasData() && from.check(false, 1)) {
      uint8_t b = from.readU8();
      if (count && (*count)++ == flip) b ^= 0x01;
      to.writeU8(b);
    }
    from.setCheckpoint();
    to.flush();
  }
  void relay() {
    move(clientToRelay, relayToServer, nullptr, -1);
    move(serverToRelay, relayToClient, &relayed, flipAt);
  }
  static void step(SecTypeRA2& end) {
    try {
      if (!end.complete()) end.step();
    } catch (const rdr::BlockException&) {
    }
  }
  void run() {
    for (int i = 0; i < 20 && !(client.complete() && server.complete()); i++) {
      step(server);
      relay();
      step(client);
      relay();
    }
  }
};

std::string readText(rdr::InStream& in, int n) {
  std::string s(static_cast<size_t>(n), '\0');
  in.copyBytes(s.data(), n);
  return s;
}

TEST(SecTypeRA2, BothEndsAgreeBeforeAndAfterTheFreshKey) {
  for (uint32_t number : {13u, 133u}) {
    Pair pair(number);
    pair.run();
    ASSERT_TRUE(pair.client.complete() && pair.server.complete());
    EXPECT_EQ(pair.client.keyLength(), number == 13 ? 16u : 32u);
    EXPECT_TRUE(pair.client.peerKey().equals(key(0)));
    EXPECT_TRUE(pair.server.peerKey().equals(key(1)));

    pair.client.sessionOut()->writeBytes("ping", 4);
    pair.client.sessionOut()->flush();
    pair.relay();
    EXPECT_EQ(readText(*pair.server.sessionIn(), 4), "ping");

    pair.server.sendFresh();
    pair.relay();
    pair.client.receiveFresh();
    pair.relay();
    pair.server.receiveFresh();
    pair.server.sessionOut()->writeBytes("pong", 4);
    pair.server.sessionOut()->flush();
    pair.relay();
    EXPECT_EQ(readText(*pair.client.sessionIn(), 4), "pong");
  }
}

// One flipped byte anywhere in the server's messages (its key, the nonce
// block, the confirmation) stops the exchange on one end.
TEST(SecTypeRA2, TamperedServerBytesEndTheExchange) {
  for (int32_t at : {0, 20, 140, 150, 280, 300}) {
    SCOPED_TRACE(at);
    Pair pair(5);
    pair.flipAt = at;
    bool failed = false;
    try {
      pair.run();
    } catch (const plat::Exception&) {
      failed = true;
    }
    EXPECT_TRUE(failed || !(pair.client.complete() && pair.server.complete()));
  }
}

TEST(SecTypeRA2, RefusesNumbersOutsideTheFamilyAndExchangesWithoutAKey) {
  rdr::MemIoStream pipe;
  EXPECT_THROW(SecTypeRA2(1, SecTypeRA2::kClient, &pipe, &pipe, &key(0)), plat::Exception);
  // An end made to read a finished session back needs no key; one that
  // runs the exchange does.
  crypto::RsaPrivateKey empty;
  for (const crypto::RsaPrivateKey* none : {&empty, static_cast<crypto::RsaPrivateKey*>(nullptr)}) {
    SecTypeRA2 server(5, SecTypeRA2::kServer, &pipe, &pipe, none);
    try {
      server.step();
      ADD_FAILURE() << "the exchange ran without a key";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.msg(), "RA2 needs an RSA key");
    }
  }
}

}  // namespace
