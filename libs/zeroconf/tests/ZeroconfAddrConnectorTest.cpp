// The connector's steps after the DNS-SD resolve, fed directly: which
// addresses it tries and what it says when none is usable.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/IpResolver.h"
#include "zeroconf/ZeroconfAddrConnector.h"

namespace zeroconf {

// Stands in for the resolve and the look-up that came before.
struct ZeroconfAddrConnectorProbe {
  static void lookedUp(ZeroconfAddrConnector& c, io::IoConnected* callback, const char* host,
                       const std::vector<io::IpInfo>& addresses) {
    c.callback_ = callback;
    c.host_ = host;
    io::IpResolver::Callback& cb = c;
    cb.resolved(nullptr, addresses);
  }
  static void dnsResolved(ZeroconfAddrConnector& c, io::IoConnected* callback, const char* host,
                          uint16_t port) {
    c.callback_ = callback;
    ZeroconfResolverCallback& cb = c;
    cb.resolved(nullptr, host, port);
  }
};

}  // namespace zeroconf

namespace {

using zeroconf::ZeroconfAddrConnector;
using zeroconf::ZeroconfAddrConnectorProbe;

struct Result : io::IoConnected {
  io::Io* io = nullptr;
  std::string failure;
  ~Result() override {
    if (io) io->shutdown(false, false);
  }
  void ioConnected(io::IoConnector*, io::Io* i) override { io = i; }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override { failure = e.msg(); }
};

struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  Listener() {
    io::IpInfo addr("127.0.0.1", 0);
    if (::bind(fd, addr.sockaddrPtr(), addr.length()) == 0 && ::listen(fd, 4) == 0)
      port = io::IpInfo(fd, true).port();
  }
  ~Listener() { ::close(fd); }
};

TEST(ZeroconfAddrConnector, OnlyLinkLocalIpv6IsRefusedAndIpv4BesideItConnects) {
  io::FdSelectManager loop;
  Listener listener;
  ASSERT_GT(listener.port, 0);
  {
    ZeroconfAddrConnector c("Office", "_rfb._tcp", "local.", 0, -1);
    Result r;
    ZeroconfAddrConnectorProbe::lookedUp(c, &r, "office.local.",
                                         {io::IpInfo("fe80::1", listener.port)});
    EXPECT_EQ(r.failure.rfind("Cannot connect to link-local IPv6 addresses: '", 0), 0u)
        << r.failure;
    EXPECT_EQ(r.io, nullptr);
  }
  {
    ZeroconfAddrConnector c("Office", "_rfb._tcp", "local.", 0, -1);
    Result r;
    ZeroconfAddrConnectorProbe::lookedUp(
        c, &r, "office.local.",
        {io::IpInfo("fe80::1", listener.port), io::IpInfo("127.0.0.1", listener.port)});
    ASSERT_TRUE(io::test::runUntil(
        loop, [&] { return r.io || !r.failure.empty(); }, 5000))
        << "waited for the IPv4 address to connect";
    ASSERT_NE(r.io, nullptr) << r.failure;
    EXPECT_STREQ(r.io->displayName(), "Office");
    EXPECT_STREQ(r.io->peerAddress(), "");
  }
}

TEST(ZeroconfAddrConnector, AServiceInAnotherDomainIsNamedByItsFullName) {
  io::FdSelectManager loop;
  Listener listener;
  ASSERT_GT(listener.port, 0);
  ZeroconfAddrConnector c("Main.Office", "_rfb._tcp", "example.com", 0, -1);
  Result r;
  // The host goes through the real look-up (a numeric one).
  ZeroconfAddrConnectorProbe::dnsResolved(c, &r, "127.0.0.1", static_cast<uint16_t>(listener.port));
  ASSERT_TRUE(io::test::runUntil(
      loop, [&] { return r.io || !r.failure.empty(); }, 5000))
      << "waited for 127.0.0.1 to connect";
  ASSERT_NE(r.io, nullptr) << r.failure;
  EXPECT_STREQ(r.io->displayName(), "Main\\.Office._rfb._tcp.example.com.");
  EXPECT_STREQ(r.io->peerEndpoint(), "[mdns:example.com/_rfb._tcp/Main.Office]");
  io::IpResolverMgr::resetInstance();
}

}  // namespace
