/*
 * Runs two SCTP associations against each other over real UDP sockets on loopback, once for IPv4
 * and once for IPv6. Each Side puts its socket under a switch and a connector, and one select loop
 * drives both. The tests follow an association from crossing connects through bulk data to an
 * orderly close, and check that a cancelled attempt stays silent.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "IoTestLoop.h"
#include "SctpRelay.h"
#include "io/FdManager.h"
#include "io/PortDgramSwitch.h"
#include "io/SctpIo.h"
#include "io/UdpDgram.h"
#include "rdr/Exceptions.h"

namespace {

// One side of a UDP path on loopback: its socket under a switch, and a
// connector with SCTP port 9899 at both ends.
struct Side {
  // Takes ownership of the socket through holder, so callers pass a new one and don't delete it.
  // The plain pointer s is kept for listen(), as sw holds only the base type.
  explicit Side(io::UdpDgram* socket) {
    plat::SharedPtr<io::Dgram> holder(socket);
    auto* s = new io::PortDgramSwitch(holder);
    sw = plat::SharedPtr<io::DgramSwitch>(s);
    s->listen();
    connector = std::make_unique<io::SctpConnector>(sw);
  }
  plat::SharedPtr<io::DgramSwitch> sw;
  std::unique_ptr<io::SctpConnector> connector;
  iotest::ConnectRecorder rec;
  io::test::RecordingHandler handler;
  std::string error;
};

class SctpOverUdp : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (GetParam() == AF_INET6) {
      const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
      io::IpInfo lo(0, true, AF_INET6);
      // Binding to port 0 on the loopback address shows whether the host has IPv6 at all; without
      // it the v6 cases are skipped.
      const bool ok = fd >= 0 && ::bind(fd, lo.sockaddrPtr(), lo.length()) == 0;
      if (fd >= 0) ::close(fd);
      if (!ok) GTEST_SKIP() << "no IPv6 loopback";
    }
  }
  // liveCount() is shared by the whole process, so associations left by a failed test must not
  // reach the next one's check for 0.
  ~SctpOverUdp() override { io::SctpIo::abandonAll(); }
};

INSTANTIATE_TEST_SUITE_P(Families, SctpOverUdp, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "v4" : "v6"; });

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // The i / 977 term shifts the sequence, which would otherwise repeat every 256 bytes and could
  // hide swapped or missing blocks. For example, s[1] is 131 and s[2] is 262 & 0xff = 6.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return s;
}

TEST_P(SctpOverUdp, TwoAssociationsOpenAndExchangeBytesInOrder) {
  io::FdSelectManager loop(true);
  auto* sa = new io::UdpDgram(io::IpInfo(0, true, GetParam()));
  auto* sb = new io::UdpDgram(io::IpInfo(0, true, GetParam()));
  // Both sockets were bound to port 0, so each address is known only once its socket exists; hence
  // both are made before either is connected.
  sa->connect(sb->ownAddress());
  sb->connect(sa->ownAddress());
  Side a(sa), b(sb);
  a.connector->connect(&a.rec);
  b.connector->connect(&b.rec);
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return a.rec.io && b.rec.io; }));
  EXPECT_EQ(a.rec.events.back(), "connected");
  EXPECT_EQ(b.rec.events.back(), "connected");
  io::Io* ia = a.rec.io;
  io::Io* ib = b.rec.io;
  EXPECT_NE(ia->peerEndpoint(), nullptr);
  EXPECT_EQ(ia->dgramSwitch().get(), a.sw.get());

  ia->setHandler(&a.handler, true);
  b.handler.onReadable = [&](io::Io* io) {
    try {
      io::test::readAvailable(io, b.handler.received);
    } catch (rdr::BlockException&) {
      throw;
    } catch (plat::Exception& e) {
      b.error = e.msg();
      throw;
    }
  };
  ib->setHandler(&b.handler, true);
  const std::string toB = pattern(300000), toA = pattern(12345);
  // Written in pieces, as a protocol would.
  for (size_t off = 0; off < toB.size(); off += 7000) {
    // 300000 bytes make 42 pieces of 7000 and a last one of 6000.
    const size_t n = std::min<size_t>(7000, toB.size() - off);
    ia->out().writeBytes(toB.data() + off, static_cast<int32_t>(n));
    ia->out().flush();
  }
  ib->out().writeBytes(toA.data(), static_cast<int32_t>(toA.size()));
  ib->out().flush();
  ASSERT_TRUE(io::test::runUntil(loop, [&] {
    return b.handler.received.size() >= toB.size() && a.handler.received.size() >= toA.size();
  }));
  // Compared inside EXPECT_TRUE, so a mismatch doesn't print 300000 bytes.
  EXPECT_TRUE(b.handler.received == toB);
  EXPECT_EQ(a.handler.received, toA);

  // An orderly close: B reads the end of the stream and closes in turn.
  ia->shutdown(true, false);
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return b.handler.shutdowns == 1; }));
  EXPECT_EQ(b.error, "End of in-memory IO stream");
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return io::SctpIo::liveCount() == 0; }));
}

TEST_P(SctpOverUdp, ACancelledAttemptReportsNothing) {
  // A peer socket that never answers: the first INIT has gone when the
  // connector is cancelled, and nothing is reported.
  io::FdSelectManager loop(true);
  auto* sa = new io::UdpDgram(io::IpInfo(0, true, GetParam()));
  io::UdpDgram silent(io::IpInfo(0, true, GetParam()));
  sa->connect(silent.ownAddress());
  Side a(sa);
  a.connector->connect(&a.rec);
  // Waits until the INIT has reached the silent socket, so the cancel hits an attempt already
  // under way.
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return silent.receive().data != nullptr; }));
  a.connector.reset();
  // Gives the loop turns in which a late report could still arrive, so the empty event list means
  // something.
  io::test::runTurns(loop);
  EXPECT_TRUE(a.rec.events.empty());
  EXPECT_EQ(io::SctpIo::liveCount(), 0);
}

}  // namespace
