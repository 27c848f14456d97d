/*
 * Joins pairs of DataRelayConnectors through the relay of a CloudDouble over real connections,
 * with an FdSelectManager loop moving the data. newSession() obtains ids and secrets, joinBoth()
 * connects both ends and installs their handlers, and exchange() sends different bytes each way
 * and compares them. RelayEnd takes the connect result first and then serves as handler of the
 * same connection. Other tests cover refusals, the join time-out and the way through HTTP CONNECT
 * and SOCKS5 proxies, which are skipped if the proxy program is not available.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CloudDouble.h"
#include "FakeIo.h"
#include "ProxyDaemons.h"
#include "TestDaemon.h"
#include "hosted/DataRelayConnector.h"
#include "http/HttpConnectConnector.h"
#include "io/FdManager.h"
#include "io/IpResolver.h"
#include "io/Socks5Connector.h"
#include "io/TcpConnector.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace hosted {
namespace {

using test::CloudDouble;

// One end's result, and what arrives on the handed-over connection.
struct RelayEnd : io::IoConnected, io::IoHandler {
  // Set while this end owns the connection. ioShutdown clears it, so the destructor doesn't shut
  // down a connection that is already going away.
  io::Io* io = nullptr;
  std::string failure;
  std::string received;
  bool eof = false;

  ~RelayEnd() override {
    if (io) io->shutdown(false, false);
  }
  void ioConnected(io::IoConnector*, io::Io* i) override { io = i; }
  void ioConnectFailed(io::IoConnector*, const plat::Exception& e) override {
    failure = e.msg();
    if (failure.empty()) failure = "(empty)";
  }
  bool done() const { return io || !failure.empty(); }

  void listen() { io->setHandler(this, true); }
  void ioReadable(io::Io* i) override {
    rdr::InStream& in = i->in();
    try {
      // Takes what is buffered before asking for more, and goes on until check() reports nothing
      // further, so one notice collects all that has arrived.
      while (in.nUnread() > 0 || in.check(false, 1)) {
        int32_t n = in.nUnread();
        received.append(reinterpret_cast<const char*>(in.consume(n)), size_t(n));
        // Moves the checkpoint past the bytes just stored, so a later rewind can't deliver them
        // twice.
        in.setCheckpoint();
      }
    } catch (const rdr::EndOfStream&) {
      // Lets exchange() stop waiting at once when the other side closes, instead of running into
      // its time-out.
      eof = true;
    }
  }
  void ioShutdown(io::Io* i) override {
    if (i == io) io = nullptr;
  }
  // Writes and flushes in pieces of at most 65536 bytes, so 10 MiB goes out as 160 pieces.
  void send(const std::string& bytes) {
    rdr::OutStream& out = io->out();
    for (size_t off = 0; off < bytes.size(); off += 65536) {
      size_t n = std::min<size_t>(65536, bytes.size() - off);
      out.writeBytes(bytes.data() + off, int32_t(n));
      out.flush();
    }
  }
};

// Index 0 is the end the cloud calls "a", index 1 is "b". An id only works with the secret of the
// same index.
struct Session {
  std::string id[2], secret[2];
};

// Turns each pair of hex digits into one byte, so "0badc0de" gives four bytes. An odd last digit
// is ignored, and std::stoi throws if a pair doesn't start with a hex digit.
plat::MBuf hexBuf(const std::string& hex) {
  plat::MBuf b;
  std::string bin;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bin += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  b.assign(int32_t(bin.size()), reinterpret_cast<const uint8_t*>(bin.data()));
  return b;
}

class DataRelayIntegrationTest : public ::testing::Test {
 protected:
  io::FdSelectManager loop;
  CloudDouble cloud;

  void SetUp() override { cloud.start(); }
  // A destructor body runs before the members are destroyed, so the shared resolver is reset while
  // loop still exists.
  ~DataRelayIntegrationTest() override { io::IpResolverMgr::resetInstance(); }

  Session newSession() {
    auto answer = cloud.control(R"({"op":"relay","newSession":true})");
    Session s;
    auto& session = answer->get("session")->asObject();
    const char* names[2] = {"a", "b"};
    for (int i = 0; i < 2; i++) {
      auto& end = session.get(names[i])->asObject();
      s.id[i] = end.get("sessionId")->asString().c_str();
      s.secret[i] = end.get("secret")->asString().c_str();
    }
    return s;
  }

  using MakeTcp = std::function<std::unique_ptr<io::IoConnector>()>;

  // Returns a factory rather than a connector, because each DataRelayConnector takes ownership of
  // its own underlying one.
  MakeTcp direct() {
    return [this] {
      return std::make_unique<io::TcpConnector>(cloud.host().c_str(), cloud.relayPort());
    };
  }

  // Both ends of a fresh session joined through connectors made by make.
  void joinBoth(const MakeTcp& make, RelayEnd& a, RelayEnd& b) {
    Session s = newSession();
    // Both connectors end with this function. The connections outlive them, because ioConnected
    // has passed each Io to its RelayEnd.
    DataRelayConnector ca(make(), hexBuf(s.id[0]), hexBuf(s.secret[0]));
    DataRelayConnector cb(make(), hexBuf(s.id[1]), hexBuf(s.secret[1]));
    ca.setJoinTimeoutMs(10000);
    cb.setJoinTimeoutMs(10000);
    ca.connect(&a);
    cb.connect(&b);
    ASSERT_TRUE(iotest::runUntil(loop, [&] { return a.done() && b.done(); }))
        << "waited for both ends to join the relay";
    ASSERT_TRUE(a.io) << a.failure;
    ASSERT_TRUE(b.io) << b.failure;
    a.listen();
    b.listen();
  }

  void exchange(RelayEnd& a, RelayEnd& b, size_t size) {
    std::string forth(size, '\0'), back = "the other way";
    // A fixed seed makes the bytes the same in every run, and their variety exposes lost or
    // reordered pieces that a constant filling would hide. The top byte is used because the low
    // bits of such a generator repeat quickly.
    uint32_t x = 12345;
    for (char& c : forth) {
      x = x * 1103515245u + 12345u;
      c = char(x >> 24);
    }
    a.send(forth);
    b.send(back);
    ASSERT_TRUE(iotest::runUntil(
        loop,
        [&] {
          return (b.received.size() >= forth.size() && a.received.size() >= back.size()) || a.eof ||
                 b.eof;
        },
        60000))
        << "waited for " << size << " bytes through the relay, got " << b.received.size();
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of binary data.
    EXPECT_TRUE(b.received == forth) << "the relayed bytes differ";
    EXPECT_EQ(a.received, back);
  }
};

TEST_F(DataRelayIntegrationTest, TwoConnectorsJoinAndExchangeTenMebibytes) {
  RelayEnd a, b;
  joinBoth(direct(), a, b);
  exchange(a, b, 10 << 20);
}

TEST_F(DataRelayIntegrationTest, FramesSplitAtEveryByteStillJoin) {
  // Has to be set before the ends connect, so that their handshake frames are already split.
  cloud.control(R"({"op":"relay","splitFrames":true})");
  RelayEnd a, b;
  joinBoth(direct(), a, b);
  exchange(a, b, 4096);
}

TEST_F(DataRelayIntegrationTest, RelayRefusalAndWrongSecret) {
  Session s = newSession();
  {
    RelayEnd end;
    // The id is genuine and only the secret is wrong, so the refusal comes from the response to
    // the challenge. The next block turns this round with an unknown id.
    DataRelayConnector c(direct()(), hexBuf(s.id[0]), hexBuf("00112233445566778899"));
    c.connect(&end);
    ASSERT_TRUE(iotest::runUntil(loop, [&] { return end.done(); }));
    EXPECT_EQ(end.failure, "Session rejected: Invalid response to challenge");
  }
  {
    RelayEnd end;
    DataRelayConnector c(direct()(), hexBuf("0badc0de"), hexBuf(s.secret[1]));
    c.connect(&end);
    ASSERT_TRUE(iotest::runUntil(loop, [&] { return end.done(); }));
    EXPECT_EQ(end.failure, "Session rejected: Unknown session Id");
  }
}

TEST_F(DataRelayIntegrationTest, PeerThatNeverJoinsEndsInTheJoinTimeOut) {
  // Only the first end connects; the second id is never used, so the relay has no peer to pair it
  // with.
  Session s = newSession();
  RelayEnd end;
  DataRelayConnector c(direct()(), hexBuf(s.id[0]), hexBuf(s.secret[0]));
  c.setJoinTimeoutMs(300);
  c.connect(&end);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return end.done(); }));
  EXPECT_EQ(end.failure, "Peer did not join Data-Relay session");
}

TEST_F(DataRelayIntegrationTest, ThroughAnHttpConnectProxy) {
  io::test::TinyProxy proxy(false, cloud.relayPort());
  if (!proxy.ready()) GTEST_SKIP() << "tinyproxy not available";
  RelayEnd a, b;
  joinBoth(
      [&]() -> std::unique_ptr<io::IoConnector> {
        // The relay is the target and the proxy is just the way there, so the relay handshake runs
        // unchanged inside the tunnel.
        return std::make_unique<http::HttpConnectConnector>(
            cloud.host().c_str(), cloud.relayPort(), proxy.endpoint().c_str(), nullptr, nullptr);
      },
      a, b);
  exchange(a, b, 1 << 20);
}

TEST_F(DataRelayIntegrationTest, ThroughASocks5Proxy) {
  io::test::DanteProxy proxy(false, io::test::unusedPort());
  if (!proxy.ready()) GTEST_SKIP() << "dante-server not available";
  RelayEnd a, b;
  joinBoth(
      [&]() -> std::unique_ptr<io::IoConnector> {
        return std::make_unique<io::Socks5Connector>(cloud.host().c_str(), cloud.relayPort(),
                                                     proxy.endpoint().c_str(), nullptr, nullptr);
      },
      a, b);
  exchange(a, b, 1 << 20);
}

}  // namespace
}  // namespace hosted
