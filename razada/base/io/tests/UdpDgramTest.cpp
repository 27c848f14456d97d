#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "io/LinkInfo.h"
#include "io/PktInfo.h"
#include "io/PortDgram.h"
#include "io/PortDgramSwitch.h"
#include "io/UdpDgram.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "rdr/PseudoRandomStream.h"

namespace {

using Bytes = std::string;

io::DgramBuf buf(const std::string& s) {
  return io::DgramBuf{static_cast<uint32_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data())};
}
io::DgramBuf buf(const char* s) {
  return io::DgramBuf{static_cast<uint32_t>(std::strlen(s)), reinterpret_cast<const uint8_t*>(s)};
}

void sendStr(io::Dgram& d, const std::string& s) {
  const io::DgramBuf b = buf(s);
  d.send(1, &b);
}

// The next datagram, waiting for it up to a generous limit; empty when none came.
std::string next(io::UdpDgram& d, io::IpInfo* from = nullptr, io::PktInfo* pkt = nullptr,
                 int limitMs = 5000) {
  for (;;) {
    io::DgramBuf b = d.receive(from, pkt);
    if (b.data) return std::string(reinterpret_cast<const char*>(b.data), b.length);
    struct pollfd p {
      d.fd(), POLLIN, 0
    };
    if (::poll(&p, 1, limitMs) <= 0) return std::string();
  }
}

// The setting for the sockets made while it lives.
struct ScopedSetting {
  ScopedSetting(const char* name, int value) : p(plat::Configuration::global()->getIntParam(name)) {
    EXPECT_TRUE(p->set(value, plat::kPriorityPreference));
  }
  ~ScopedSetting() { p->unset(plat::kPriorityPreference); }
  plat::IntParameter* p;
};

class Udp : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (GetParam() == AF_INET6) {
      const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
      io::IpInfo lo(0, true, AF_INET6);
      const bool ok = fd >= 0 && ::bind(fd, lo.sockaddrPtr(), lo.length()) == 0;
      if (fd >= 0) ::close(fd);
      if (!ok) GTEST_SKIP() << "no IPv6 loopback";
    }
  }
  int family() const { return GetParam(); }
  io::IpInfo loopback(int port = 0) const { return io::IpInfo(port, true, family()); }
  std::unique_ptr<io::UdpDgram> bound() { return std::make_unique<io::UdpDgram>(loopback()); }
  // Two sockets connected to each other.
  void pair(std::unique_ptr<io::UdpDgram>& a, std::unique_ptr<io::UdpDgram>& b) {
    a = bound();
    b = bound();
    a->connect(b->ownAddress());
    b->connect(a->ownAddress());
  }
};

INSTANTIATE_TEST_SUITE_P(Families, Udp, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "v4" : "v6"; });

TEST_P(Udp, GatheredSendArrivesAsOneDatagram) {
  std::unique_ptr<io::UdpDgram> a, b;
  pair(a, b);
  const std::string parts[] = {"head", "", "er", std::string(1000, 'x')};
  io::DgramBuf bufs[4];
  for (int i = 0; i < 4; i++) bufs[i] = buf(parts[i]);
  a->send(4, bufs);
  EXPECT_EQ(next(*b), "header" + std::string(1000, 'x'));
  sendStr(*b, "back");
  io::IpInfo from;
  EXPECT_EQ(next(*a, &from), "back");
  EXPECT_EQ(from, b->ownAddress());
}

TEST_P(Udp, BatchedSendsArriveAsTheDatagramsSentInOrder) {
  // Runs of equal sizes, a shorter one ending a run, a longer one after
  // it, one too long to hold, and more than one segmented send carries.
  std::vector<std::string> sent;
  for (int i = 0; i < 70; i++) sent.push_back(std::string(1200, char('a' + i % 26)));
  sent.push_back("short");
  sent.push_back(std::string(1200, 'L'));
  sent.push_back(std::string(1300, 'M'));
  sent.push_back(std::string(61000, 'H'));
  sent.push_back("tail");
  for (bool coalesced : {false, true}) {
    SCOPED_TRACE(coalesced);
    std::unique_ptr<io::UdpDgram> a, b;
    pair(a, b);
    if (coalesced && !b->receiveCoalesced()) continue;
    a->beginBatch();
    a->beginBatch();
    for (size_t i = 0; i < 3; i++) sendStr(*a, sent[i]);
    a->endBatch();
    // Held until the outer batch ends.
    EXPECT_EQ(next(*b, nullptr, nullptr, 50), "");
    for (size_t i = 3; i < sent.size(); i++) sendStr(*a, sent[i]);
    a->endBatch();
    for (size_t i = 0; i < sent.size(); i++) {
      // Without coalescing the first buffer is short, and cuts the long one.
      if (!coalesced && sent[i].size() > 2048) continue;
      io::IpInfo from;
      const std::string got = next(*b, &from);
      ASSERT_TRUE(got == sent[i]) << i << ": " << got.size() << " bytes";
      EXPECT_EQ(from, a->ownAddress());
    }
    EXPECT_EQ(next(*b, nullptr, nullptr, 50), "");
  }
}

