#include "io/IpResolverIpc.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeIo.h"
#include "io/FdIo.h"
#include "io/Ipv6Api.h"
#include "os/SocketUtil.h"

namespace {

struct Answers : io::IpResolver::Callback {
  std::vector<std::vector<io::IpInfo>> results;
  std::vector<std::string> failures;  // "type: message"
  int destroyed = 0;
  void resolved(io::IpResolver*, const std::vector<io::IpInfo>& a) override { results.push_back(a); }
  void resolveFailed(io::IpResolver*, const plat::Exception& e) override {
    failures.push_back(std::string(e.type()) + ": " + e.msg());
  }
  void resolverDestroyed(io::IpResolver*) override { destroyed++; }
  size_t count() const { return results.size() + failures.size(); }
};

// The far end is a raw socket in the test, speaking the wire form by hand.
class HandServed : public io::IpResolverIpc {
 public:
  int far = -1;
  int launches = 0;
  ~HandServed() override {
    if (far >= 0) ::close(far);
  }

 protected:
  void launchServer() override {
    launches++;
    int fds[2];
    os::socketPairNoInherit(fds);
    if (far >= 0) ::close(far);
    far = fds[1];
    channel().ioAccept(new io::FdIo(fds[0], true));
  }
};

// One whole named message from the raw end: name and payload.
bool readMessage(int fd, std::string& name, std::string& payload) {
  std::string body;
  for (;;) {
    uint8_t hdr[2];
    if (::recv(fd, hdr, 2, MSG_WAITALL) != 2) return false;
    const int len = ((hdr[0] & 0x7f) << 8) | hdr[1];
    std::string part(static_cast<size_t>(len), '\0');
    if (len && ::recv(fd, part.data(), static_cast<size_t>(len), MSG_WAITALL) != len) return false;
    body += part;
    if (hdr[0] & 0x80) break;
  }
  const size_t n = static_cast<uint8_t>(body[0]);
  name = body.substr(1, n);
  payload = body.substr(1 + n);
  return true;
}

void sendMessage(int fd, const std::string& name, const std::string& payload) {
  std::string body = std::string(1, static_cast<char>(name.size())) + name + payload;
  std::string frame = {static_cast<char>(0x80 | (body.size() >> 8)), static_cast<char>(body.size() & 0xff)};
  frame += body;
  ASSERT_EQ(::send(fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
}

std::string u16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }
std::string u32(uint32_t v) { return u16(static_cast<int>(v >> 16)) + u16(static_cast<int>(v & 0xffff)); }
std::string str8(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

std::string okPayload(const std::vector<io::IpInfo>& addrs) {
  std::string p = std::string(1, '\0') + u16(static_cast<int>(addrs.size()));
  for (const io::IpInfo& a : addrs)
    p += u16(static_cast<int>(a.length())) + std::string(reinterpret_cast<const char*>(a.sockaddrPtr()), a.length());
  return p;
}

class ResolverIpcTest : public ::testing::Test {
 protected:
  io::FdSelectManager loop;
  Answers ans;
};

TEST_F(ResolverIpcTest, NumericHostIsAnsweredLocallyFromTheLoop) {
  HandServed r;
  r.resolve(&ans, "10.0.0.1", 5900, 0);
  EXPECT_EQ(ans.count(), 0u);
  EXPECT_EQ(r.pendingCount(), 0);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return ans.count() == 1; }));
  ASSERT_EQ(ans.results.size(), 1u);
  ASSERT_EQ(ans.results[0].size(), 1u);
  EXPECT_STREQ(ans.results[0][0].toString(), io::IpInfo("10.0.0.1", 5900).toString());
  EXPECT_EQ(r.launches, 0);
}

