#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MemDgram.h"
#include "io/FdManager.h"
#include "io/PortDgram.h"
#include "io/PortDgramSwitch.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"

namespace {

std::string header(uint16_t src, uint16_t dst) {
  return std::string{char(src >> 8), char(src & 0xff), char(dst >> 8), char(dst & 0xff)};
}

// A socket stand-in shared with a switch, as the UDP connector builds them.
struct SwitchFixture : ::testing::Test {
  SwitchFixture() {
    socket = new iotest::MemDgram;
    plat::SharedPtr<io::Dgram> holder(socket);
    auto* s = new io::PortDgramSwitch(holder, &owner);
    sw = plat::SharedPtr<io::DgramSwitch>(s);
    s->listen();
  }
  std::unique_ptr<io::PortDgram> channel(uint32_t local, uint32_t remote,
                                         iotest::CollectingHandler* h) {
    auto c = std::make_unique<io::PortDgram>(sw, local, remote);
    c->setHandler(h);
    return c;
  }

  io::FdSelectManager loop{true};
  iotest::CollectingHandler owner;
  iotest::MemDgram* socket;  // deleted by the last holder
  plat::SharedPtr<io::DgramSwitch> sw;
};

TEST_F(SwitchFixture, SendPutsTheHeaderInFront) {
  struct Case {
    uint32_t local, remote;
    std::string wire;
  } cases[] = {
      {5004, 5004, std::string("\x13\x8c\x13\x8c", 4)},
      {9899, 5004, std::string("\x26\xab\x13\x8c", 4)},
      {0, 65535, std::string("\x00\x00\xff\xff", 4)},
  };
  for (const Case& c : cases) {
    io::PortDgram d(sw, c.local, c.remote);
    const io::DgramBuf bufs[] = {{2, reinterpret_cast<const uint8_t*>("ab")},
                                 {0, nullptr},
                                 {1, reinterpret_cast<const uint8_t*>("c")}};
    d.send(3, bufs);
    ASSERT_FALSE(socket->sent.empty());
    EXPECT_EQ(socket->sent.back(), c.wire + "abc");
  }
}

TEST_F(SwitchFixture, DatagramsGoToTheChannelOfTheirPorts) {
  iotest::CollectingHandler exact, any, other;
  auto a = channel(5004, 7000, &exact);
  auto b = channel(5004, 0, &any);
  auto c = channel(9899, 9899, &other);
  struct Case {
    std::string datagram;
    iotest::CollectingHandler* to;  // null: dropped
  } cases[] = {
      {header(7000, 5004) + "exact", &exact},
      {header(7001, 5004) + "any source", &any},
      {header(9899, 9899) + "other", &other},
      {header(9898, 9899) + "wrong source", nullptr},
      {header(7000, 5005) + "no such port", nullptr},
      {std::string("\x1b\x58\x13", 3), nullptr},  // shorter than the header
      {header(7000, 5004), &exact},               // empty payload
  };
  for (const Case& cs : cases) {
    exact.got.clear(), any.got.clear(), other.got.clear();
    socket->queue(cs.datagram);
    socket->notify();
    for (iotest::CollectingHandler* h : {&exact, &any, &other}) {
      if (h == cs.to) {
        ASSERT_EQ(h->got.size(), 1u) << cs.datagram;
        EXPECT_EQ(h->got[0], cs.datagram.substr(4));
      } else {
        EXPECT_TRUE(h->got.empty()) << cs.datagram;
      }
    }
  }
}

TEST_F(SwitchFixture, ChannelHearsOnlyWhileItHasAHandler) {
  iotest::CollectingHandler h;
  auto a = channel(5004, 5004, &h);
  a->setHandler(nullptr);
  socket->queue(header(5004, 5004) + "x");
  socket->notify();
  EXPECT_TRUE(h.got.empty());
  EXPECT_TRUE(socket->pending.empty());  // read and dropped
}

TEST_F(SwitchFixture, OneDeliveryTakesAtMostTheBatchSize) {
  iotest::CollectingHandler h;
  auto a = channel(5004, 5004, &h);
  ASSERT_EQ(static_cast<int>(io::dgramBatchSizeParam()), 20);
  for (int i = 0; i < 25; i++) socket->queue(header(5004, 5004) + std::to_string(i));
  socket->queue("xy");  // too short: read, dropped, counted
  socket->notify();
  EXPECT_EQ(h.got.size(), 20u);
  socket->notify();
  EXPECT_EQ(h.got.size(), 25u);
  EXPECT_EQ(h.got.back(), "24");
  EXPECT_TRUE(socket->pending.empty());
}

TEST_F(SwitchFixture, ReceivingTwiceInOneNotificationYieldsThePayloadOnce) {
  iotest::CollectingHandler h;
  int empties = 0;
  h.onReadable = [&](io::Dgram* d) {
    io::DgramBuf first = d->receive();
    ASSERT_NE(first.data, nullptr);
    h.got.emplace_back(reinterpret_cast<const char*>(first.data), first.length);
    if (!d->receive().data) empties++;
  };
  auto a = channel(5004, 5004, &h);
  socket->queue(header(5004, 5004) + "once");
  socket->notify();
  EXPECT_EQ(h.got, std::vector<std::string>{"once"});
  EXPECT_EQ(empties, 1);
  EXPECT_EQ(a->receive().data, nullptr);
}

TEST_F(SwitchFixture, HandlerDeletingItsChannelEndsTheDeliveryCleanly) {
  iotest::CollectingHandler h, other;
  std::unique_ptr<io::PortDgram> a = channel(5004, 5004, &h);
  auto b = channel(9899, 9899, &other);
  h.onReadable = [&](io::Dgram*) { a.reset(); };
  socket->queue(header(5004, 5004) + "1");
  socket->queue(header(5004, 5004) + "2");  // no channel any more: dropped
  socket->queue(header(9899, 9899) + "3");
  socket->notify();
  EXPECT_EQ(h.notifications, 1);
  EXPECT_EQ(other.got, std::vector<std::string>{"3"});
}

TEST_F(SwitchFixture, HandlerDeletingTheWholeSwitchEndsTheDeliveryCleanly) {
  iotest::CollectingHandler h;
  std::unique_ptr<io::PortDgram> a = channel(5004, 5004, &h);
  // Keep the socket alive to see what the switch left unread.
  plat::SharedPtr<io::Dgram> keep = sw->dgram();
  h.onReadable = [&](io::Dgram*) {
    sw.reset();
    a.reset();  // the last holder of the switch
  };
  socket->queue(header(5004, 5004) + "1");
  socket->queue(header(5004, 5004) + "2");
  socket->notify();
  EXPECT_EQ(socket->pending.size(), 1u);
  EXPECT_EQ(socket->handler(), nullptr);  // the dead switch is off the socket
}

// Records the errors the switch passes on.
struct ErrorAcceptor : io::PacketAcceptor {
  void acceptPacket(int32_t, const uint8_t*) override {}
  void packetError(const plat::Exception& e) override { errors.push_back(e.msg()); }
  std::vector<std::string> errors;
};

TEST_F(SwitchFixture, ReadErrorReachesEveryAcceptor) {
  ErrorAcceptor x, y;
  sw->setAcceptor(&x, 1, 2, true);
  sw->setAcceptor(&y, 3, 0, true);
  sw->setAcceptor(&y, 3, 0, true);  // the same acceptor again is allowed
  socket->onReceive = [] { throw plat::Exception("socket gone"); };
  socket->notify();
  EXPECT_EQ(x.errors, std::vector<std::string>{"socket gone"});
  EXPECT_EQ(y.errors, std::vector<std::string>{"socket gone"});
  socket->onReceive = nullptr;
  sw->setAcceptor(&x, 1, 2, false);
  sw->setAcceptor(&y, 3, 0, false);
}

TEST_F(SwitchFixture, OwnerHearsWhenNoConnectedChannelIsLeft) {
  iotest::CollectingHandler h;
  auto any = channel(9899, 0, &h);
  auto connected = channel(5004, 5004, &h);
  connected.reset();
  loop.runOnce(0);
  EXPECT_EQ(owner.notifications, 1);  // only a remote-port-0 channel is left
  auto again = channel(5004, 5004, &h);
  any.reset();
  loop.runOnce(0);
  EXPECT_EQ(owner.notifications, 1);  // a connected channel remains
}

TEST_F(SwitchFixture, SizesAndBudgetLeaveRoomForTheHeader) {
  io::PortDgram d(sw, 5004, 5004);
  socket->safeSize = 1200;
  socket->maxSize = 1500;
  socket->budget = 12000;
  EXPECT_EQ(d.safeDgramSize(), 1196);
  EXPECT_EQ(d.maxDgramSize(), 1496);
  EXPECT_EQ(d.byteBudget(), 11960u);
  d.raiseMaxDgramSize(2000, 0);
  EXPECT_EQ(socket->raisedTo, 2004);
  socket->safeSize = 3;
  EXPECT_EQ(d.safeDgramSize(), 0);
  socket->budget = io::Dgram::kNoBudgetLimit;
  EXPECT_EQ(d.byteBudget(), io::Dgram::kNoBudgetLimit);
  EXPECT_STREQ(d.peerEndpoint(), "mem-peer");
}

}  // namespace
