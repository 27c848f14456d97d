// The receiver's window against links of known rate and round trip: the
// estimator fed samples directly, and a receiver on a simulated link (the
// far end answers each request half a round trip after it left, the link
// carries one chunk at a time at its rate, and the receiver's clock is the
// simulation's).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TransferLink.h"
#include "fops/FileReceiver.h"
#include "fops/ReceiveWindow.h"

namespace {

using fops::ReceiveWindow;
using fopstest::entryOf;
using fopstest::MemFileWriter;

constexpr int64_t kMs = 1000000;
constexpr uint64_t kMiB = 1048576;

// Chunks of `chunk` bytes arriving back to back at `rate` bytes per second
// for `ns`, from `start`; returns the time after the last.
int64_t feed(ReceiveWindow& w, int64_t start, int64_t ns, double rate, uint64_t chunk) {
  const int64_t gap = static_cast<int64_t>(static_cast<double>(chunk) * 1e9 / rate);
  int64_t t = start;
  for (; t < start + ns; t += gap) w.arrived(chunk, t);
  return t;
}

TEST(ReceiveWindow, SamplesAloneDecideNothingUntilARoundTripIsKnown) {
  ReceiveWindow w;
  feed(w, 1, 1000 * kMs, 500e6, 65536);
  EXPECT_EQ(w.window(), ReceiveWindow::kInitial);
  EXPECT_EQ(w.rate(), 0);
}

TEST(ReceiveWindow, GrowsToTwiceWhatTheLeastRoundTripCarries) {
  ReceiveWindow w;
  w.roundTrip(50 * kMs);
  // Queueing behind our own bytes makes later round trips longer; they do
  // not feed the growth.
  w.roundTrip(120 * kMs);
  EXPECT_EQ(w.roundTripNs(), 50 * kMs);
  feed(w, 1, 400 * kMs, 125e6, 65536);
  EXPECT_NEAR(w.rate(), 125e6, 125e6 * 0.02);
  EXPECT_NEAR(static_cast<double>(w.window()), 2 * 125e6 * 0.05, 2 * 125e6 * 0.05 * 0.03);
}

struct StillCase {
  const char* name;
  double rate;
  int64_t roundTrip;
  uint64_t chunk;
  uint64_t most;
};

TEST(ReceiveWindow, StaysNearItsFloorWhereTheFloorFillsTheLink) {
  const StillCase cases[] = {
      // 1 MiB per 50 ms is 21 MB/s: a 100 KB/s link never needs more.
      {"tiny link", 100e3, 50 * kMs, 65536, kMiB},
      // A 1 MiB chunk takes 10 s to cross it, which the round trip holds.
      {"tiny link, 1 MiB chunks", 100e3, 50 * kMs, kMiB, 3 * kMiB},
      // Under a millisecond the floor carries a gigabyte per second.
      {"short fast link", 2e9, kMs / 2, 65536, kMiB},
      {"loopback", 5e9, 20000, kMiB, kMiB},
  };
  for (const StillCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiveWindow w;
    const int64_t crossing = static_cast<int64_t>(static_cast<double>(c.chunk) * 1e9 / c.rate);
    w.roundTrip(c.roundTrip + crossing);
    feed(w, 1, 100 * (c.roundTrip + crossing), c.rate, c.chunk);
    EXPECT_GE(w.window(), ReceiveWindow::kInitial);
    EXPECT_LE(w.window(), c.most);
  }
}

TEST(ReceiveWindow, AStallMeasuresNoRateAndTheWindowNeverShrinks) {
  ReceiveWindow w;
  w.roundTrip(50 * kMs);
  int64_t t = feed(w, 1, 500 * kMs, 20e6, 65536);
  const uint64_t grown = w.window();
  EXPECT_GT(grown, ReceiveWindow::kInitial);
  const double rate = w.rate();
  // Five seconds of nothing, then a trickle: the gap is no measurement, and
  // the slow phase after it keeps the window.
  w.arrived(65536, t + 5000 * kMs);
  EXPECT_EQ(w.rate(), rate);
  feed(w, t + 5001 * kMs, 2000 * kMs, 50e3, 4096);
  EXPECT_LT(w.rate(), 1e6);
  EXPECT_EQ(w.window(), grown);
}

TEST(ReceiveWindow, NeverGrowsPastItsCap) {
  ReceiveWindow w;
  w.roundTrip(100 * kMs);
  feed(w, 1, 1000 * kMs, 2e9, kMiB);
  EXPECT_EQ(w.window(), ReceiveWindow::kCap);
}

// The simulation's clock, read by the receiver.
int64_t gNow = 1;
int64_t simNow() { return gNow; }

struct Link {
  double rate;        // bytes per second
  int64_t roundTrip;  // ns
  uint64_t chunk;     // largest chunk the far end sends
};

// Far end of a simulated link: each request reaches it half a round trip
// after it left; it sends what was asked chunk by chunk, the link carrying
// one at a time at its rate, each arriving half a round trip after it left.
class SimLink : public fops::DataSender {
 public:
  explicit SimLink(Link link) : link_(link) {}

