// Two ICE channels, controller and controlled, on real UDP sockets on
// loopback addresses: a pair is established and activated, the tags of every
// check packet are recomputed in Python, and an SCTP association over the
// two channels moves 10 MiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IcePeers.h"
#include "IoTestLoop.h"
#include "NetNs.h"
#include "SctpRelay.h"
#include "TestDaemon.h"
#include "io/FdManager.h"
#include "io/SctpIo.h"
#include "native/IceDgram.h"
#include "plat/Time.h"

namespace {

using hosted::IceDgram;
using icetest::Owner;
using icetest::UdpRemote;
using icetest::UdpSender;

// Each side has a key of its own, so a packet tagged with the wrong side's key does not pass the
// recomputation.
const std::string kKeyA = "key-material-of-side-a";
const std::string kKeyB = "key-material-of-side-b";

// The loop variable is unsigned so that both indexes stay within 0 to 15. A signed char of 0x80 or
// more would give a negative index.
std::string hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    out += "0123456789abcdef"[c >> 4];
    out += "0123456789abcdef"[c & 15];
  }
  return out;
}

// Both ends run on one loop in one thread, in real time. The owners are declared before the
// channels, which hold plain pointers to them, and so are destroyed after them.
struct Ends {
  io::FdSelectManager loop;
  Owner oa, ob;
  plat::SharedPtr<IceDgram> a{new IceDgram(IceDgram::ICE_CONTROLLER, "a", false, &oa)};
  plat::SharedPtr<IceDgram> b{new IceDgram(IceDgram::ICE_CONTROLLED, "b", false, &ob)};
  plat::SharedPtr<UdpSender> sa{new UdpSender(io::IpInfo("127.0.0.1", 0))};
  plat::SharedPtr<UdpSender> sb{new UdpSender(io::IpInfo("127.0.0.2", 0))};

  // Each side can be given the other's address at once, because a UdpSender binds its socket when
  // it is constructed. The keys are crossed: local key first, then the peer's.
  void start() {
    a->start({sa}, {plat::SharedPtr<hosted::IceRemote>(new UdpRemote(sb->socket->ownAddress()))},
             icetest::keyBuf(kKeyA), icetest::keyBuf(kKeyB));
    b->start({sb}, {plat::SharedPtr<hosted::IceRemote>(new UdpRemote(sa->socket->ownAddress()))},
             icetest::keyBuf(kKeyB), icetest::keyBuf(kKeyA));
  }
  // Turns the loop until `done` holds or the limit has passed. `done` is asked before the time is
  // looked at, so success in the last turn still counts. It is called once per turn, which lets a
  // caller do work in it, as moveTenMiB() does.
  bool run(const std::function<bool()>& done, int limitMs) {
    const int64_t end = plat::monotonicNow() + int64_t{limitMs} * plat::kTicksPerMs;
    while (!done()) {
      if (plat::monotonicNow() > end) return false;
      loop.runOnce(10);
    }
    return true;
  }
};

TEST(IceIntegrationTest, TwoChannelsActivateAPathAndTheirTagsCheckInPython) {
  Ends e;
  e.start();
  ASSERT_TRUE(e.run([&] { return e.oa.succeeded && e.ob.succeeded; }, 10000))
      << "waited 10 s for both channels to activate";
  EXPECT_TRUE(e.oa.failures.empty());
  EXPECT_TRUE(e.ob.failures.empty());
  const std::string path = ::testing::TempDir() + "ice-tags.txt";
  {
    std::ofstream out(path);
    int blasts = 0;
    for (auto [sender, key] :
         {std::make_pair(e.sa.get(), kKeyA), std::make_pair(e.sb.get(), kKeyB)}) {
      // The first request of each pair went out before the keys were set.
      bool first = true;
      // No user data has gone through the channels in this test, so what the senders recorded is
      // check traffic.
      for (const auto& p : sender->sent) {
        const std::string bytes(p.begin(), p.end());
        // One line per packet: the key in hex, a space and the packet in hex. The blast has an
        // empty key, so its line starts with the space.
        out << (first ? "" : hex(key)) << " " << hex(bytes) << "\n";
        blasts += first;
        first = false;
      }
    }
    // `first` adds 1 for each sender that sent at least one packet, so 2 shows that neither list
    // was empty.
    EXPECT_EQ(blasts, 2);
  }
  const std::string cmd = std::string("/usr/bin/python3 -B ") + QTM_SOURCE_DIR +
                          "/libs/hosted/native/tests/ice_tags.py " + path + " > " + path +
                          ".out 2>&1";
  // The script's output goes to a file next to the input, and the file is read just when the check
  // fails, to show what the script said.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << io::test::readFile(path + ".out");
  std::remove(path.c_str());
  std::remove((path + ".out").c_str());
}

