#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

#include "io/IpInfo.h"
#include "io/Ipv6Api.h"
#include "io/NetMask.h"
#include "io/PktInfo.h"
#include "os/SocketUtil.h"

namespace {

TEST(IpInfo, TextForms) {
  io::IpInfo v6(5900, true, AF_INET6);
  EXPECT_STREQ(v6.hostString(), "[::1]");
  EXPECT_STREQ(v6.toString(), "[::1]::5900");
  EXPECT_STREQ(v6.describe("TCP").get(), "::1::5900 (TCP)");
  EXPECT_STREQ(v6.describe("TCP", "pc").get(), "pc::5900 (TCP)");
  io::IpInfo v4("192.0.2.7", 5900);
  EXPECT_EQ(v4.family(), AF_INET);
  EXPECT_EQ(v4.port(), 5900);
  EXPECT_STREQ(v4.toString(), "192.0.2.7::5900");
  io::IpInfo bracketed("[2001:db8::1]", 1);
  EXPECT_STREQ(bracketed.toString(), "[2001:db8::1]::1");
}

TEST(IpInfo, Classification) {
  struct {
    const char* host;
    bool any, loopback, linkLocal;
  } cases[] = {
      {"0.0.0.0", true, false, false},   {"::", true, false, false},
      {"127.0.0.1", false, true, false}, {"127.0.0.2", false, false, false},
      {"::1", false, true, false},       {"169.254.3.4", false, false, true},
      {"fe80::1", false, false, true},   {"febf::1", false, false, true},
      {"fec0::1", false, false, false},  {"192.0.2.1", false, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.host);
    io::IpInfo ip(c.host, 0);
    EXPECT_EQ(ip.isAny(), c.any);
    EXPECT_EQ(ip.isLoopback(), c.loopback);
    EXPECT_EQ(ip.isLinkLocal(), c.linkLocal);
  }
}

TEST(IpInfo, NamesAreNotLookedUp) {
  try {
    io::IpInfo ip("localhost", 1);
    FAIL();
  } catch (io::GetAddrInfoException& e) {
    EXPECT_STREQ(e.type(), "GetAddrInfo");
    EXPECT_EQ(e.err(), EAI_NONAME);
    EXPECT_STREQ(e.userText(), "No such host is known");
  }
}

TEST(IpInfo, EqualityAndSameAddress) {
  io::IpInfo a("10.0.0.1", 1), b("10.0.0.1", 2), c("10.0.0.1", 1);
  EXPECT_TRUE(a == c);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.sameAddress(b));
  io::IpInfo d = a;
  EXPECT_TRUE(d == a);
  EXPECT_STREQ(d.toString(), "10.0.0.1::1");
  const uint8_t bytes[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  io::PktInfo pkt;
  pkt.set(bytes, 16, 3);
  io::IpInfo scoped(pkt, 7);
  EXPECT_EQ(scoped.scopeId(), 3u);
  io::IpInfo unscoped(bytes, 16, 7);
  EXPECT_FALSE(scoped == unscoped) << "scope identifiers differ";
}

// Where parties are counted: one IPv4 address, or one IPv6 /64, which a
// single host can fill with addresses of its own.
TEST(IpInfo, SourceKeysTakeIpv6ByItsSlash64) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"203.0.113.5", "203.0.113.5"},
      {"::ffff:203.0.113.5", "203.0.113.5"},
      {"[::ffff:203.0.113.5]", "203.0.113.5"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2:ffff:ffff:ffff:ffff]", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"fe80::1%1", "fe80::/64"},
      {"::1", "::/64"},
      {"", ""},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_STREQ(io::IpInfo::sourceKey(c.address).c_str(), c.key);
  }
}

TEST(IpInfo, SocketEnds) {
  const int fd = os::bindSocket(io::IpInfo(0, true, AF_INET), SOCK_STREAM);
  io::IpInfo local(fd, true);
  EXPECT_TRUE(local.isLoopback());
  EXPECT_GT(local.port(), 0);
  EXPECT_THROW(io::IpInfo(fd, false), plat::SystemException);
  ::close(fd);
}

