// The receive path's packet work against copying the same bytes: parsing an
// RTP datagram plus writing and reading back an RR and a NACK, and the
// reordering buffer over a stream with 1% of its packets swapped. Heap
// allocations after the warm-up are counted by this program's operator new.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "CountingNew.h"
#include "plat/Timer.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtcpWriter.h"
#include "rtp/RtpDebugLogger.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPacketBuffer.h"

namespace {
uint64_t allocations() { return qtmbench::allocationCount(); }
}  // namespace

namespace {

constexpr size_t kRtpLength = 1200;

std::vector<uint8_t> rtpDatagram(uint16_t seq) {
  std::vector<uint8_t> d(kRtpLength, 0x5a);
  d[0] = 0x90;  // with a one-word header extension
  d[1] = 96;
  d[2] = static_cast<uint8_t>(seq >> 8);
  d[3] = static_cast<uint8_t>(seq);
  d[11] = 7;
  d[12] = 0xbe;
  d[13] = 0xde;
  d[14] = 0;
  d[15] = 1;
  return d;
}

// Bytes of the RR (with its XR) and NACK that one round writes and reads.
size_t rtcpRound(uint8_t* buf, size_t limit, uint16_t seq) {
  rtp::RtcpWriter w(buf, limit);
  rtp::ReportBlock block{7, 0x10000u + seq, 12, 0, 0, 0, 3};
  w.writeRr(1, 1, &block);
  w.writeXrRrtr(1, 0x0102030405060708u);
  uint16_t lost[4] = {static_cast<uint16_t>(seq - 40), static_cast<uint16_t>(seq - 38),
                      static_cast<uint16_t>(seq - 3), static_cast<uint16_t>(seq - 1)};
  w.writeNack(1, 7, 4, lost);
  return w.length();
}

void setAllocCounter(benchmark::State& state, uint64_t before) {
  state.counters["allocs"] = static_cast<double>(allocations() - before);
}

void BM_RtpMemcpy(benchmark::State& state) {
  std::vector<uint8_t> src = rtpDatagram(1);
  uint8_t rtcp[1500];
  size_t rtcpLength = rtcpRound(rtcp, sizeof rtcp, 1);
  std::vector<uint8_t> dst(kRtpLength + rtcpLength);
  std::vector<uint8_t> rtcpCopy(rtcp, rtcp + rtcpLength);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kRtpLength);
    std::memcpy(dst.data() + kRtpLength, rtcpCopy.data(), rtcpLength);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}
BENCHMARK(BM_RtpMemcpy);

void BM_RtpParseAndRtcp(benchmark::State& state) {
  std::vector<uint8_t> d = rtpDatagram(1);
  uint8_t rtcp[1500];
  size_t rtcpLength = rtcpRound(rtcp, sizeof rtcp, 1);
  uint16_t seq = 1;
  // One round before counting: nothing may allocate after it.
  {
    rtp::RtcpReader warm(rtcpLength, rtcp);
    benchmark::DoNotOptimize(warm.valid);
  }
  uint64_t before = allocations();
  for (auto _ : state) {
    d[2] = static_cast<uint8_t>(seq >> 8);
    d[3] = static_cast<uint8_t>(seq);
    rtp::RtpPacket p(d.size(), d.data());
    benchmark::DoNotOptimize(p.payload);
    size_t n = rtcpRound(rtcp, sizeof rtcp, p.sequenceNumber);
    rtp::RtcpReader r(n, rtcp);
    if (!p.valid || !r.valid || r.items.size() != 3) state.SkipWithError("bad round");
    benchmark::DoNotOptimize(r.items[2].nackSeqs.data());
    seq++;
  }
  setAllocCounter(state, before);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRtpLength + rtcpLength));
}
BENCHMARK(BM_RtpParseAndRtcp);
QTM_BENCH_RATIO("BM_RtpParseAndRtcp", "BM_RtpMemcpy");

// The RTP datagram alone, for its time per packet.
void BM_RtpParse(benchmark::State& state) {
  std::vector<uint8_t> d = rtpDatagram(1);
  uint16_t seq = 1;
  for (auto _ : state) {
    d[3] = static_cast<uint8_t>(seq++);
    rtp::RtpPacket p(d.size(), d.data());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRtpLength));
}
BENCHMARK(BM_RtpParse);

// 10^6 packets of 1200 bytes, one in every hundred swapped with the next.
constexpr int kStreamPackets = 1000000;

std::vector<uint16_t> streamOrder() {
  std::vector<uint16_t> order(kStreamPackets);
  for (int i = 0; i < kStreamPackets; i++) order[i] = static_cast<uint16_t>(i);
  for (int i = 50; i + 1 < kStreamPackets; i += 100) std::swap(order[i], order[i + 1]);
  return order;
}

struct Sink : rtp::RtpPacketBuffer::Callback {
  uint64_t bytes = 0;
  uint64_t lost = 0;
  void handlePacket(bool, uint8_t, uint16_t, uint32_t, const uint8_t* payload,
                    uint32_t length) override {
    bytes += length + payload[0];
  }
  void requestPacket(uint16_t) override {}
  void packetLost(uint16_t) override { lost++; }
};

// The least a reordering stage does: copy each packet into a ring slot and
// out again in order.
void BM_RingCopy(benchmark::State& state) {
  std::vector<uint16_t> order = streamOrder();
  std::vector<uint8_t> d = rtpDatagram(0);
  std::vector<uint8_t> ring(64 * 1500);
  std::vector<uint8_t> out(1500);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint16_t seq : order) {
      uint8_t* slot = ring.data() + (seq & 63) * 1500;
      std::memcpy(slot, d.data(), kRtpLength);
      std::memcpy(out.data(), slot, kRtpLength);
      sum += out[100];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kStreamPackets);
}
BENCHMARK(BM_RingCopy)->Unit(benchmark::kMillisecond);

void BM_PacketBufferReordered(benchmark::State& state) {
  std::vector<uint16_t> order = streamOrder();
  std::vector<uint8_t> d = rtpDatagram(0);
  plat::TimerManager timers(true);
  rtp::RtpDebugLogger logger(0);
  Sink sink;
  // The buffer lives across the runs: the first one is the warm-up, whose
  // first window gives up the swapped packets until buffering switches on.
  rtp::RtpPacketBuffer buffer(&sink, logger);
  uint64_t allocs = 0;
  uint64_t lostWarm = 0;
  bool warm = false;
  for (auto _ : state) {
    uint64_t before = allocations();
    buffer.reset(0);
    for (uint16_t seq : order) {
      d[2] = static_cast<uint8_t>(seq >> 8);
      d[3] = static_cast<uint8_t>(seq);
      buffer.receive(rtp::RtpPacket(d.size(), d.data()));
    }
    if (warm) allocs += allocations() - before;
    if (!warm) {
      warm = true;
      lostWarm = sink.lost;
    }
  }
  state.counters["lost"] = static_cast<double>(sink.lost - lostWarm);
  state.counters["allocs"] = static_cast<double>(allocs);
  state.SetItemsProcessed(int64_t(state.iterations()) * kStreamPackets);
}
BENCHMARK(BM_PacketBufferReordered)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_PacketBufferReordered", "BM_RingCopy");

}  // namespace