void moveTenMiB();

TEST(IceIntegrationTest, SctpOverTwoChannelsMovesTenMiB) {
  try {
    // The work is in a function of its own so that an exception from the channels or connectors
    // ends here as a failure with its message. An ASSERT in there returns from that function
    // alone.
    moveTenMiB();
  } catch (const plat::Exception& ex) {
    FAIL() << ex.msg();
  }
}

void moveTenMiB() {
  Ends e;
  e.start();
  ASSERT_TRUE(e.run([&] { return e.oa.succeeded && e.ob.succeeded; }, 10000))
      << "waited 10 s for both channels to activate";
  // Both ends connect and neither listens, with the same port number on either side. The channels
  // take the place of a UDP socket beneath the association.
  io::SctpConnector ca(plat::SharedPtr<io::DgramSwitch>(e.a), io::sctp::kPort, io::sctp::kPort);
  io::SctpConnector cb(plat::SharedPtr<io::DgramSwitch>(e.b), io::sctp::kPort, io::sctp::kPort);
  iotest::ConnectRecorder ra, rb;
  ca.connect(&ra);
  cb.connect(&rb);
  ASSERT_TRUE(e.run([&] { return ra.io && rb.io; }, 10000))
      << "waited 10 s for the association: " << ra.error << " / " << rb.error;
  // The recorders hold plain pointers. From here the unique_ptrs own the two streams.
  std::unique_ptr<io::Io> a(ra.io), b(rb.io);
  io::test::RecordingHandler ha, hb;
  a->setHandler(&ha, true);
  b->setHandler(&hb, true);
  // Written as the association's window takes it.
  const std::string bytes = iotest::pattern(10 << 20, 3);
  size_t written = 0;
  auto feed = [&] { icetest::writeAsRoomAllows(*a, bytes, written); };
  // The condition also does the writing: each turn first offers more bytes, as the window may have
  // opened since, and then looks at what has arrived. `written` keeps the position between turns,
  // up to 10 << 20 = 10485760 bytes.
  ASSERT_TRUE(e.run(
      [&] {
        feed();
        return hb.received.size() >= bytes.size();
      },
      120000))
      << "waited 120 s for 10 MiB; " << hb.received.size() << " arrived";
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 10 MiB.
  EXPECT_TRUE(hb.received == bytes);
  // The handlers are declared after the streams and so are destroyed before them. They must be
  // taken off first.
  a->setHandler(nullptr, false);
  b->setHandler(nullptr, false);
}