TEST(GetAddrInfo, ZeroServiceGivesPortZero) {
  struct addrinfo hints {};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_DGRAM;
  for (const char* service : {"0", "00", ""}) {
    struct addrinfo* list = nullptr;
    ASSERT_EQ(io::getAddrInfo("127.0.0.1", service, &hints, &list), 0);
    EXPECT_EQ(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_port, 0);
    io::freeAddrInfo(list);
  }
  struct addrinfo* list = nullptr;
  ASSERT_EQ(io::getAddrInfo("127.0.0.1", "5900", &hints, &list), 0);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_port), 5900);
  io::freeAddrInfo(list);
}

TEST(NetMask, Matching) {
  struct {
    const char* mask;
    const char* address;
    bool match;
  } cases[] = {
      {"192.168.1.0/24", "192.168.1.77", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"", "10.1.1.1", true},
      {"", "2001:db8::1", true},
      {"10.1.2.3/8", "10.200.0.1", true},
      {"10", "10.0.0.0", true},
      {"10.1", "10.1.0.0", true},
      {"10.0.0.0/8", "::ffff:10.0.0.1", false},
      {"fe80::/10", "fe80::1234", true},
      {"fe80::/10", "fec0::1", false},
      {"192.168.1.5", "192.168.1.5", true},
      {"192.168.1.5", "192.168.1.6", false},
      {"10.0.0.0/ 8", "10.9.9.9", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + c.address);
    EXPECT_EQ(io::NetMask(c.mask).match(c.address), c.match);
  }
  EXPECT_THROW(io::NetMask("10.0.0.0/8").match("host.example"), io::GetAddrInfoException);
}

