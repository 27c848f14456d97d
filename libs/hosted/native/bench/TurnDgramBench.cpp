// 1200-byte datagrams both ways between two relays over a loopback socket
// pair, each relay's ChannelData unwrapped by the other's (its mux reading
// the socket from the loop), against bare sendmsg/recvmsg on such a pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "CountingNew.h"
#include "RawUdpLoop.h"
#include "io/DgramSwitch.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"
#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/SharedPtr.h"

namespace {

constexpr uint32_t kSize = 1200;
constexpr int kBurst = 16;  // as the bare loop: well inside the socket buffer

const std::string kKey = "bench-mac-key";
const std::string kToken = "bench-token";

struct Counter : io::IpPacketAcceptor {
  void acceptPacket(int32_t length, const uint8_t* data, const io::IpInfo&) override {
    benchmark::DoNotOptimize(data);
    bytes += static_cast<uint64_t>(length);
    count++;
  }
  void packetError(const plat::Exception&) override {}
  uint64_t count = 0;
  uint64_t bytes = 0;
};

// One end: a socket, its mux with the other end's socket as the TURN
// server, and a relay narrowed to one peer.
struct End {
  explicit End(const plat::SharedPtr<io::UdpDgram>& s) : socket(s) {}
  void start(const io::IpInfo& server, const io::IpInfo& peer) {
    mux.reset(new hosted::TurnMux(socket, server));
    relay.reset(new hosted::TurnDgram(
        mux, static_cast<int32_t>(kToken.size()), reinterpret_cast<const uint8_t*>(kToken.data()),
        "bench", 600, static_cast<int32_t>(kKey.size()),
        reinterpret_cast<const uint8_t*>(kKey.data()), socket->ownAddress(),
        io::IpInfo("198.51.100.7", 49152), nullptr, -1));
    relay->setAcceptor(&received);
    relay->createChannel(peer);
    relay->connect(peer);
  }
  ~End() {
    if (relay) relay->setAcceptor(nullptr);
  }

  plat::SharedPtr<io::UdpDgram> socket;
  plat::SharedPtr<hosted::TurnMux> mux;
  plat::SharedPtr<hosted::TurnDgram> relay;
  Counter received;
};

struct Pair {
  io::FdSelectManager loop;
  End a{plat::SharedPtr<io::UdpDgram>(new io::UdpDgram(io::IpInfo("127.0.0.1", 0)))};
  End b{plat::SharedPtr<io::UdpDgram>(new io::UdpDgram(io::IpInfo("127.0.0.1", 0)))};
  Pair() {
    a.start(b.socket->ownAddress(), io::IpInfo("203.0.113.5", 1000));
    b.start(a.socket->ownAddress(), io::IpInfo("203.0.113.6", 2000));
    // The ChannelBind each end sent the other goes unanswered.
    while (loop.runOnce(0)) {
    }
  }
};

void burst(Pair& p, End& from, End& to, const io::DgramBuf& buf) {
  const uint64_t target = to.received.count + kBurst;
  for (int i = 0; i < kBurst; i++) from.relay->send(1, &buf);
  while (to.received.count < target) p.loop.runOnce(1000);
}

void BM_TurnChannelDataBothWays(benchmark::State& state) {
  Pair p;
  std::vector<uint8_t> payload(kSize, 0x5a);
  const io::DgramBuf buf{kSize, payload.data()};
  uint64_t allocs = 0;
  bool warm = false;
  for (auto _ : state) {
    const uint64_t before = qtmbench::allocationCount();
    burst(p, p.a, p.b, buf);
    burst(p, p.b, p.a, buf);
    if (warm) allocs += qtmbench::allocationCount() - before;
    warm = true;
  }
  state.counters["allocs"] = static_cast<double>(allocs);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBurst * kSize);
}

void BM_RawSendmsgRecvmsg(benchmark::State& state) {
  Pair p;
  qtmbench::rawSendmsgRecvmsg(state, p.a.socket->fd(), p.b.socket->fd(), kSize, kBurst);
}

}  // namespace

BENCHMARK(BM_TurnChannelDataBothWays);
BENCHMARK(BM_RawSendmsgRecvmsg);
QTM_BENCH_RATIO("BM_TurnChannelDataBothWays", "BM_RawSendmsgRecvmsg");
