#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "FakeIo.h"
#include "io/Dgram.h"
#include "io/Io.h"
#include "io/PortDgramSwitch.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace iotest {

// Two datagram endpoints joined in memory: what one side sends reaches the
// other on the next loop turn, unless the test's drop rule takes it. Every
// datagram sent is kept in `log`, dropped or not.
class SctpRelay : private plat::Timer::Callback {
 public:
  struct Sent {
    int from;
    std::string packet;
    bool dropped;
  };

  SctpRelay();
  ~SctpRelay() override;

  // A switch over side 0 or 1 (made once per side).
  plat::SharedPtr<io::DgramSwitch> switchFor(int side);
  // Puts a datagram in front of side's handler as if the other side sent it.
  void inject(int side, const std::string& packet);

  // Runs before each send from `from`; may throw as a socket would.
  std::function<void(int from, const std::string& packet)> onSend;
  // Answers true to drop a datagram from `from`.
  std::function<bool(int from, const std::string& packet)> drop;
  std::vector<Sent> log;

  // A path between the sides, the same both ways, on the timer manager's
  // clock. Without one, a datagram arrives on the next loop turn.
  struct Impairment {
    double rate = 0;               // bytes per second at the bottleneck; 0 = unlimited
    int32_t delayMs = 0;           // one-way propagation
    int64_t queueBytes = 1 << 20;  // drop-tail queue at the bottleneck
    double loss = 0;               // random loss
    // Burst loss: a two-state chain that enters the losing state with
    // burstStart and leaves it with burstEnd per datagram.
    double burstStart = 0;
    double burstEnd = 1;
    double reorder = 0;  // share of datagrams held back by reorderMs
    int32_t reorderMs = 5;
    double duplicate = 0;  // share of datagrams delivered twice
    int32_t mtu = 0;       // larger datagrams are dropped; 0 = none
    uint32_t seed = 1;
  };
  void impair(const Impairment& path);
  // Datagrams each way taken by the path's loss rules (not by `drop`).
  int64_t pathDrops = 0;
  int64_t pathDelivered = 0;

 private:
  class End;
  friend class End;
  bool timerExpired(plat::Timer* timer) override;
  void carry(int from, const std::string& packet);

  End* ends_[2] = {nullptr, nullptr};
  plat::SharedPtr<io::DgramSwitch> switches_[2];
  plat::Timer deliver_;
  bool impaired_ = false;
  Impairment path_;
  std::mt19937 rng_;
  bool burst_[2] = {false, false};
  int64_t departure_[2] = {0, 0};
  // Datagrams in flight by arrival time (ticks), then order sent.
  std::multimap<int64_t, std::pair<int, std::string>> inFlight_;
  bool chance(double p);
  void schedule();
};

// Chunk types of a packet, in order.
std::vector<int> chunkTypes(const std::string& packet);
// The verification tag of a packet.
uint32_t packetTag(const std::string& packet);

// Records what a connector reports.
class ConnectRecorder : public io::IoConnected {
 public:
  void ioConnected(io::IoConnector*, io::Io* io) override;
  void ioConnectFailed(io::IoConnector*, const plat::Exception& reason) override;
  void ioConnectProgress(io::IoConnector*) override;

  std::vector<std::string> events;
  io::Io* io = nullptr;
  std::string error;
  int errorNumber = 0;
};

// Bytes in which a lost, repeated or misplaced piece shows: xorshift from
// the seed.
std::string pattern(size_t n, int seed);

// Two sides joined by a relay on a clock the test moves. Whatever a test
// left open is abandoned before the relay and the timers go.
class SctpRelayFixture : public ::testing::Test {
 protected:
  ~SctpRelayFixture() override;

  // Runs timers, moving the clock to the next one, until done holds or
  // limitMs of clock time has passed; without done, until nothing is left.
  bool pump(const std::function<bool()>& done, int64_t limitMs = 600000);
  int64_t elapsedMs() const;
  // Chunks of the type a side sent; sentOnly leaves out dropped packets.
  int countChunks(int side, int type, bool sentOnly = false) const;

  ManualClock clock;
  plat::TimerManager timers{true, &clock};
  int64_t start = clock.monotonicNow();
  SctpRelay relay;
};

}  // namespace iotest
