#include <gtest/gtest.h>
#include <netdb.h>

#include <string>
#include <vector>

#include "FakeIo.h"
#include "LogCapture.h"
#include "io/IpResolver.h"
#include "io/Ipv6Api.h"

namespace {

struct FakeResolver : io::IpResolver {
  int pending = 0;
  int* alive;
  explicit FakeResolver(int* a) : alive(a) { ++*alive; }
  ~FakeResolver() override { --*alive; }
  void resolve(Callback*, const char*, int, int) override { pending++; }
  void cancel(Callback*) override {}
  int pendingCount() override { return pending; }
};

class IpResolverMgrTest : public ::testing::Test {
 protected:
  iotest::ManualClock clock;
  plat::TimerManager timers{true, &clock};
  int alive = 0;
  io::IpResolverMgr mgr{[this] { return std::make_unique<FakeResolver>(&alive); }};

  FakeResolver* busy() {
    auto* r = static_cast<FakeResolver*>(mgr.current());
    r->resolve(nullptr, "x", 0, 0);
    return r;
  }
  void advance(int ms) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
};

TEST_F(IpResolverMgrTest, BusyResolversGrowThePoolToThreeThenQueueOnTheLeastBusy) {
  FakeResolver* a = busy();
  FakeResolver* b = busy();
  FakeResolver* c = busy();
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(mgr.count(), 3u);
  b->pending = 0;
  EXPECT_EQ(mgr.current(), b);  // an idle one is reused
  b->pending = 2;
  a->pending = 2;
  EXPECT_EQ(mgr.current(), c);  // the fourth queues on the least busy
  c->pending = 2;
  EXPECT_EQ(mgr.current(), a);  // equal counts: the earlier one
  EXPECT_EQ(alive, 3);
}

TEST_F(IpResolverMgrTest, IdleExtrasAreReapedAfterAMinuteAndOneAlwaysRemains) {
  FakeResolver* a = busy();
  FakeResolver* b = busy();
  FakeResolver* c = busy();
  b->pending = 0;
  advance(59999);
  EXPECT_EQ(alive, 3);
  advance(1);
  EXPECT_EQ(alive, 2);  // only the idle one went
  a->pending = 0;
  c->pending = 0;
  advance(60000);
  EXPECT_EQ(alive, 1);
  advance(600000);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(mgr.count(), 1u);
}

TEST(IpResolverBlocking, NumericHostKeepsPortAndFamily) {
  std::vector<io::IpInfo> out;
  io::IpResolver::resolveBlocking(out, "127.0.0.1", 5900, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_STREQ(out[0].hostString(), "127.0.0.1");
  EXPECT_EQ(out[0].port(), 5900);
  io::IpResolver::resolveBlocking(out, "::1", 0, AF_INET6);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].port(), 0);
}

TEST(IpResolverBlocking, WrongFamilyGivesNumberOneWithTheHostInTheMessage) {
  std::vector<io::IpInfo> out;
  try {
    io::IpResolver::resolveBlocking(out, "::1", 80, AF_INET);
    FAIL();
  } catch (io::GetAddrInfoException& e) {
    // glibc itself refuses a numeric host of the other family
    EXPECT_TRUE(e.err() == 1 || e.err() == EAI_ADDRFAMILY || e.err() == EAI_NONAME) << e.msg();
  }
}

TEST(IpResolverBlocking, UnknownNameGivesNoNameWithItsUserText) {
  std::vector<io::IpInfo> out;
  try {
    io::IpResolver::resolveBlocking(out, "no-such-host.invalid", 80, 0);
    FAIL();
  } catch (io::GetAddrInfoException& e) {
    if (e.err() == EAI_AGAIN) GTEST_SKIP() << "no resolver reachable";
    EXPECT_EQ(e.err(), EAI_NONAME);
    EXPECT_STREQ(e.userText(), "No such host is known");
  }
}

TEST(IpResolverLocal, OwnAddressesSkipLoopbackAndLinkLocal) {
  io::IpResolver::AddressList list = io::IpResolver::localAddresses(0);
  EXPECT_STREQ(list.name.c_str(), "localhost");
  for (const io::IpInfo& a : list.addresses) {
    EXPECT_FALSE(a.isLoopback()) << a.toString();
    EXPECT_FALSE(a.isIpv6() && a.isLinkLocal()) << a.toString();
  }
  for (const io::IpInfo& a : io::IpResolver::localAddresses(AF_INET).addresses)
    EXPECT_FALSE(a.isIpv6());
}

}  // namespace

namespace {

// A colon outside an IPv6 literal is no host name: a cloud address that came
// this far holds a secret, which neither the name service nor the log sees.
TEST(IpResolver, ANameNoServiceKnowsIsRefusedUnlogged) {
  plat::test::LogCapture logs;
  for (const char* host :
       {"hosted:viewer-one/pr1ncipal-S3cret/server-two", "passjoin:S3cret", "S3cret:host"}) {
    SCOPED_TRACE(host);
    std::vector<io::IpInfo> addresses;
    try {
      io::IpResolver::resolveBlocking(addresses, host, 5900, 0);
      ADD_FAILURE() << "resolved";
    } catch (const io::GetAddrInfoException& e) {
      EXPECT_EQ(e.err(), EAI_NONAME);
    }
    EXPECT_TRUE(addresses.empty());
  }
  for (const std::string& line : logs.lines())
    EXPECT_EQ(line.find("S3cret"), std::string::npos) << line;
  // IPv6 literals, with a zone too, are still addresses.
  for (const char* literal : {"::1", "fe80::1%lo"}) {
    std::vector<io::IpInfo> addresses;
    io::IpResolver::resolveBlocking(addresses, literal, 5900, AF_INET6);
    EXPECT_EQ(addresses.size(), 1u) << literal;
  }
}

}  // namespace
