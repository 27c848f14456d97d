#include "io/TcpConnector.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "FakeIo.h"
#include "io/Endpoint.h"
#include "io/IpResolver.h"
#include "io/TcpIo.h"
#include "plat/Exception.h"

namespace {

// A plain listening socket on a loopback address.
struct RawListener {
  int fd = -1;
  int port = 0;
  RawListener(const char* host, int family) {
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    io::IpInfo addr(host, 0);
    if (::bind(fd, addr.sockaddrPtr(), addr.length()) < 0 || ::listen(fd, 5) < 0) {
      ::close(fd);
      fd = -1;
      return;
    }
    port = io::IpInfo(fd, true).port();
  }
  ~RawListener() {
    if (fd >= 0) ::close(fd);
  }
};

struct Result : io::IoConnected {
  io::Io* io = nullptr;
  io::IoConnector* from = nullptr;
  std::unique_ptr<plat::Exception> failure;
  std::unique_ptr<plat::SystemException> systemFailure;
  ~Result() override {
    if (io) io->shutdown(false, false);
  }
  void ioConnected(io::IoConnector* c, io::Io* i) override {
    from = c;
    io = i;
  }
  void ioConnectFailed(io::IoConnector* c, const plat::Exception& e) override {
    from = c;
    failure = std::make_unique<plat::Exception>(e);
    if (auto* se = dynamic_cast<const plat::SystemException*>(&e)) systemFailure = std::make_unique<plat::SystemException>(*se);
  }
  bool done() const { return io || failure; }
};

int resolverThreads() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return -1;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "IpResolveThread") n++;
  }
  ::closedir(d);
  return n;
}

class TcpConnectorTest : public ::testing::Test {
 protected:
  io::FdSelectManager loop;
  ~TcpConnectorTest() override { io::IpResolverMgr::resetInstance(); }
};

TEST_F(TcpConnectorTest, BracketedIpv6LoopbackConnectsAsSecureTransport) {
  RawListener l("::1", AF_INET6);
  if (l.fd < 0) GTEST_SKIP() << "no IPv6 loopback";
  io::TcpConnector c("[::1]", l.port);
  EXPECT_STREQ(c.host(), "::1");
  Result r;
  c.connect(&r);
  EXPECT_FALSE(r.done());  // never from inside connect
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.done(); }));
  ASSERT_NE(r.io, nullptr) << (r.failure ? r.failure->msg() : "");
  EXPECT_EQ(r.from, &c);
  EXPECT_TRUE(r.io->hasFlag(io::Io::kSecureTransport));
  EXPECT_STREQ(r.io->peerAddress(), "[::1]");
  EXPECT_EQ(resolverThreads(), 0);  // numeric: no resolver thread
}

TEST_F(TcpConnectorTest, SecondLoopbackAddressIsNotSecureTransport) {
  RawListener l("127.0.0.2", AF_INET);
  ASSERT_GE(l.fd, 0);
  io::TcpConnector c("127.0.0.2", l.port);
  Result r;
  c.connect(&r);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.done(); }));
  ASSERT_NE(r.io, nullptr);
  EXPECT_FALSE(r.io->hasFlag(io::Io::kSecureTransport));
}

TEST_F(TcpConnectorTest, RefusedConnectionHasItsUserText) {
  const int port = iotest::freeTcpPort();
  io::TcpConnector c("127.0.0.1", port);
  Result r;
  c.connect(&r);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.done(); }));
  ASSERT_TRUE(r.systemFailure) << (r.failure ? r.failure->msg() : "connected");
  EXPECT_EQ(r.systemFailure->err(), ECONNREFUSED);
  EXPECT_STREQ(io::TcpAddrConnector::errorText(*r.systemFailure), "The connection was refused by the computer");
  EXPECT_EQ(io::TcpAddrConnector::errorText(EPIPE), nullptr);
}

TEST_F(TcpConnectorTest, DeletingTheConnectorMidwayCallsNobody) {
  RawListener l("127.0.0.1", AF_INET);
  Result r;
  {
    io::TcpConnector c("127.0.0.1", l.port);
    c.connect(&r);
  }
  iotest::runFor(loop, 50);
  EXPECT_FALSE(r.done());
}

TEST_F(TcpConnectorTest, EndpointTextAndBlockingForm) {
  RawListener l("127.0.0.1", AF_INET);
  std::string text = "127.0.0.1::" + std::to_string(l.port);
  io::TcpConnector c(text.c_str(), 5900, true);
  EXPECT_EQ(c.port(), l.port);
  io::Io* io = c.connect();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(std::string(io->resolvedPeerEndpoint()), std::string(io::IpInfo("127.0.0.1", l.port).toString()));
  io->shutdown(false, false);

  io::TcpConnector bad("no-such-host.invalid", 1);
  EXPECT_THROW(bad.connect(), plat::Exception);
}

TEST_F(TcpConnectorTest, DisplayNameIsDirectTcp) {
  io::TcpConnector c("localhost", 1);
  EXPECT_STREQ(c.displayName(false).c_str(), "Direct TCP");
  EXPECT_STREQ(c.displayName(true).c_str(), "Direct TCP");
}

TEST_F(TcpConnectorTest, HostNameNamesTheConnection) {
  RawListener l("127.0.0.1", AF_INET);
  io::TcpAddrConnector c(io::IpInfo("127.0.0.1", l.port), "myhost");
  Result r;
  c.connect(&r);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.done(); }));
  ASSERT_NE(r.io, nullptr);
  EXPECT_EQ(std::string(r.io->peerEndpoint()), "myhost::" + std::to_string(l.port));
  EXPECT_STREQ(r.io->peerAddress(), "127.0.0.1");
}

}  // namespace