TEST_P(Udp, ACoalescedRunReachesAHandlerThatTakesOneDatagramATurn) {
  io::FdSelectManager loop(true);
  std::unique_ptr<io::UdpDgram> a, b;
  pair(a, b);
  if (!b->receiveCoalesced()) GTEST_SKIP() << "no coalesced receive";
  // The rest of a run stays in the endpoint once the socket has none.
  struct OneATurn : io::DgramHandler {
    void dgramReadable(io::Dgram* d) override {
      io::DgramBuf b = d->receive();
      if (b.data) got.emplace_back(reinterpret_cast<const char*>(b.data), b.length);
    }
    std::vector<std::string> got;
  } one;
  b->setHandler(&one);
  a->beginBatch();
  for (int i = 0; i < 20; i++) sendStr(*a, std::string(1000, char('a' + i)));
  a->endBatch();
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return one.got.size() == 20; }));
  EXPECT_EQ(one.got.back(), std::string(1000, 't'));
  b->setHandler(nullptr);
}

TEST_P(Udp, TextsNameThePeer) {
  std::unique_ptr<io::UdpDgram> a = bound(), b = bound();
  EXPECT_EQ(a->peerEndpoint(), nullptr);
  EXPECT_EQ(a->peerAddress(), nullptr);
  EXPECT_STREQ(a->myEndpoint(), a->ownAddress().toString());
  a->connect(b->ownAddress(), "peer.example");
  const std::string port = std::to_string(b->ownAddress().port());
  EXPECT_EQ(std::string(a->peerEndpoint()), "peer.example::" + port);
  EXPECT_EQ(std::string(a->displayName()), "peer.example::" + port + " (UDP)");
  EXPECT_STREQ(a->resolvedPeerEndpoint(), b->ownAddress().toString());
  EXPECT_STREQ(a->peerAddress(), b->ownAddress().hostString());

  // A socket taken over already connected knows its peer.
  const int fd = os::dupNoInherit(a->fd());
  io::UdpDgram c(fd);
  EXPECT_TRUE(c.isConnected());
  EXPECT_STREQ(c.peerEndpoint(), b->ownAddress().toString());
  EXPECT_EQ(c.ipv6Socket(), family() == AF_INET6);
}

TEST_P(Udp, DatagramLargerThanTheFirstBufferIsDiscardedOnceThenReceived) {
  std::unique_ptr<io::UdpDgram> a, b;
  pair(a, b);
  EXPECT_EQ(b->receiveBufferSize(), 2048);
  const std::string big(3000, 'b');
  sendStr(*a, big);
  EXPECT_EQ(next(*b, nullptr, nullptr, 300), "");  // cut, so dropped
  EXPECT_EQ(b->receiveBufferSize(), 4096);
  sendStr(*a, big);
  EXPECT_EQ(next(*b), big);

  // Exactly filling a fresh buffer may equally mean cut.
  std::unique_ptr<io::UdpDgram> c, d;
  pair(c, d);
  sendStr(*c, std::string(2048, 'f'));
  sendStr(*c, "after");
  EXPECT_EQ(next(*d), "after");
}

TEST_P(Udp, ClosedPortIsConnectionRefused) {
  int port;
  {
    io::UdpDgram gone(loopback());
    port = gone.ownAddress().port();
  }
  std::unique_ptr<io::UdpDgram> a = bound();
  a->connect(loopback(port));
  sendStr(*a, "anyone?");
  struct pollfd p {
    a->fd(), POLLIN, 0
  };
  ASSERT_GT(::poll(&p, 1, 5000), 0);
  try {
    a->receive();
    FAIL() << "no error";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ECONNREFUSED);
    EXPECT_NE(std::string(e.msg()).find("recvfrom()"), std::string::npos) << e.msg();
  }
}

TEST_P(Udp, OversizeDatagramIsFragmentation) {
  std::unique_ptr<io::UdpDgram> a, b;
  pair(a, b);
  try {
    sendStr(*a, std::string(70000, 'z'));
    FAIL() << "sent";
  } catch (io::DgramFragException& e) {
    EXPECT_STREQ(e.type(), "DgramFragmentation");
    EXPECT_STREQ(e.msg(), "Datagram exceeds MTU");
  }
}

