#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "FakeIo.h"
#include "FreedSecretWatch.h"
#include "IoTestLoop.h"
#include "ProxyDaemons.h"
#include "io/Endpoint.h"
#include "io/FdManager.h"
#include "io/IpResolver.h"
#include "io/ProxyConnector.h"
#include "io/Socks5Connector.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace {

using io::test::DanteProxy;
using io::test::GreetingServer;
using io::test::ProxyDaemon;

using Result = io::test::ConnectResult;
using Prompt = io::test::LaterPrompt;

class Socks5Test : public ::testing::Test {
 protected:
  io::FdSelectManager loop;
  ~Socks5Test() override { io::IpResolverMgr::resetInstance(); }

  // Connects through the proxy and reads the destination's greeting.
  void expectTunnel(Result& r, int port, const char* host = "127.0.0.1") {
    io::test::expectGreeting(loop, r, io::endpointName(host, port, 0, 0).c_str());
  }
};

TEST_F(Socks5Test, TunnelsWithoutAuthenticationToAddressesAndNames) {
  GreetingServer dest;
  DanteProxy proxy(false, 9);
  if (!proxy.ready()) GTEST_SKIP() << "danted not available";
  for (const char* host : {"127.0.0.1", "localhost"}) {
    io::Socks5Connector c(host, dest.port(), proxy.endpoint().c_str(), nullptr, nullptr);
    EXPECT_EQ(std::string(c.displayName(false).c_str()),
              "Direct TCP via SOCKS5 proxy " + proxy.endpoint());
    Result r;
    c.connect(&r);
    expectTunnel(r, dest.port(), host);
  }
}

TEST_F(Socks5Test, RefusalsMapToReasons) {
  GreetingServer dest;
  // A port bound but not listening refuses connections, and no one else can
  // take it meanwhile: a port merely free when asked could come back as the
  // proxy's own, which dante denies rather than fails.
  const int refusedFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t boundLen = sizeof bound;
  ASSERT_EQ(bind(refusedFd, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  ASSERT_EQ(getsockname(refusedFd, reinterpret_cast<sockaddr*>(&bound), &boundLen), 0);
  const int refusedPort = ntohs(bound.sin_port);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{refusedFd};
  DanteProxy proxy(false, dest.port());
  if (!proxy.ready()) GTEST_SKIP() << "danted not available";
  struct {
    int port;
    const char* reason;
  } cases[] = {
      // Denied by rule: after one retry that offers user name and password.
      {dest.port(), io::ProxyError::ConnectDenied},
      {refusedPort, io::ProxyError::ConnectFailed},
  };
  for (auto& c : cases) {
    io::Socks5Connector conn("127.0.0.1", c.port, proxy.endpoint().c_str(), nullptr, nullptr);
    Result r;
    conn.connect(&r);
    ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.done(); }));
    ASSERT_TRUE(r.failure) << "tunnel opened to " << c.port;
    EXPECT_STREQ(r.failure->reason(), c.reason) << r.failureText;
  }
}

TEST_F(Socks5Test, UserNameAndPassword) {
  GreetingServer dest;
  DanteProxy proxy(true, 9);
  if (!proxy.ready()) GTEST_SKIP() << "danted with its own users needs root and danted";
  iotest::LogCapture logs;
  {
    io::Socks5Connector c("127.0.0.1", dest.port(), proxy.endpoint().c_str(), nullptr, nullptr);
    SCOPED_TRACE("configured credentials");
    c.setCredentials(ProxyDaemon::kUser, ProxyDaemon::kPassword);
    Result r;
    c.connect(&r);
    expectTunnel(r, dest.port());
  }
  {
    // The first greeting offers no authentication; the proxy refuses it and
    // the connector starts over offering user name and password.
    Prompt prompt;
    prompt.user = ProxyDaemon::kUser;
    prompt.password = ProxyDaemon::kPassword;
    SCOPED_TRACE("prompt");
    io::Socks5Connector c("127.0.0.1", dest.port(), proxy.endpoint().c_str(), nullptr, &prompt);
    Result r;
    c.connect(&r);
    expectTunnel(r, dest.port());
    EXPECT_EQ(prompt.asked, 1);
  }
  io::test::expectCredentialFailures(loop, [&] {
    return std::make_unique<io::Socks5Connector>("127.0.0.1", dest.port(), proxy.endpoint().c_str(),
                                                 nullptr, nullptr);
  });
  EXPECT_FALSE(logs.contains(ProxyDaemon::kPassword));
}

// The user name and password message leaves no unwiped copy on the heap,
// not in the connection's output buffer either once it is sent.
TEST_F(Socks5Test, CredentialsLeaveNoUnwipedCopyBehind) {
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "needs the sanitizer's hooks";
  GreetingServer dest;
  DanteProxy proxy(true, 9);
  if (!proxy.ready()) GTEST_SKIP() << "danted with its own users needs root and danted";
  plat::test::FreedSecretWatch watch({ProxyDaemon::kPassword});
  {
    io::Socks5Connector c("127.0.0.1", dest.port(), proxy.endpoint().c_str(), nullptr, nullptr);
    c.setCredentials(ProxyDaemon::kUser, ProxyDaemon::kPassword);
    Result r;
    c.connect(&r);
    expectTunnel(r, dest.port());
  }
  // Ended connections go on the next turns of the loop.
  for (int i = 0; i < 5; i++) loop.runOnce(0);
  EXPECT_EQ(watch.hits(), 0);
}

TEST_F(Socks5Test, UnreachableProxyIsBadConnection) {
  const std::string endpoint = "127.0.0.1::" + std::to_string(io::test::unusedPort());
  io::Socks5Connector c("127.0.0.1", 5900, endpoint.c_str(), nullptr, nullptr);
  Result r;
  c.connect(&r);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.done(); }));
  ASSERT_TRUE(r.failure);
  EXPECT_STREQ(r.failure->reason(), io::ProxyError::BadConnection);
  EXPECT_EQ(r.described,
            "Unable to connect via " + endpoint + ": The connection was refused by the computer");
}

TEST_F(Socks5Test, SilentProxyTimesOut) {
  // Accepts (the kernel's backlog) and never answers.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string endpoint = "127.0.0.1::" + std::to_string(ntohs(a.sin_port));
  io::Socks5Connector c("127.0.0.1", 5900, endpoint.c_str(), nullptr, nullptr);
  c.setNegotiationMs(200);
  Result r;
  c.connect(&r);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.done(); }));
  close(fd);
  ASSERT_TRUE(r.failure);
  EXPECT_STREQ(r.failure->reason(), io::ProxyError::BadProtocol);
  EXPECT_EQ(r.failureText,
            "Proxy error via " + endpoint + ": Connecting to Proxy Server timed out (BadProtocol)");
}

}  // namespace
