// Real-network tests in two network namespaces (NetNs.h) joined by a
// veth pair: dnsmasq in the server namespace answers names with several
// addresses, nftables drops packets to chosen addresses. Nothing outside
// these namespaces is touched; without the means to make them the tests skip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeIo.h"
#include "NetNs.h"
#include "io/IpResolver.h"
#include "io/Ipv6Api.h"
#include "io/LinkInfo.h"
#include "io/TcpConnector.h"
#include "io/TcpIo.h"
#include "plat/Exception.h"

namespace {

constexpr int kPort = 5999;

using io::test::TestNet;

// Runs `body` in a child process that lives in the client namespace with
// its own view of /etc/resolv.conf; `serverSocket` is made in the server
// namespace first. Returns the child's exit status (0 good, 77 skip).
int inClient(TestNet& net, const std::function<int(int listenV4, int listenV6)>& body) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int sfd = ::open(("/run/netns/" + net.server).c_str(), O_RDONLY | O_CLOEXEC);
    const int cfd = ::open(("/run/netns/" + net.client).c_str(), O_RDONLY | O_CLOEXEC);
    if (sfd < 0 || cfd < 0 || setns(sfd, CLONE_NEWNET) < 0) _exit(77);
    // Listening sockets stay in the namespace they were made in.
    int l4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int l6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(l6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    io::IpInfo a4(kPort, false, AF_INET), a6(kPort, false, AF_INET6);
    if (::bind(l4, a4.sockaddrPtr(), a4.length()) < 0 || ::listen(l4, 16) < 0) _exit(10);
    if (::bind(l6, a6.sockaddrPtr(), a6.length()) < 0 || ::listen(l6, 16) < 0) _exit(11);
    if (setns(cfd, CLONE_NEWNET) < 0) _exit(77);
    if (unshare(CLONE_NEWNS) < 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0) _exit(77);
    if (mount((net.dir + "/resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) <
        0)
      _exit(77);
    int r = 1;
    try {
      r = body(l4, l6);
    } catch (plat::Exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.msg());
      r = 20;
    }
    fflush(nullptr);
    _exit(r);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Answers : io::IpResolver::Callback {
  std::vector<std::vector<io::IpInfo>> results;
  std::vector<std::string> failures;
  void resolved(io::IpResolver*, const std::vector<io::IpInfo>& a) override {
    results.push_back(a);
  }
  void resolveFailed(io::IpResolver*, const plat::Exception& e) override {
    failures.push_back(std::string(e.type()) + ": " + e.msg());
  }
  void resolverDestroyed(io::IpResolver*) override {}
  size_t count() const { return results.size() + failures.size(); }
};

struct Outcome : io::IoConnected {
  io::Io* io = nullptr;
  std::string failure;
  ~Outcome() override {
    if (io) io->shutdown(false, false);
  }
  void ioConnected(io::IoConnector*, io::Io* i) override { io = i; }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override { failure = e.msg(); }
};

class NetNsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = net.setUp();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  TestNet net;
};

TEST_F(NetNsTest, ResolverThreadAnswersNamesWithEveryAddress) {
  const int r = inClient(net, [](int, int) {
    io::FdSelectManager loop;
    Answers ans;
    io::IpResolver* res = io::IpResolver::inst();
    res->resolve(&ans, "multi.qtm.test", kPort, 0);
    res->resolve(&ans, "multi.qtm.test", kPort, AF_INET);
    res->resolve(&ans, "v6only.qtm.test", kPort, AF_INET);
    res->resolve(&ans, "unknown.qtm.test", kPort, 0);
    QTM_CHILD_CHECK(iotest::runUntil(
        loop, [&] { return ans.count() == 4; }, 30000));
    QTM_CHILD_CHECK(ans.results.size() == 2);
    QTM_CHILD_CHECK(ans.results[0].size() == 3);
    QTM_CHILD_CHECK(ans.results[1].size() == 2);
    for (const io::IpInfo& a : ans.results[0]) QTM_CHILD_CHECK(a.port() == kPort);
    QTM_CHILD_CHECK(ans.failures.size() == 2);
    for (const std::string& f : ans.failures) QTM_CHILD_CHECK(f.rfind("GetAddrInfo", 0) == 0);
    io::IpResolverMgr::resetInstance();
    return 0;
  });
  if (r == 77) GTEST_SKIP() << "cannot enter the namespaces";
  EXPECT_EQ(r, 0);
}

TEST_F(NetNsTest, FirstAddressDroppingPacketsLosesToTheNextOne) {
  // The order is the resolver's; drop whatever comes first.
  std::string first;
  int r = inClient(net, [&](int, int) {
    std::vector<io::IpInfo> out;
    io::IpResolver::resolveBlocking(out, "multi.qtm.test", kPort, 0);
    QTM_CHILD_CHECK(out.size() == 3);
    std::ofstream(net.dir + "/first") << out[0].hostString();
    return 0;
  });
  if (r == 77) GTEST_SKIP() << "cannot enter the namespaces";
  ASSERT_EQ(r, 0);
  std::ifstream(net.dir + "/first") >> first;
  std::string bare = first;
  if (!bare.empty() && bare[0] == '[') bare = bare.substr(1, bare.size() - 2);
  net.drop(bare.c_str(), kPort);

  r = inClient(net, [&](int l4, int l6) {
    io::FdSelectManager loop;
    Outcome out;
    io::TcpConnector c("multi.qtm.test", kPort);
    c.connect(&out);
    QTM_CHILD_CHECK(iotest::runUntil(
        loop, [&] { return out.io || !out.failure.empty(); }, 30000));
    QTM_CHILD_CHECK(out.io != nullptr);
    QTM_CHILD_CHECK(std::string(out.io->peerAddress()) != first);
    QTM_CHILD_CHECK(std::strncmp(out.io->peerEndpoint(), "multi.qtm.test", 14) == 0);
    QTM_CHILD_CHECK(!out.io->hasFlag(io::Io::kSecureTransport));
    // The winner reached the server; nothing else did.
    struct pollfd p[2] = {{l4, POLLIN, 0}, {l6, POLLIN, 0}};
    QTM_CHILD_CHECK(::poll(p, 2, 5000) == 1);
    io::IpResolverMgr::resetInstance();
    return 0;
  });
  EXPECT_EQ(r, 0);
}

TEST_F(NetNsTest, RouteMtuComesFromTheRoute) {
  const int r = inClient(net, [](int, int) {
    QTM_CHILD_CHECK(io::LinkInfo::routeMtu(io::IpInfo("10.214.9.7", 0)) == 1400);
    QTM_CHILD_CHECK(io::LinkInfo::routeMtu(io::IpInfo("10.214.0.1", 0)) == 1500);
    bool threw = false;
    try {
      io::LinkInfo::routeMtu(io::IpInfo("192.0.2.1", 0));
    } catch (plat::SystemException& e) {
      threw = std::strncmp(e.msg(), "no route to host", 16) == 0;
    }
    QTM_CHILD_CHECK(threw);
    // Own addresses: the veth's, not loopback and not link-local.
    io::IpResolver::AddressList own = io::IpResolver::localAddresses(0);
    std::vector<std::string> names;
    for (const io::IpInfo& a : own.addresses) names.push_back(a.hostString());
    std::sort(names.begin(), names.end());
    QTM_CHILD_CHECK((names == std::vector<std::string>{"10.214.0.100", "[fd14::100]"}));
    return 0;
  });
  if (r == 77) GTEST_SKIP() << "cannot enter the namespaces";
  EXPECT_EQ(r, 0);
}

}  // namespace
