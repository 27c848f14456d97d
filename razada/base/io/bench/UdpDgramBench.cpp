// 1200-byte datagrams over a loopback UDP socket pair through io::UdpDgram,
// against bare sendmsg/recvmsg on the same sockets.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatio.h"
#include "RawUdpLoop.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"

namespace {

constexpr uint32_t kSize = 1200;
constexpr int kBurst = 16;  // datagrams in flight, well inside the socket buffer

struct Pair {
  io::UdpDgram a{io::IpInfo(0, true, AF_INET)};
  io::UdpDgram b{io::IpInfo(0, true, AF_INET)};
  Pair() {
    a.connect(b.ownAddress());
    b.connect(a.ownAddress());
  }
};

void BM_UdpDgramSendReceive(benchmark::State& state) {
  Pair p;
  std::vector<uint8_t> payload(kSize, 0x5a);
  const io::DgramBuf buf{kSize, payload.data()};
  for (auto _ : state) {
    for (int i = 0; i < kBurst; i++) p.a.send(1, &buf);
    for (int got = 0; got < kBurst;) {
      const io::DgramBuf d = p.b.receive();
      if (d.data) {
        benchmark::DoNotOptimize(d.data);
        got++;
      } else {
        qtmbench::waitReadable(p.b.fd());
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBurst * kSize);
}

void BM_RawSendmsgRecvmsg(benchmark::State& state) {
  Pair p;
  qtmbench::rawSendmsgRecvmsg(state, p.a.fd(), p.b.fd(), kSize, kBurst);
}

}  // namespace

BENCHMARK(BM_UdpDgramSendReceive);
BENCHMARK(BM_RawSendmsgRecvmsg);
QTM_BENCH_RATIO("BM_UdpDgramSendReceive", "BM_RawSendmsgRecvmsg");
