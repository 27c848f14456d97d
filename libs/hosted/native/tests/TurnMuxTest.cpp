// The shared TURN socket: datagrams routed by source address alone, in
// batches, and after a connect all to one side; on real loopback sockets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TurnRig.h"
#include "io/UdpDgram.h"
#include "native/TurnMux.h"
#include "plat/Exception.h"

namespace {

using turntest::TurnRig;

// Copies each datagram and error text, so a test can compare them after the delivery that lent the
// pointer has returned.
struct TurnSide : io::PacketAcceptor {
  void acceptPacket(int32_t length, const uint8_t* data) override {
    packets.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }
  void packetError(const plat::Exception& e) override { errors.push_back(e.msg()); }
  std::vector<std::string> packets;
  std::vector<std::string> errors;
};

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

class TurnMuxTest : public ::testing::Test {
 protected:
  // The mux reads the rig's own client socket, so whatever is sent to rig.clientAddress() arrives
  // here. Both acceptors are handed over as plain pointers to fixture members.
  void SetUp() override {
    rig.mux.reset(new hosted::TurnMux(rig.client, rig.serverAddress()));
    rig.mux->setTurnAcceptor(&turn);
    rig.mux->setDirectAcceptor(&direct);
  }
  // Members are destroyed in reverse order, so turn and direct go before rig and the mux in it.
  // They are detached here while they still exist. The check covers a test that has already
  // emptied rig.mux.
  void TearDown() override {
    if (rig.mux) {
      rig.mux->setTurnAcceptor(nullptr);
      rig.mux->setDirectAcceptor(nullptr);
    }
  }

  TurnRig rig;
  TurnSide turn;
  turntest::RecordingAcceptor direct;
};

TEST_F(TurnMuxTest, TheServersExactAddressAndPortGoToTurnAnythingElseIsDirect) {
  // Same address as the server, another port: a direct peer.
  io::UdpDgram samehost(io::IpInfo("127.0.0.1", 0));
  // This one differs from the server by host, samehost by port alone. Port 0 lets the system pick
  // a free port, so the expected text comes from ownAddress().
  io::UdpDgram other(io::IpInfo("127.0.0.2", 0));
  rig.serverSend(bytes("from the server"));
  rig.sendFrom(samehost, bytes("same host, other port"));
  rig.sendFrom(other, bytes("another host"));

  EXPECT_EQ(turn.packets, std::vector<std::string>{"from the server"});
  ASSERT_EQ(direct.packets.size(), 2u);
  EXPECT_EQ(std::string(direct.packets[0].bytes.begin(), direct.packets[0].bytes.end()),
            "same host, other port");
  EXPECT_EQ(direct.packets[0].from, samehost.ownAddress().toString());
  EXPECT_EQ(direct.packets[1].from, other.ownAddress().toString());
}

TEST_F(TurnMuxTest, OneReadinessCallbackDeliversOneBatch) {
  // Sent straight from the server socket, because rig.serverSend() pumps after each datagram and
  // would never let 25 pile up. One turn of the loop may hand over 20 of them; the other five must
  // wait for a later turn.
  for (int i = 0; i < 25; i++) {
    std::vector<uint8_t> b = bytes("d" + std::to_string(i));
    io::DgramBuf d{static_cast<uint32_t>(b.size()), b.data()};
    rig.server.sendTo(1, &d, rig.clientAddress());
  }
  ASSERT_TRUE(rig.loop.runOnce(1000)) << "waited 1 s for the socket to become readable";
  EXPECT_EQ(turn.packets.size(), 20u);
  // Reads the remaining five. Index 24 holding "d24" shows that the split into batches neither
  // loses the last datagram nor moves it.
  rig.pump();
  ASSERT_EQ(turn.packets.size(), 25u);
  EXPECT_EQ(turn.packets[24], "d24");
}

// Either kind of connect uses up the single chance. The message names the method called second, so
// this test and the next, which swaps the order, expect different texts.
TEST_F(TurnMuxTest, ConnectingToTheServerHappensOnce) {
  rig.mux->connectToTurnServer();
  try {
    rig.mux->connect(io::IpInfo("127.0.0.2", 4000));
    FAIL() << "a second connect was accepted";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "connect(): Already connected");
  }
}

TEST_F(TurnMuxTest, ConnectingToAPeerHappensOnce) {
  rig.mux->connect(io::IpInfo("127.0.0.2", 4000));
  try {
    rig.mux->connectToTurnServer();
    FAIL() << "a second connect was accepted";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "connectToTurnServer(): Already connected");
  }
}

// The mux still knows the server's address here, but the peer's datagram must reach the direct
// side with its source address intact.
TEST_F(TurnMuxTest, AfterConnectingToAPeerEverythingIsDirect) {
  io::UdpDgram peer(io::IpInfo("127.0.0.2", 0));
  rig.mux->connect(peer.ownAddress());
  rig.sendFrom(peer, bytes("direct"));
  ASSERT_EQ(direct.packets.size(), 1u);
  EXPECT_EQ(direct.packets[0].from, peer.ownAddress().toString());
  EXPECT_TRUE(turn.packets.empty());
}