TEST(NetMask, TextFormsAndFlags) {
  struct {
    const char* in;
    const char* out;
    bool any, host;
  } cases[] = {
      {"", "", true, false},
      {"192.168.1.5", "192.168.1.5", false, true},
      {"10.0.0.0/255.255.0.0", "10.0.0.0/16", false, false},
      {"10.0.0.0/255.0.255.0", "10.0.0.0/255.0.255.0", false, false},
      {"10.1.2.3/8", "10.0.0.0/8", false, false},
      {"0.0.0.0/0", "0.0.0.0/0", true, false},
      {"10.0.0.0/255.255.240.0", "10.0.0.0/20", false, false},
      {"2001:db8::1/32", "2001:db8::/32", false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    io::NetMask m(c.in);
    EXPECT_STREQ(m.toString().get(), c.out);
    EXPECT_EQ(m.isAny(), c.any);
    EXPECT_EQ(m.isHost(), c.host);
  }
}

TEST(NetMask, BadTexts) {
  struct {
    const char* in;
    const char* error;
  } cases[] = {
      {"10.0.0.0/33", "Bad IP mask"},
      {"fe80::/129", "Bad IP mask"},
      {"10.0.0.0/-1", "Bad IP mask"},
      {"10.0.0.0/x", "Bad IP mask"},
      {"10.0.0.0/ffff::", "Mismatched IP mask"},
      {"fe80::/255.0.0.0", "Mismatched IP mask"},
      {"1.2.3.256", "Bad IP address/mask"},
      {"1..2", "Bad IP address/mask"},
      {"/8", "Bad IP address/mask"},
      {"fe80::zz", "Bad IP address/mask"},
      {"1.2.3.4.5", "Bad IP address/mask"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    try {
      io::NetMask m(c.in);
      ADD_FAILURE();
    } catch (io::NetMask::Exception& e) {
      EXPECT_STREQ(e.msg(), c.error);
    }
  }
}

// Builds control data the way the kernel does and reads it back.
TEST(PktInfo, ControlMessagesBothWays) {
  EXPECT_EQ(io::PktInfo::controlSpace(0), 0u);
  EXPECT_EQ(io::PktInfo::controlSpace(AF_INET), CMSG_SPACE(sizeof(in_pktinfo)));
  alignas(cmsghdr) uint8_t control[64] = {};
  struct msghdr msg {};
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;

  const uint8_t v4[4] = {192, 168, 1, 10};
  io::PktInfo sent;
  sent.set(v4, 4, 2);
  sent.toMessage(msg);
  EXPECT_EQ(msg.msg_controllen, io::PktInfo::controlSpace(AF_INET));
  const in_pktinfo* out = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(CMSG_FIRSTHDR(&msg)));
  EXPECT_EQ(out->ipi_ifindex, 0) << "the system picks the interface";
  EXPECT_EQ(std::memcmp(&out->ipi_spec_dst, v4, 4), 0) << "sent from the address it came to";

  const uint8_t global[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const uint8_t link[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (const uint8_t* a : {global, link}) {
    io::PktInfo p;
    p.set(a, 16, 5);
    msg.msg_controllen = sizeof control;
    p.toMessage(msg);
    const in6_pktinfo* o = reinterpret_cast<const in6_pktinfo*>(CMSG_DATA(CMSG_FIRSTHDR(&msg)));
    EXPECT_EQ(o->ipi6_ifindex, a == link ? 5u : 0u);
    io::PktInfo back;
    back.fromMessage(msg);
    EXPECT_EQ(back.family(), AF_INET6);
    int32_t n;
    EXPECT_EQ(std::memcmp(back.addressBytes(&n), a, 16), 0);
  }

  io::PktInfo none;
  msg.msg_controllen = sizeof control;
  none.toMessage(msg);
  EXPECT_EQ(msg.msg_controllen, 0u);
  msg.msg_controllen = 8;
  io::PktInfo shortData;
  shortData.fromMessage(msg);
  EXPECT_EQ(shortData.family(), 0);
  EXPECT_TRUE(shortData == io::PktInfo());
}

// A datagram to 127.0.0.2 on a socket bound to the wildcard address is
// answered from 127.0.0.2.
TEST(PktInfo, AnswerLeavesFromTheAddressItCameTo) {
  const int server = os::bindSocket(io::IpInfo(0, false, AF_INET), SOCK_DGRAM);
  io::PktInfo::setEnabled(server, AF_INET, true);
  EXPECT_TRUE(io::PktInfo::isEnabled(server, AF_INET));
  const int port = io::IpInfo(server, true).port();
  const int client = os::bindSocket(io::IpInfo(0, true, AF_INET), SOCK_DGRAM);
  io::IpInfo dest("127.0.0.2", port);
  ASSERT_EQ(::sendto(client, "hi", 2, 0, dest.sockaddrPtr(), dest.length()), 2);

  char buf[16];
  alignas(cmsghdr) uint8_t control[64];
  io::IpInfo from;
  struct iovec iov {
    buf, sizeof buf
  };
  struct msghdr msg {};
  msg.msg_name = from.sockaddrPtr();
  msg.msg_namelen = from.length();
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ASSERT_EQ(::recvmsg(server, &msg, 0), 2);
  from.setLength(msg.msg_namelen);
  io::PktInfo info;
  info.fromMessage(msg);
  ASSERT_EQ(info.family(), AF_INET);
  EXPECT_STREQ(io::IpInfo(info, 0).hostString(), "127.0.0.2");

  struct msghdr reply {};
  reply.msg_name = from.sockaddrPtr();
  reply.msg_namelen = from.length();
  iov = {buf, 2};
  reply.msg_iov = &iov;
  reply.msg_iovlen = 1;
  reply.msg_control = control;
  reply.msg_controllen = io::PktInfo::controlSpace(AF_INET);
  info.toMessage(reply);
  ASSERT_EQ(::sendmsg(server, &reply, 0), 2);
  io::IpInfo replyFrom;
  socklen_t len = replyFrom.length();
  ASSERT_EQ(::recvfrom(client, buf, sizeof buf, 0, replyFrom.sockaddrPtr(), &len), 2);
  replyFrom.setLength(len);
  EXPECT_STREQ(replyFrom.hostString(), "127.0.0.2");
  ::close(server);
  ::close(client);
}

}  // namespace
