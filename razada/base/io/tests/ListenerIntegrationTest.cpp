#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeIo.h"
#include "io/IpFilter.h"
#include "io/Listener.h"
#include "io/TcpIo.h"
#include "plat/Exception.h"

namespace {

struct Accepted : io::IoAcceptor {
  std::vector<io::Io*> ios;
  ~Accepted() override {
    for (io::Io* io : ios) io->shutdown(false, false);
  }
  void ioAccept(io::Io* io) override { ios.push_back(io); }
};

bool haveIpv6() {
  int s = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (s < 0) return false;
  io::IpInfo a("::1", 0);
  const bool ok = ::bind(s, a.sockaddrPtr(), a.length()) == 0;
  ::close(s);
  return ok;
}

// A blocking client connect, optionally from a given source; -1 on failure.
int dial(const char* host, int port, const char* source = nullptr) {
  io::IpInfo a(host, port);
  int s = ::socket(a.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (source) {
    io::IpInfo from(source, 0);
    if (::bind(s, from.sockaddrPtr(), from.length()) < 0) {
      ::close(s);
      return -1;
    }
  }
  if (::connect(s, a.sockaddrPtr(), a.length()) < 0) {
    ::close(s);
    return -1;
  }
  return s;
}

std::vector<std::string> bound(const io::TcpListenerManager& m) {
  std::vector<io::TcpListener*> ls;
  m.getListeners(&ls);
  std::vector<std::string> out;
  for (io::TcpListener* l : ls) out.push_back(l->ownInfo().hostString());
  return out;
}

class ListenerTest : public ::testing::Test {
 protected:
  io::FdSelectManager loop;
  Accepted acc;
  int port = iotest::freeTcpPort();
};

TEST_F(ListenerTest, DefaultsListenOnBothFamiliesIpv4First) {
  io::TcpListenerManager m(static_cast<uint32_t>(port), &acc);
  if (haveIpv6()) {
    EXPECT_EQ(bound(m), (std::vector<std::string>{"0.0.0.0", "[::]"}));
  } else {
    EXPECT_EQ(bound(m), (std::vector<std::string>{"0.0.0.0"}));
  }
  m.setLocalOnly(true);
  if (haveIpv6()) {
    EXPECT_EQ(bound(m), (std::vector<std::string>{"127.0.0.1", "[::1]"}));
  }
  EXPECT_FALSE(m.listensBeyondLoopback());
  m.setLocalOnly(false);
  EXPECT_TRUE(m.listensBeyondLoopback());
}

TEST_F(ListenerTest, AddressListKeepsItsOrderAndEmptyListFallsBack) {
  if (!haveIpv6()) GTEST_SKIP() << "no IPv6";
  io::TcpListenerManager m(static_cast<uint32_t>(port), &acc);
  m.setAddresses("::1, 127.0.0.1");
  EXPECT_EQ(bound(m), (std::vector<std::string>{"[::1]", "127.0.0.1"}));
  EXPECT_EQ(m.listeningAddresses(),
            (std::vector<plat::String>{plat::String("[::1]"), plat::String("127.0.0.1")}));
  m.setAddresses(", ,,");
  EXPECT_EQ(bound(m), (std::vector<std::string>{"0.0.0.0", "[::]"}));
}

TEST_F(ListenerTest, UnparsableAddressLeavesNoListenerAndIsReported) {
  iotest::LogCapture log;
  io::TcpListenerManager m(static_cast<uint32_t>(port), &acc);
  m.setAddresses("127.0.0.1,not-an-address");
  EXPECT_FALSE(m.getListeners(nullptr));
  EXPECT_TRUE(log.contains("failed to parse address 'not-an-address'"));
  EXPECT_TRUE(log.contains("not accepting connections: failed to listen on at least one address."));
  EXPECT_THROW(m.throwLastError(), io::TcpAddrParseError);
}

TEST_F(ListenerTest, NoPortOrNoAcceptorMeansNoListenerAndNoError) {
  io::TcpListenerManager a(0, &acc);
  EXPECT_FALSE(a.getListeners(nullptr));
  io::TcpListenerManager b(static_cast<uint32_t>(port), nullptr);
  EXPECT_FALSE(b.getListeners(nullptr));
  EXPECT_NO_THROW(b.throwLastError());
}

TEST_F(ListenerTest, ConstructorThrowsWhenNothingCanListen) {
  // Someone else already listens on both wildcard addresses of the port.
  io::TcpListener v4(port, AF_INET, false);
  std::unique_ptr<io::TcpListener> v6;
  if (haveIpv6()) v6 = std::make_unique<io::TcpListener>(port, AF_INET6, false);
  try {
    io::TcpListenerManager m(static_cast<uint32_t>(port), &acc);
    FAIL() << "listened on a taken port";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "unable to create listening sockets");
  }
}

TEST_F(ListenerTest, FilterDecidesWhichFamiliesListenAndWhatIsAccepted) {
  io::TcpListenerManager m(static_cast<uint32_t>(port), &acc);
  m.setIpFilter("?127.0.0.0/8");
  EXPECT_EQ(bound(m), (std::vector<std::string>{"0.0.0.0"}));  // nothing of IPv6 can be admitted

  int c1 = dial("127.0.0.1", port);
  ASSERT_GE(c1, 0);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return acc.ios.size() == 1; }));
  EXPECT_TRUE(acc.ios[0]->hasFlag(io::Io::kIncoming));
  EXPECT_TRUE(acc.ios[0]->hasFlag(io::Io::kRequiresQuery));
  ::close(c1);

  m.setIpFilter("-127.0.0.2,+");
  int c2 = dial("127.0.0.1", port, "127.0.0.2");
  ASSERT_GE(c2, 0);
  // The rejected connection is ended at once: the client sees the end.
  char b;
  EXPECT_TRUE(iotest::runUntil(loop, [&] { return ::recv(c2, &b, 1, MSG_DONTWAIT) == 0; }));
  EXPECT_EQ(acc.ios.size(), 1u);
  ::close(c2);

  m.setIpFilter("-bad,+");  // fails closed: nothing may listen
  EXPECT_FALSE(m.getListeners(nullptr));
}