TEST_P(Udp, PacketInformationAnswersFromTheAddressItCameTo) {
  io::UdpDgram server(family(), 0);  // wildcard
  ASSERT_TRUE(server.ownAddress().isAny());
  server.setPktInfo(true);
  EXPECT_TRUE(server.pktInfoEnabled());
  std::unique_ptr<io::UdpDgram> client = bound();
  const io::IpInfo serverLo = loopback(server.ownAddress().port());
  const io::DgramBuf q = buf("question");
  client->sendTo(1, &q, serverLo);

  io::IpInfo from;
  io::PktInfo pkt;
  ASSERT_EQ(next(server, &from, &pkt), "question");
  EXPECT_EQ(from, client->ownAddress());
  ASSERT_EQ(pkt.family(), family());
  int32_t n;
  const uint8_t* got = pkt.addressBytes(&n);
  int32_t m;
  const uint8_t* lo = serverLo.addressBytes(&m);
  ASSERT_EQ(n, m);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), n),
            std::string(reinterpret_cast<const char*>(lo), m));

  const io::DgramBuf r = buf("answer");
  server.sendTo(1, &r, from, &pkt);
  io::IpInfo replyFrom;
  EXPECT_EQ(next(*client, &replyFrom), "answer");
  EXPECT_EQ(replyFrom, serverLo);

  server.setPktInfo(false);
  EXPECT_FALSE(server.pktInfoEnabled());
}

TEST_P(Udp, SafeSizeFollowsTheRoute) {
  std::unique_ptr<io::UdpDgram> a = bound(), b = bound();
  const int32_t header = family() == AF_INET6 ? 48 : 28;
  EXPECT_EQ(a->safeDgramSize(), family() == AF_INET6 ? 1232 : 972);
  a->connect(b->ownAddress());
  EXPECT_EQ(a->safeDgramSize(),
            static_cast<int32_t>(io::LinkInfo::routeMtu(b->ownAddress())) - header);
}

TEST_P(Udp, MtuSettingDropsLongerDatagramsSilently) {
  ScopedSetting mtu("_UdpMtu", 1200);
  std::unique_ptr<io::UdpDgram> a, b;
  pair(a, b);
  sendStr(*a, std::string(1201, 'l'));
  sendStr(*a, std::string(1200, 's'));
  EXPECT_EQ(next(*b), std::string(1200, 's'));
}

// Which of count draws of a socket's loss stream keep their datagram.
std::vector<bool> keptByLoss(int rate, int count) {
  rdr::PseudoRandomStream random(42, true);
  std::vector<bool> kept;
  for (int i = 0; i < count; i++) kept.push_back(random.readUniformU32(100) >= uint32_t(rate));
  return kept;
}

TEST_P(Udp, LossRateDropsItsShareOnSendAndReceive) {
  constexpr int kCount = 400;
  const std::vector<bool> kept = keptByLoss(30, kCount);
  int dropped = 0;
  for (bool k : kept) dropped += k ? 0 : 1;
  EXPECT_GT(dropped, kCount * 20 / 100);
  EXPECT_LT(dropped, kCount * 40 / 100);

  for (bool lossySender : {true, false}) {
    std::unique_ptr<io::UdpDgram> lossy, plain;
    {
      ScopedSetting loss("_UdpLossRate", 30);
      lossy = bound();
    }
    plain = bound();
    lossy->connect(plain->ownAddress());
    plain->connect(lossy->ownAddress());
    io::UdpDgram& from = lossySender ? *lossy : *plain;
    io::UdpDgram& to = lossySender ? *plain : *lossy;
    std::vector<std::string> want, got;
    for (int i = 0; i < kCount; i++) {
      sendStr(from, std::to_string(i));
      if (kept[i]) want.push_back(std::to_string(i));
      // Read as we go so the receiving queue never overflows.
      if (i % 20 == 19 || i == kCount - 1)
        while (got.size() < want.size()) {
          std::string d = next(to);
          if (d.empty()) break;
          got.push_back(d);
        }
    }
    EXPECT_EQ(got, want) << (lossySender ? "sending" : "receiving");
  }
}

TEST_P(Udp, FullLossRateDropsEverything) {
  std::unique_ptr<io::UdpDgram> lossy, plain, marker;
  {
    ScopedSetting loss("_UdpLossRate", 100);
    lossy = bound();
  }
  plain = bound();
  marker = bound();
  lossy->connect(plain->ownAddress());
  for (int i = 0; i < 20; i++) sendStr(*lossy, "lost");
  const io::DgramBuf m = buf("marker");
  marker->sendTo(1, &m, plain->ownAddress());
  EXPECT_EQ(next(*plain), "marker");
}

