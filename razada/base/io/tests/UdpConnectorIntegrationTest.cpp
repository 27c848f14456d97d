#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "FakeIo.h"
#include "IoTestLoop.h"
#include "SctpRelay.h"
#include "io/FdManager.h"
#include "io/IpResolver.h"
#include "io/PortDgramSwitch.h"
#include "io/SctpIo.h"
#include "io/TcpConnector.h"
#include "io/UdpConnector.h"
#include "io/UdpDgram.h"
#include "plat/Exception.h"
#include "plat/Time.h"

namespace {

// A plain listening TCP socket on 127.0.0.1.
struct RawListener {
  int fd = -1;
  int port = 0;
  RawListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    io::IpInfo addr("127.0.0.1", 0);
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

// The server end: a UDP socket on loopback that, once the first datagram
// names the client, opens an association back to it (the INITs cross).
struct UdpServer {
  UdpServer() : sock(new io::UdpDgram(io::IpInfo(0, true, AF_INET))), holder(sock) {
    port = sock->ownAddress().port();
  }
  bool poll() {
    if (connector) return true;
    io::IpInfo from;
    if (!sock->receive(&from, nullptr).data) return false;
    sock->connect(from);
    auto* sw = new io::PortDgramSwitch(holder);
    swHolder = plat::SharedPtr<io::DgramSwitch>(sw);
    sw->listen();
    connector = std::make_unique<io::SctpConnector>(swHolder);
    connector->connect(&rec);
    return true;
  }
  io::UdpDgram* sock;
  plat::SharedPtr<io::Dgram> holder;
  plat::SharedPtr<io::DgramSwitch> swHolder;
  std::unique_ptr<io::SctpConnector> connector;
  iotest::ConnectRecorder rec;
  int port = 0;
};

struct Result : io::IoConnected {
  io::Io* io = nullptr;
  io::IoConnector* from = nullptr;
  std::string error;
  int results = 0;
  ~Result() override {
    if (io) io->shutdown(false, false);
  }
  void ioConnected(io::IoConnector* c, io::Io* i) override {
    from = c;
    io = i;
    ++results;
  }
  void ioConnectFailed(io::IoConnector* c, const plat::Exception& e) override {
    from = c;
    error = e.msg();
    ++results;
  }
};

struct Listener : io::UdpConnectorCallback {
  std::string events;
  void fallbackUsed() override { events += "fallback;"; }
  void udpAvailable() override { events += "udp;"; }
};

class UdpConnectorTest : public ::testing::Test {
 protected:
  io::FdSelectManager loop;
  ~UdpConnectorTest() override {
    io::SctpIo::abandonAll();
    io::IpResolverMgr::resetInstance();
  }
  int64_t nowMs() const { return plat::monotonicNow() / plat::kTicksPerMs; }
};

TEST_F(UdpConnectorTest, WithoutFallbackAnAssociationOverUdpCarriesBytes) {
  UdpServer server;
  io::UdpConnector c("127.0.0.1", server.port);
  EXPECT_EQ(std::string(c.displayName(false).c_str()), "Direct UDP");
  Result r;
  c.connect(&r);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return server.poll() && r.results && server.rec.io; }));
  ASSERT_NE(r.io, nullptr) << r.error;
  EXPECT_EQ(r.from, &c);
  io::test::RecordingHandler hs;
  server.rec.io->setHandler(&hs, true);
  const std::string bytes(50000, 'u');
  r.io->out().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  r.io->out().flush();
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return hs.received.size() >= bytes.size(); }));
  EXPECT_EQ(hs.received, bytes);
  server.rec.io->shutdown(false, false);
}

TEST_F(UdpConnectorTest, RefusedUdpStartsTheFallbackAtOnce) {
  int port;
  {
    io::UdpDgram gone(io::IpInfo(0, true, AF_INET));
    port = gone.ownAddress().port();
  }
  RawListener tcp;
  ASSERT_GE(tcp.fd, 0);
  io::UdpConnector c("127.0.0.1", port);
  Listener l;
  c.setFallback(new io::TcpConnector("127.0.0.1", tcp.port), &l, 5000, 1000);
  EXPECT_EQ(std::string(c.displayName(false).c_str()), "Chooser for Direct UDP/Direct TCP");
  Result r;
  const int64_t t0 = nowMs();
  c.connect(&r);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.results > 0; }));
  ASSERT_NE(r.io, nullptr) << r.error;
  EXPECT_LT(nowMs() - t0, 4000);
  EXPECT_EQ(l.events, "fallback;");
  EXPECT_EQ(std::string(c.displayName(false).c_str()), "Direct TCP");
}

TEST_F(UdpConnectorTest, FallbackWinsAndALaterUdpSuccessIsReported) {
  UdpServer server;
  RawListener tcp;
  ASSERT_GE(tcp.fd, 0);
  io::UdpConnector c("127.0.0.1", server.port);
  Listener l;
  c.setFallback(new io::TcpConnector("127.0.0.1", tcp.port), &l, 0, 1000);
  Result r;
  c.connect(&r);
  // The server stays quiet until TCP has won.
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.results > 0; }));
  ASSERT_NE(r.io, nullptr) << r.error;
  EXPECT_EQ(l.events, "fallback;");
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return server.poll() && l.events == "fallback;udp;"; }));
  EXPECT_EQ(r.results, 1);
  EXPECT_EQ(r.io->out().length(), 0);
  // The late association was ended, not handed over: the server's side
  // hears the end (during or after its own establishment).
  ASSERT_TRUE(iotest::runUntil(
      loop, [&] { return !server.rec.events.empty() && server.rec.events.back() != "progress"; }));
  if (server.rec.io) {
    io::test::RecordingHandler hs;
    server.rec.io->setHandler(&hs, true);
    ASSERT_TRUE(iotest::runUntil(loop, [&] { return hs.readable > 0 || hs.shutdowns > 0; }));
  } else {
    EXPECT_EQ(server.rec.error, "Received SHUTDOWN during establishment");
  }
}

TEST(UdpConnectorText, FailedAttemptsHaveUserTexts) {
  EXPECT_STREQ(io::UdpConnector::errorText(plat::SystemException("", ECONNREFUSED), false),
               "The connection was refused by the computer");
  EXPECT_STREQ(io::UdpConnector::errorText(plat::SystemException("", ECONNRESET), true),
               "The connection was closed remotely");
  EXPECT_STREQ(io::UdpConnector::errorText(plat::SystemException("", ETIMEDOUT), false),
               "Timed out waiting for a response from the computer");
  EXPECT_EQ(io::UdpConnector::errorText(plat::SystemException("", EPIPE), false), nullptr);
}

}  // namespace
