// The TCP connection over loopback sockets.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "IoTestLoop.h"
#include "io/IpInfo.h"
#include "io/TcpIo.h"
#include "os/SocketUtil.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"

namespace {

using io::test::readFd;
using io::test::RecordingHandler;
using io::test::runUntil;

// A listening loopback socket of the family; -1 when the family is missing.
int listenOn(int family, int* port) {
  int fd = os::socketNoInherit(family, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  io::IpInfo any(0, true, family);
  if (::bind(fd, any.sockaddrPtr(), any.length()) < 0 || ::listen(fd, 8) < 0) {
    ::close(fd);
    return -1;
  }
  io::IpInfo bound(fd, true);
  *port = bound.port();
  return fd;
}

// A connected pair: the accepted end and the client end, the client bound
// to `clientAddress` when given.
struct TcpPair {
  explicit TcpPair(int family = AF_INET, const char* clientAddress = nullptr) {
    int port = 0;
    int lfd = listenOn(family, &port);
    if (lfd < 0) return;
    client = os::socketNoInherit(family, SOCK_STREAM, 0);
    if (clientAddress) {
      io::IpInfo from(clientAddress, 0);
      if (::bind(client, from.sockaddrPtr(), from.length()) < 0) {
        ::close(lfd);
        return;
      }
    }
    io::IpInfo to(port, true, family);
    if (::connect(client, to.sockaddrPtr(), to.length()) == 0)
      accepted = ::accept(lfd, nullptr, nullptr);
    ::close(lfd);
  }
  ~TcpPair() {
    if (client >= 0) ::close(client);
    if (accepted >= 0) ::close(accepted);
  }
  bool ok() const { return client >= 0 && accepted >= 0; }
  int takeAccepted() {
    int f = accepted;
    accepted = -1;
    return f;
  }
  int client = -1;
  int accepted = -1;
};

TEST(TcpIoTest, LoopbackAtBothEndsIsSecureTransport) {
  struct Case {
    int family;
    const char* client;
    bool secure;
  } cases[] = {{AF_INET, nullptr, true}, {AF_INET, "127.0.0.2", false}, {AF_INET6, nullptr, true}};
  for (const Case& c : cases) {
    TcpPair pair(c.family, c.client);
    if (!pair.ok()) {
      EXPECT_EQ(c.family, AF_INET6) << "no loopback pair for " << (c.client ? c.client : "");
      continue;
    }
    io::TcpIo* tcp = new io::TcpIo(pair.takeAccepted(), true);
    EXPECT_EQ(tcp->hasFlag(io::Io::kSecureTransport), c.secure) << (c.client ? c.client : "");
    EXPECT_EQ(tcp->hasFlag(io::Io::kLoopbackTransport), c.secure)
        << "only loopback makes it secure: " << (c.client ? c.client : "");
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(::getsockopt(tcp->fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0);
    tcp->shutdown(false, false);
  }
}

TEST(TcpIoTest, EndpointTextsOfAConnectionAskedForByName) {
  struct Case {
    int family;
    const char* numeric;
  } cases[] = {{AF_INET, "127.0.0.1"}, {AF_INET6, "[::1]"}};
  for (const Case& c : cases) {
    TcpPair pair(c.family);
    if (!pair.ok()) continue;
    io::IpInfo serverEnd(pair.accepted, true);
    io::TcpIo* tcp = new io::TcpIo(pair.client, false);
    tcp->setHostName("server.example");
    const int port = serverEnd.port();
    EXPECT_STREQ(tcp->peerEndpoint(), plat::DString("server.example::%d", port).c_str());
    EXPECT_STREQ(tcp->resolvedPeerEndpoint(), plat::DString("%s::%d", c.numeric, port).c_str());
    EXPECT_STREQ(tcp->peerAddress(), c.numeric);
    EXPECT_STREQ(tcp->displayName(), plat::DString("server.example::%d (TCP)", port).c_str());
    EXPECT_STREQ(tcp->myEndpoint(), tcp->ownInfo().toString());
    tcp->shutdown(false, false);

    io::TcpIo* bare = new io::TcpIo(pair.accepted, false);
    EXPECT_STREQ(bare->peerEndpoint(), bare->peerInfo().toString());
    EXPECT_EQ(std::string(bare->displayName()).find("(TCP)") != std::string::npos, true);
    bare->shutdown(false, false);
  }
}

TEST(TcpIoTest, TextsOfAnUnconnectedSocketFallBack) {
  int fd = os::socketNoInherit(AF_INET, SOCK_STREAM, 0);
  io::TcpIo* tcp = new io::TcpIo(fd, true, true);
  EXPECT_STREQ(tcp->peerEndpoint(), "");
  EXPECT_STREQ(tcp->peerAddress(), "");
  EXPECT_STREQ(tcp->displayName(), plat::DString("<fd%d>", fd).c_str());
  tcp->shutdown(false, false);
}

TEST(TcpIoTest, ErrorTexts) {
  EXPECT_NE(io::TcpIo::errorText(ECONNRESET), nullptr);
  EXPECT_STREQ(io::TcpIo::errorText(ECONNRESET), io::TcpIo::errorText(EPIPE));
  EXPECT_STREQ(io::TcpIo::errorText(plat::SystemException("write", EPIPE)),
               io::TcpIo::errorText(ECONNRESET));
  EXPECT_NE(io::TcpIo::errorText(ETIMEDOUT), nullptr);
  EXPECT_STRNE(io::TcpIo::errorText(ETIMEDOUT), io::TcpIo::errorText(ECONNRESET));
  EXPECT_STREQ(io::TcpIo::errorText(ENETUNREACH), io::TcpIo::errorText(EHOSTUNREACH));
  EXPECT_STREQ(io::TcpIo::errorText(EHOSTDOWN), io::TcpIo::errorText(EHOSTUNREACH));
  EXPECT_EQ(io::TcpIo::errorText(ECONNREFUSED), nullptr);
}

TEST(TcpIoTest, ExchangesDataBothWaysAndSeesThePeerStopReading) {
  RecordingHandler handler;
  io::FdSelectManager loop;
  TcpPair pair;
  ASSERT_TRUE(pair.ok());
  int small = 65536;
  ::setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ::setsockopt(pair.accepted, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  io::TcpIo* tcp = new io::TcpIo(pair.takeAccepted(), true);
  tcp->setHandler(&handler, true);
  ASSERT_EQ(::write(pair.client, "request", 7), 7);
  ASSERT_TRUE(runUntil(loop, [&] { return handler.received == "request"; }));

  // The client does not read: a large answer stays buffered, the loop goes on.
  std::string big(2 * 1024 * 1024, 'z');
  tcp->out().writeBytes(big.data(), static_cast<int32_t>(big.size()));
  tcp->out().flush();
  EXPECT_GT(tcp->out().unflushedBytes(), 0);
  ASSERT_EQ(::write(pair.client, "+", 1), 1);
  ASSERT_TRUE(runUntil(loop, [&] { return handler.received == "request+"; }));

  tcp->shutdown(true, true);
  // The client reads to the end on its own thread while the loop flushes.
  std::string got;
  std::thread reader([&] { got = io::test::readToEnd(pair.client); });
  EXPECT_TRUE(runUntil(loop, [&] { return handler.shutdowns == 1; }));
  reader.join();
  EXPECT_EQ(got.size(), big.size());
}

}  // namespace