TEST_P(Udp, DestinationsAreChecked) {
  std::unique_ptr<io::UdpDgram> a = bound();
  const bool v6 = family() == AF_INET6;
  const io::IpInfo multicast = v6 ? io::IpInfo("ff02::1", 5000) : io::IpInfo("224.0.0.1", 5000);
  const io::IpInfo lowPort = loopback(53);
  const io::DgramBuf b = buf("x");
  struct Case {
    const io::IpInfo* to;
    const char* error;
  } cases[] = {{&multicast, "Bad UDP address"}, {&lowPort, "Bad UDP port"}};
  for (const Case& c : cases) {
    try {
      a->sendTo(1, &b, *c.to);
      FAIL() << c.to->toString();
    } catch (plat::Exception& e) {
      EXPECT_EQ(std::string(e.msg()), std::string(c.error) + " " + c.to->toString());
    }
  }
  try {
    a->send(1, &b);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "send(): UDP socket not connected");
  }
  // Permissions lift the checks (connect sends nothing).
  a->setAllowLowPorts(true);
  a->connect(lowPort);
  try {
    a->sendTo(1, &b, loopback(40000));
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "send(): UDP socket connected to another peer");
  }
  std::unique_ptr<io::UdpDgram> c = bound();
  c->enableBroadcast();
  try {
    c->connect(multicast);
  } catch (plat::SystemException&) {
    // Past the check; the system may still have no route for it.
  }
  EXPECT_FALSE(io::UdpDgram::isValidDestination(4, reinterpret_cast<const uint8_t*>("\xef\0\0\1")));
  EXPECT_TRUE(io::UdpDgram::isValidDestination(4, reinterpret_cast<const uint8_t*>("\xdf\0\0\1")));
}

TEST(UdpDgram, SendErrorsBecomeTheirKinds) {
  struct Case {
    int err;
    const char* type;
    int reported;
  } cases[] = {
      {EAGAIN, "DgramDrop", 0},
      {ENOBUFS, "DgramDrop", 0},
      {EMSGSIZE, "DgramFragmentation", 0},
      {ECONNRESET, nullptr, ECONNREFUSED},
      {EHOSTUNREACH, nullptr, EHOSTUNREACH},
  };
  for (const Case& c : cases) {
    try {
      io::UdpDgram::throwSendError(c.err, "sendto", "127.0.0.1::9");
    } catch (plat::SystemException& e) {
      EXPECT_EQ(c.type, nullptr) << c.err;
      EXPECT_EQ(e.err(), c.reported);
      EXPECT_NE(std::string(e.msg()).find("sendto(127.0.0.1::9)"), std::string::npos) << e.msg();
    } catch (plat::Exception& e) {
      ASSERT_NE(c.type, nullptr) << c.err;
      EXPECT_STREQ(e.type(), c.type);
    }
  }
}

TEST_P(Udp, TwoChannelsShareOneSwitch) {
  io::FdSelectManager loop(true);
  std::unique_ptr<io::UdpDgram> a, b;
  pair(a, b);
  // Each side: a switch over its socket with two channels.
  struct Side {
    Side(std::unique_ptr<io::UdpDgram> socket) {
      plat::SharedPtr<io::Dgram> holder(socket.release());
      auto* s = new io::PortDgramSwitch(holder);
      sw = plat::SharedPtr<io::DgramSwitch>(s);
      s->listen();
      media = std::make_unique<io::PortDgram>(sw, 5004, 5004);
      control = std::make_unique<io::PortDgram>(sw, 9899, 9899);
      media->setHandler(&mediaIn);
      control->setHandler(&controlIn);
    }
    plat::SharedPtr<io::DgramSwitch> sw;
    std::unique_ptr<io::PortDgram> media, control;
    struct Collect : io::DgramHandler {
      void dgramReadable(io::Dgram* d) override {
        for (io::DgramBuf b = d->receive(); b.data; b = d->receive())
          got.emplace_back(reinterpret_cast<const char*>(b.data), b.length);
      }
      std::vector<std::string> got;
    } mediaIn, controlIn;
  };
  Side left(std::move(a)), right(std::move(b));
  for (int i = 0; i < 30; i++) {
    sendStr(*left.media, "m" + std::to_string(i));
    if (i % 3 == 0) sendStr(*left.control, "c" + std::to_string(i));
  }
  sendStr(*right.control, "reply");
  ASSERT_TRUE(io::test::runUntil(loop, [&] {
    return right.mediaIn.got.size() == 30 && right.controlIn.got.size() == 10 &&
           left.controlIn.got.size() == 1;
  }));
  EXPECT_EQ(right.mediaIn.got.front(), "m0");
  EXPECT_EQ(right.mediaIn.got.back(), "m29");
  EXPECT_EQ(right.controlIn.got.back(), "c27");
  EXPECT_EQ(left.controlIn.got, std::vector<std::string>{"reply"});
  EXPECT_TRUE(left.mediaIn.got.empty());
  left.media.reset(), left.control.reset(), right.media.reset(), right.control.reset();
}

}  // namespace