TEST_F(ResolverIpcTest, RequestsGoOutInOrderAndAnswersMatchTheirRequests) {
  HandServed r;
  Answers other;
  r.resolve(&ans, "10.0.0.1", 80, AF_INET6);  // numeric, other family: the thread decides
  r.resolve(&other, std::string(300, 'h').c_str(), 81, 0);
  r.resolve(&ans, "third.example", 82, AF_INET);
  EXPECT_EQ(r.pendingCount(), 3);
  EXPECT_EQ(r.launches, 1);

  std::string name, payload;
  ASSERT_TRUE(readMessage(r.far, name, payload));
  EXPECT_EQ(name, "IpResolve");
  EXPECT_EQ(payload, str8("10.0.0.1") + u32(80) + u32(AF_INET6));
  ASSERT_TRUE(readMessage(r.far, name, payload));
  EXPECT_EQ(payload, str8(std::string(255, 'h')) + u32(81) + u32(0));  // cut to 255 bytes
  ASSERT_TRUE(readMessage(r.far, name, payload));

  r.cancel(&other);
  sendMessage(r.far, "IpResolveResult", std::string(1, '\2') + u32(EAI_NONAME) + str8("getaddrinfo: no such name"));
  sendMessage(r.far, "IpResolveResult", okPayload({io::IpInfo("1.2.3.4", 81)}));  // dropped: cancelled
  sendMessage(r.far, "IpResolveResult", okPayload({io::IpInfo("5.6.7.8", 82), io::IpInfo("::2", 82)}));
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.pendingCount() == 0; }));
  ASSERT_EQ(ans.failures.size(), 1u);
  EXPECT_EQ(ans.failures[0], "GetAddrInfo: getaddrinfo: no such name");
  ASSERT_EQ(ans.results.size(), 1u);
  ASSERT_EQ(ans.results[0].size(), 2u);
  EXPECT_STREQ(ans.results[0][0].hostString(), "5.6.7.8");
  EXPECT_EQ(other.count(), 0u);
}

TEST_F(ResolverIpcTest, OtherFailureComesAsIpResolve) {
  HandServed r;
  r.resolve(&ans, "x.example", 1, 0);
  std::string name, payload;
  ASSERT_TRUE(readMessage(r.far, name, payload));
  sendMessage(r.far, "IpResolveResult", std::string(1, '\1') + str8("thread trouble"));
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return ans.count() == 1; }));
  EXPECT_EQ(ans.failures, std::vector<std::string>{"IpResolve: thread trouble"});
}

TEST_F(ResolverIpcTest, LosingTheThreadFailsEveryOpenRequestAndTheNextRequestRelaunches) {
  HandServed r;
  r.resolve(&ans, "a.example", 1, 0);
  r.resolve(&ans, "b.example", 1, 0);
  ::close(r.far);
  r.far = -1;
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return ans.count() == 2; }));
  EXPECT_EQ(ans.failures, (std::vector<std::string>{"IpResolve: Comms failure to IpResolveServer",
                                                    "IpResolve: Comms failure to IpResolveServer"}));
  r.resolve(&ans, "c.example", 1, 0);
  EXPECT_EQ(r.launches, 2);
}

TEST_F(ResolverIpcTest, DestroyingTheResolverTellsOpenCallbacks) {
  {
    HandServed r;
    r.resolve(&ans, "a.example", 1, 0);
    r.resolve(&ans, "127.0.0.1", 1, 0);
  }
  EXPECT_EQ(ans.destroyed, 2);
  EXPECT_EQ(ans.count(), 0u);
}

TEST_F(ResolverIpcTest, RealThreadResolvesAndEndsWithItsResolver) {
  Answers a;
  {
    io::IpResolverViaThread r;
    r.resolve(&a, "localhost", 5900, AF_INET);
    r.resolve(&a, "127.0.0.1", 5901, AF_INET6);  // numeric of the other family: thread says no
    ASSERT_TRUE(iotest::runUntil(loop, [&] { return a.count() == 2; }));
  }
  ASSERT_EQ(a.results.size(), 1u);
  EXPECT_STREQ(a.results[0][0].hostString(), "127.0.0.1");
  EXPECT_EQ(a.results[0][0].port(), 5900);
  ASSERT_EQ(a.failures.size(), 1u);
  EXPECT_EQ(a.failures[0].rfind("GetAddrInfo", 0), 0u);
}

TEST_F(ResolverIpcTest, PoolGivesSimultaneousLookupsTheirOwnThreads) {
  io::IpResolverMgr::resetInstance();
  io::IpResolver* first = io::IpResolver::inst();
  first->resolve(&ans, "localhost", 1, 0);
  io::IpResolver* second = io::IpResolver::inst();
  EXPECT_NE(first, second);
  second->resolve(&ans, "localhost", 1, 0);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return ans.count() == 2; }));
  EXPECT_EQ(io::IpResolver::inst(), first);  // idle again: the first one
  io::IpResolverMgr::resetInstance();
}

}  // namespace