  void dataReq(fops::TransferId, uint64_t position) override {
    requests.push_back({gNow, position});
    int64_t t = gNow + link_.roundTrip / 2;
    for (uint64_t p = sent_; p < position;) {
      uint64_t n = std::min(link_.chunk, position - p);
      int64_t start = std::max(t, linkFree_);
      linkFree_ = start + static_cast<int64_t>(static_cast<double>(n) * 1e9 / link_.rate);
      arrivals_.emplace(linkFree_ + link_.roundTrip / 2, Arrival{p, n});
      p += n;
    }
    sent_ = position;
  }
  void cancelByReceiver(fops::TransferId, const plat::Exception&) override { cancelled = true; }
  void complete(fops::TransferId) override { completedAt = gNow; }

  // Delivers every chunk in order of arrival.
  void run(fops::FileReceiver& receiver) {
    static const std::vector<uint8_t> zeros(16 * kMiB);
    while (!arrivals_.empty()) {
      auto it = arrivals_.begin();
      gNow = it->first;
      Arrival a = it->second;
      arrivals_.erase(it);
      receiver.dataChunk(1, a.position, static_cast<uint32_t>(a.length), zeros.data());
    }
  }

  struct Request {
    int64_t at;
    uint64_t end;
  };
  std::vector<Request> requests;
  bool cancelled = false;
  int64_t completedAt = 0;

 private:
  struct Arrival {
    uint64_t position;
    uint64_t length;
  };
  Link link_;
  uint64_t sent_ = 0;
  int64_t linkFree_ = 0;
  std::multimap<int64_t, Arrival> arrivals_;
};

struct LinkCase {
  const char* name;
  Link link;
  uint64_t size;
  uint64_t leastWindow, mostWindow;
  double leastShareOfLink;  // of the link's rate over the whole file
};

TEST(ReceiveWindow, ReceiverOnASimulatedLinkAsksAheadAsTheLinkAllows) {
  const LinkCase cases[] = {
      // 6.25 MB in flight at 125 MB/s and 50 ms: the 1 MiB floor alone
      // gives a sixth of the link.
      {"50 ms at 125 MB/s", {125e6, 50 * kMs, 65536}, 512 * kMiB, 11 * kMiB, 13 * kMiB, 0.85},
      {"100 ms at 1 GB/s",
       {1e9, 100 * kMs, kMiB},
       2048 * kMiB,
       ReceiveWindow::kCap,
       ReceiveWindow::kCap,
       0.15},
      {"50 ms at 100 KB/s", {100e3, 50 * kMs, 65536}, 8 * kMiB, kMiB, kMiB, 0.9},
      {"50 ms at 100 KB/s, 1 MiB chunks", {100e3, 50 * kMs, kMiB}, 8 * kMiB, kMiB, 3 * kMiB, 0.9},
      {"loopback", {2e9, 20000, kMiB}, 256 * kMiB, kMiB, kMiB, 0.9},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    gNow = 1;
    SimLink link(c.link);
    fops::FileReceiver receiver(link, nullptr, simNow);
    auto outcome = std::make_shared<MemFileWriter::Outcome>();
    receiver.addFile(1, std::make_unique<MemFileWriter>(entryOf(c.size), outcome, false));
    const int64_t start = gNow;
    link.run(receiver);
    ASSERT_TRUE(outcome->committed);
    EXPECT_FALSE(link.cancelled);
    EXPECT_EQ(link.requests.back().end, c.size);
    EXPECT_GE(receiver.window().window(), c.leastWindow);
    EXPECT_LE(receiver.window().window(), c.mostWindow);
    const double seconds = static_cast<double>(link.completedAt - start) / 1e9;
    EXPECT_GE(static_cast<double>(c.size) / seconds, c.leastShareOfLink * c.link.rate);
  }
}

}  // namespace