TEST_F(TurnMuxTest, AfterConnectingToTheServerEverythingIsTurnTraffic) {
  rig.mux->connectToTurnServer();
  rig.serverSend(bytes("relayed"));
  rig.mux->sendToServer(3, reinterpret_cast<const uint8_t*>("abc"));
  // No loop turn is needed for the server's end: a loopback datagram is already queued when the
  // send returns. A null data pointer means that nothing was waiting.
  io::DgramBuf d = rig.server.receive(nullptr, nullptr);
  ASSERT_NE(d.data, nullptr) << "the server got nothing from the connected socket";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data), d.length), "abc");
  EXPECT_EQ(turn.packets, std::vector<std::string>{"relayed"});
  EXPECT_TRUE(direct.packets.empty());
}

TEST_F(TurnMuxTest, DirectDatagramsWithoutAnAcceptorAreDropped) {
  rig.mux->setDirectAcceptor(nullptr);
  io::UdpDgram peer(io::IpInfo("127.0.0.2", 0));
  rig.sendFrom(peer, bytes("nobody listens"));
  // Sent after the unheard datagram, to show that dropping one does not stop the mux from reading
  // the next.
  rig.serverSend(bytes("turn"));
  EXPECT_EQ(turn.packets, std::vector<std::string>{"turn"});
  EXPECT_TRUE(direct.packets.empty());
}

// The last holder lets go of the mux from inside its delivery.
struct DestroyingSide : io::PacketAcceptor {
  // The order matters: holder is a bare pointer to the mux that owner keeps alive, so it has to be
  // used before owner is emptied. Nothing here touches the mux after that.
  void acceptPacket(int32_t, const uint8_t*) override {
    count++;
    holder->setTurnAcceptor(nullptr);
    *owner = plat::SharedPtr<hosted::TurnMux>();
  }
  void packetError(const plat::Exception&) override {}
  plat::SharedPtr<hosted::TurnMux>* owner = nullptr;
  hosted::TurnMux* holder = nullptr;
  int count = 0;
};

TEST_F(TurnMuxTest, AnAcceptorThatDestroysTheMuxEndsTheBatch) {
  DestroyingSide side;
  side.owner = &rig.mux;
  side.holder = rig.mux.get();
  rig.mux->setTurnAcceptor(&side);
  // Detached now because the mux will be gone by TearDown, which then has nothing to detach from.
  rig.mux->setDirectAcceptor(nullptr);
  // All three are queued before the loop turns, so two are still unread when the first delivery
  // lets go of the mux. A count of 1 shows that neither follows.
  for (int i = 0; i < 3; i++) {
    io::DgramBuf d{1, reinterpret_cast<const uint8_t*>("x")};
    rig.server.sendTo(1, &d, rig.clientAddress());
  }
  rig.pump();
  EXPECT_EQ(side.count, 1);
  EXPECT_FALSE(rig.mux);
}

TEST_F(TurnMuxTest, AReceiveErrorGoesToOneAcceptor) {
  // A socket connected to a port that is closed hears of it (ICMP) at its
  // next read.
  auto gone = std::make_unique<io::UdpDgram>(io::IpInfo("127.0.0.1", 0));
  // The address is noted before the socket closes. The system chose the port and it has just been
  // released, so a datagram sent there is refused.
  const io::IpInfo closed = gone->ownAddress();
  gone.reset();
  plat::SharedPtr<io::UdpDgram> socket(new io::UdpDgram(io::IpInfo("127.0.0.1", 0)));
  // A mux of its own, since its server must be the closed port and not rig.server. The rig's loop
  // still turns its socket.
  hosted::TurnMux mux(socket, closed);
  TurnSide turnOnly;
  mux.setTurnAcceptor(&turnOnly);
  mux.connectToTurnServer();
  mux.sendToServer(4, reinterpret_cast<const uint8_t*>("ping"));
  ASSERT_TRUE(rig.loop.runOnce(1000)) << "waited 1 s for the refusal";
  ASSERT_EQ(turnOnly.errors.size(), 1u);
  EXPECT_NE(turnOnly.errors[0].find("recvfrom()"), std::string::npos) << turnOnly.errors[0];
  // With a direct acceptor too, only the direct one hears.
  turntest::RecordingAcceptor directToo;
  mux.setDirectAcceptor(&directToo);
  mux.sendToServer(4, reinterpret_cast<const uint8_t*>("ping"));
  ASSERT_TRUE(rig.loop.runOnce(1000)) << "waited 1 s for the second refusal";
  EXPECT_EQ(directToo.errors.size(), 1u);
  // Still the one error from the first refusal: the second went to directToo alone.
  EXPECT_EQ(turnOnly.errors.size(), 1u);
  // Both acceptors are locals declared after mux and so are destroyed before it; they must be
  // detached first.
  mux.setTurnAcceptor(nullptr);
  mux.setDirectAcceptor(nullptr);
}

}  // namespace
