#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "MemDgram.h"
#include "io/Dgram.h"
#include "io/DscpSetter.h"
#include "io/IpInfo.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"

namespace {

TEST(Dgram, ReduceByFraction) {
  constexpr uint64_t kNone = io::Dgram::kNoBudgetLimit;
  struct Case {
    uint64_t budget;
    int32_t total, part;
    uint64_t want;
  } cases[] = {
      {kNone, 1200, 40, kNone},
      {12000, 1200, 40, 11600},
      {12000, 1196, 4, 11960},
      {0, 1200, 40, 0},
      {12000, 0, 4, 12000},  // size not known: nothing to take off
      {12000, 4, 4, 0},      // overhead as large as the datagram
      // Large budgets must not wrap in the product.
      {UINT64_C(1) << 62, 1000, 500, UINT64_C(1) << 61},
  };
  for (const Case& c : cases)
    EXPECT_EQ(io::reduceByFraction(c.budget, c.total, c.part), c.want)
        << c.budget << " " << c.total << " " << c.part;
}

// A wrapper that only fills in what it must.
class BareWrapper : public io::DgramWrapper {
 public:
  using io::DgramWrapper::DgramWrapper;
  void send(int, const io::DgramBuf*) override {}
  io::DgramBuf receive() override { return io::DgramBuf(); }
  void setHandler(io::DgramHandler*) override {}
};

TEST(Dgram, WrapperKeepsDefaultsAndForwardsTexts) {
  iotest::MemDgram inner;
  inner.safeSize = 1200;
  inner.maxSize = 1500;
  inner.budget = 5000;
  BareWrapper w(&inner);
  EXPECT_EQ(w.safeDgramSize(), 0);
  EXPECT_EQ(w.maxDgramSize(), 0);
  EXPECT_EQ(w.byteBudget(), io::Dgram::kNoBudgetLimit);
  EXPECT_STREQ(w.peerEndpoint(), "mem-peer");
  EXPECT_STREQ(w.displayName(), "mem-peer");
  EXPECT_STREQ(w.resolvedPeerEndpoint(), "mem-peer");
  EXPECT_STREQ(w.peerAddress(), "mem-peer");
  EXPECT_STREQ(w.myEndpoint(), "mem-self");
}

TEST(DgramDeathTest, UnimplementedStoreEndsTheProcess) {
  iotest::MemDgram d;
  EXPECT_EQ(d.storedValue(), 0u);
  EXPECT_DEATH(d.setStoredValue(7), "unimplemented");
}

int trafficClass(int fd) {
  int tos = -1;
  socklen_t len = sizeof tos;
  EXPECT_EQ(::getsockopt(fd, IPPROTO_IP, IP_TOS, &tos, &len), 0);
  return tos;
}

TEST(Dgram, DscpChangeReachesNewSocketsOnly) {
  plat::IntParameter& dscp = io::dscpParam();
  EXPECT_EQ(dscp.getMin(), 0);
  EXPECT_EQ(dscp.getMax(), 63);
  EXPECT_FALSE(dscp.set(64, plat::kPriorityPreference));
  {
    io::DscpSetter setter;
    EXPECT_EQ(os::getDscp(), 0);
    const int before = os::bindSocket(io::IpInfo(0, true, AF_INET), SOCK_DGRAM);
    ASSERT_TRUE(dscp.set(46, plat::kPriorityPreference));
    EXPECT_EQ(os::getDscp(), 46);
    const int after = os::bindSocket(io::IpInfo(0, true, AF_INET), SOCK_DGRAM);
    EXPECT_EQ(trafficClass(after), 184);
    EXPECT_EQ(trafficClass(before), 0);
    ::close(before);
    ::close(after);
    dscp.unset(plat::kPriorityPreference);
    EXPECT_EQ(os::getDscp(), 0);
  }
  // Without a setter the parameter no longer steers the sockets.
  ASSERT_TRUE(dscp.set(10, plat::kPriorityPreference));
  EXPECT_EQ(os::getDscp(), 0);
  dscp.unset(plat::kPriorityPreference);
}

}  // namespace
