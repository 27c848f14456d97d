#include "io/LinkInfo.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "FakeIo.h"
#include "plat/Exception.h"

namespace {

TEST(LinkInfo, ListsLoopbackWithItsAddressAndMtu) {
  io::LinkInfo info;
  bool sawLoopback = false;
  for (const io::LinkInfo::Entry& e : info.entries()) {
    if (!(e.flags & IFF_LOOPBACK) || !e.hasAddress || e.address.family() != AF_INET) continue;
    sawLoopback = true;
    EXPECT_STREQ(e.address.hostString(), "127.0.0.1");
    EXPECT_GT(e.mtu, 0);
    EXPECT_EQ(e.mtu, io::LinkInfo::interfaceMtu(e.name.c_str(), AF_INET));
  }
  EXPECT_TRUE(sawLoopback);
}

TEST(LinkInfo, UnknownInterfaceMtuIsMinusOneAndLogged) {
  iotest::LogCapture log;
  EXPECT_EQ(io::LinkInfo::interfaceMtu("nosuchif0", AF_INET), -1);
  EXPECT_TRUE(log.contains("SIOCGIFMTU(nosuchif0)"));
}

TEST(LinkInfo, RouteMtuToLoopbackComesFromTheLoopbackLink) {
  const int32_t loMtu = io::LinkInfo::interfaceMtu("lo", AF_INET);
  ASSERT_GT(loMtu, 0);
  // The kernel caps a path MTU at 65535, below loopback's usual 65536.
  const uint32_t mtu = io::LinkInfo::routeMtu(io::IpInfo("127.0.0.1", 5900));
  EXPECT_GE(mtu, 1280u);
  EXPECT_LE(mtu, static_cast<uint32_t>(loMtu));
}

TEST(LinkInfo, EmbeddedLinkLocalScopeIsCleared) {
  const uint8_t bytes[16] = {0xfe, 0x80, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  io::IpInfo a(bytes, 16, 0);
  io::LinkInfo::fixLinkLocalScope(a, 7);
  EXPECT_EQ(a.scopeId(), 7u);
  int32_t n;
  const uint8_t* b = a.addressBytes(&n);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 0);

  // Another scope in those bytes is an address, not a scope: kept.
  const uint8_t other[16] = {0xfe, 0x80, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  io::IpInfo c(other, 16, 0);
  io::LinkInfo::fixLinkLocalScope(c, 7);
  EXPECT_EQ(c.addressBytes(&n)[3], 9);
}

// In a fresh network namespace nothing is routed, not even loopback.
TEST(LinkInfo, NoRouteFailsWithNoRouteToHost) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNET) < 0) _exit(77);
    try {
      io::LinkInfo::routeMtu(io::IpInfo("10.1.2.3", 80));
    } catch (plat::SystemException& e) {
      _exit(std::strncmp(e.msg(), "no route to host", 16) == 0 ? 0 : 2);
    } catch (...) {
      _exit(3);
    }
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot make a network namespace";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
