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

const std::string kKeyA = "key-material-of-side-a";
const std::string kKeyB = "key-material-of-side-b";

std::string hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    out += "0123456789abcdef"[c >> 4];
    out += "0123456789abcdef"[c & 15];
  }
  return out;
}

struct Ends {
  io::FdSelectManager loop;
  Owner oa, ob;
  plat::SharedPtr<IceDgram> a{new IceDgram(IceDgram::ICE_CONTROLLER, "a", false, &oa)};
  plat::SharedPtr<IceDgram> b{new IceDgram(IceDgram::ICE_CONTROLLED, "b", false, &ob)};
  plat::SharedPtr<UdpSender> sa{new UdpSender(io::IpInfo("127.0.0.1", 0))};
  plat::SharedPtr<UdpSender> sb{new UdpSender(io::IpInfo("127.0.0.2", 0))};

  void start() {
    a->start({sa}, {plat::SharedPtr<hosted::IceRemote>(new UdpRemote(sb->socket->ownAddress()))},
             icetest::keyBuf(kKeyA), icetest::keyBuf(kKeyB));
    b->start({sb}, {plat::SharedPtr<hosted::IceRemote>(new UdpRemote(sa->socket->ownAddress()))},
             icetest::keyBuf(kKeyB), icetest::keyBuf(kKeyA));
  }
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
      for (const auto& p : sender->sent) {
        const std::string bytes(p.begin(), p.end());
        out << (first ? "" : hex(key)) << " " << hex(bytes) << "\n";
        blasts += first;
        first = false;
      }
    }
    EXPECT_EQ(blasts, 2);
  }
  const std::string cmd = std::string("/usr/bin/python3 -B ") + QTM_SOURCE_DIR +
                          "/libs/hosted/native/tests/ice_tags.py " + path + " > " + path +
                          ".out 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << io::test::readFile(path + ".out");
  std::remove(path.c_str());
  std::remove((path + ".out").c_str());
}

void moveTenMiB();

TEST(IceIntegrationTest, SctpOverTwoChannelsMovesTenMiB) {
  try {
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
  io::SctpConnector ca(plat::SharedPtr<io::DgramSwitch>(e.a), io::sctp::kPort, io::sctp::kPort);
  io::SctpConnector cb(plat::SharedPtr<io::DgramSwitch>(e.b), io::sctp::kPort, io::sctp::kPort);
  iotest::ConnectRecorder ra, rb;
  ca.connect(&ra);
  cb.connect(&rb);
  ASSERT_TRUE(e.run([&] { return ra.io && rb.io; }, 10000))
      << "waited 10 s for the association: " << ra.error << " / " << rb.error;
  std::unique_ptr<io::Io> a(ra.io), b(rb.io);
  io::test::RecordingHandler ha, hb;
  a->setHandler(&ha, true);
  b->setHandler(&hb, true);
  // Written as the association's window takes it.
  const std::string bytes = iotest::pattern(10 << 20, 3);
  size_t written = 0;
  auto feed = [&] {
    while (written < bytes.size()) {
      const int32_t room = a->outStream()->space();
      if (room <= 0) break;
      const auto n = static_cast<int32_t>(
          std::min<size_t>({static_cast<size_t>(room), bytes.size() - written, 8192}));
      a->outStream()->writeBytes(bytes.data() + written, n);
      a->outStream()->flush();
      written += static_cast<size_t>(n);
    }
  };
  ASSERT_TRUE(e.run(
      [&] {
        feed();
        return hb.received.size() >= bytes.size();
      },
      120000))
      << "waited 120 s for 10 MiB; " << hb.received.size() << " arrived";
  EXPECT_TRUE(hb.received == bytes);
  a->setHandler(nullptr, false);
  b->setHandler(nullptr, false);
}

}  // namespace