// In network namespaces: the controller's two sockets in the server's
// namespace (10.214.0.1 and 10.214.0.2), the controlled side's in the
// client's (10.214.0.100), with 10% loss each way (tc netem, or nftables) and nftables
// dropping what reaches 10.214.0.1: those pairs fail and the other wins. With
// both addresses dropped every pair fails. Without the means to make
// namespaces the test skips.
int iceAcrossNamespaces(io::test::TestNet& net, bool blockAll) {
  return io::test::runIn(net.serverNs, [&]() -> int {
    io::FdSelectManager loop;
    Owner oa, ob;
    plat::SharedPtr<UdpSender> a1(new UdpSender(io::IpInfo("10.214.0.1", 0)));
    plat::SharedPtr<UdpSender> a2(new UdpSender(io::IpInfo("10.214.0.2", 0)));
    // A socket stays in the network namespace it was created in. The controller's two are
    // therefore made before this switch and b1 after it, and one loop can then serve all three. A
    // failed switch returns 77, which the callers' check for 0 reports as a failure.
    if (!net.clientNs.enter()) return 77;
    plat::SharedPtr<UdpSender> b1(new UdpSender(io::IpInfo("10.214.0.100", 0)));
    IceDgram a(IceDgram::ICE_CONTROLLER, "a", false, &oa);
    IceDgram b(IceDgram::ICE_CONTROLLED, "b", false, &ob);
    auto remote = [](UdpSender& s) {
      return plat::SharedPtr<hosted::IceRemote>(new UdpRemote(s.socket->ownAddress()));
    };
    // Two pairs on either side: the controller has two senders and one remote, the controlled side
    // one sender and two remotes.
    a.start({a1, a2}, {remote(*b1)}, icetest::keyBuf(kKeyA), icetest::keyBuf(kKeyB));
    b.start({b1}, {remote(*a1), remote(*a2)}, icetest::keyBuf(kKeyB), icetest::keyBuf(kKeyA));
    const int64_t end = plat::monotonicNow() + 20000 * plat::kTicksPerMs;
    auto over = [&] {
      return (oa.succeeded || !oa.failures.empty()) && (ob.succeeded || !ob.failures.empty());
    };
    while (!over() && plat::monotonicNow() < end) loop.runOnce(10);
    if (blockAll) {
      // The drop rules act on what reaches the controller. It hears nothing, and the controlled
      // side gets no reply to its requests, so both run out of time.
      QTM_CHILD_CHECK(oa.failures == std::vector<std::string>{"ICE timed out"});
      QTM_CHILD_CHECK(ob.failures == std::vector<std::string>{"ICE timed out"});
      return 0;
    }
    if (!oa.failures.empty()) std::fprintf(stderr, "controller: %s\n", oa.failures[0].c_str());
    if (!ob.failures.empty()) std::fprintf(stderr, "controlled: %s\n", ob.failures[0].c_str());
    QTM_CHILD_CHECK(oa.succeeded == 1 && ob.succeeded == 1);
    // Nothing gets through to a1, so a2 has to be the winner on this side, and its address the
    // remote on the other.
    QTM_CHILD_CHECK(a.activeSender() == a2.get());
    QTM_CHILD_CHECK(static_cast<UdpRemote*>(b.activeRemote())->address == a2->socket->ownAddress());
    return 0;
  });
}

TEST(IceIntegrationTest, AcrossNamespacesWithLossAndADroppedAddressAnotherPairWins) {
  io::test::TestNet net;
  const std::string why = net.setUp();
  if (!why.empty()) GTEST_SKIP() << why;
  // 10% loss each way: tc netem where the kernel has it, else nftables'
  // random drop of what arrives in either namespace (a drop on output would
  // fail the send instead, which is not what a lossy path does).
  const bool netem = io::test::sh(net.serverNs.exec() + "tc qdisc add dev " + net.vethS +
                                  " root netem loss 10%") == 0 &&
                     io::test::sh(net.clientNs.exec() + "tc qdisc add dev " + net.vethC +
                                  " root netem loss 10%") == 0;
  if (!netem) {
    const std::string server = net.serverNs.exec() + "nft add ";
    const std::string client = net.clientNs.exec() + "nft add ";
    // The random number runs from 0 to 9 and the packet is dropped at 0, one time in ten. Each
    // namespace drops what comes in, which covers both directions.
    ASSERT_EQ(
        io::test::sh(server + "rule inet qtm14 in meta l4proto udp numgen random mod 10 0 drop"),
        0);
    ASSERT_EQ(io::test::sh(client + "table inet qtmloss"), 0);
    // The single quotes keep the shell from ending the command at the semicolon.
    ASSERT_EQ(
        io::test::sh(client + "chain inet qtmloss in '{ type filter hook input priority 0; }'"), 0);
    ASSERT_EQ(
        io::test::sh(client + "rule inet qtmloss in meta l4proto udp numgen random mod 10 0 drop"),
        0);
  }
  ASSERT_EQ(io::test::sh(net.serverNs.exec() +
                         "nft add rule inet qtm14 in ip daddr 10.214.0.1 meta l4proto udp drop"),
            0);
  EXPECT_EQ(iceAcrossNamespaces(net, false), 0);
  ASSERT_EQ(io::test::sh(net.serverNs.exec() +
                         "nft add rule inet qtm14 in ip daddr 10.214.0.2 meta l4proto udp drop"),
            0);
  EXPECT_EQ(iceAcrossNamespaces(net, true), 0);
}

}  // namespace