// A burst of servers that connect before the loop gets to accept them all
// waits in the system's queue: it holds as many as the system allows, not a
// handful (the others' handshakes would wait seconds for a retry, or fail).
TEST_F(ListenerTest, ABurstOfAHundredConnectionsWaitsInTheQueue) {
  io::TcpListener l(io::IpInfo("127.0.0.1", 0));
  l.setAcceptor(&acc);
  const int p = l.ownInfo().port();
  tcp_info info{};
  socklen_t length = sizeof info;
  ASSERT_EQ(::getsockopt(l.fd(), IPPROTO_TCP, TCP_INFO, &info, &length), 0);
  // A listening socket's tcpi_sacked is its queue's length.
  EXPECT_GE(info.tcpi_sacked, 100u);
  std::vector<int> clients;
  for (int i = 0; i < 100; i++) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    clients.push_back(s);
    // Beyond a full queue the handshake would wait for good: say so instead.
    const timeval limit = {10, 0};
    ASSERT_EQ(::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit), 0);
    io::IpInfo a("127.0.0.1", p);
    ASSERT_EQ(::connect(s, a.sockaddrPtr(), a.length()), 0)
        << "connection " << i << " with none accepted: " << std::strerror(errno);
  }
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return acc.ios.size() == 100; }))
      << "waited for the hundred to be accepted";
  for (int s : clients) ::close(s);
}

TEST_F(ListenerTest, AcceptPausesWhenDescriptorsRunOutAndResumes) {
  io::TcpListener l(io::IpInfo("127.0.0.1", 0));
  l.setAcceptor(&acc);
  const int p = l.ownInfo().port();
  int client = dial("127.0.0.1", p);
  ASSERT_GE(client, 0);

  // Use up every descriptor the process may have, as prlimit would.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  std::vector<int> fillers;
  int highest = 0;
  for (int fd = 0; fd < 1024; fd++)
    if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
  struct rlimit tight = {static_cast<rlim_t>(highest + 1), old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  for (;;) {
    int fd = ::dup(0);
    if (fd < 0) break;
    fillers.push_back(fd);
  }
  iotest::runFor(loop, 30);
  EXPECT_TRUE(l.paused());
  EXPECT_TRUE(acc.ios.empty());
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);

  ASSERT_TRUE(iotest::runUntil(loop, [&] { return acc.ios.size() == 1; }));
  EXPECT_FALSE(l.paused());
  EXPECT_TRUE(acc.ios[0]->hasFlag(io::Io::kIncoming));
  ::close(client);
}

}  // namespace
