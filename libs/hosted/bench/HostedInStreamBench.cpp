/*
 * Measures what HostedInStream costs on small reads: the same read loop runs once on a memory
 * stream directly and once through the wrapper around such a stream, and the two are reported as a
 * ratio.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchRatio.h"
#include "hosted/HostedInStream.h"
#include "rdr/MemInStream.h"

namespace {

constexpr int32_t kSize = 1 << 16;  // whole 10-byte rounds

const std::vector<uint8_t>& data() {
  static std::vector<uint8_t> d = [] {
    // 65536 is cut to 65530 bytes, which is 6553 rounds of 1 + 2 + 3 + 4 bytes, so the reads end
    // exactly at the end of the data.
    std::vector<uint8_t> v(kSize - kSize % 10);
    uint32_t x = 1;
    for (uint8_t& b : v) {
      // A fixed seed gives the same bytes in every run. The top byte is taken because the low bits
      // of such a generator repeat after short periods.
      x = x * 1103515245u + 12345u;
      b = uint8_t(x >> 24);
    }
    return v;
  }();
  return d;
}

// Reads of 1, 2, 3 and 4 bytes, as an RFB message reader makes them.
uint64_t smallReads(rdr::InStream& in, int32_t rounds) {
  uint64_t sum = 0;
  uint8_t three[3];
  for (int32_t i = 0; i < rounds; i++) {
    sum += in.readU8();
    sum += in.readU16();
    in.copyBytes(three, 3);
    sum += three[0] + three[2];
    sum += in.readU32();
  }
  return sum;
}

void BM_UnderlyingSmallReads(benchmark::State& state) {
  const std::vector<uint8_t>& d = data();
  for (auto _ : state) {
    rdr::MemInStream in(d.data(), int32_t(d.size()));
    benchmark::DoNotOptimize(smallReads(in, int32_t(d.size() / 10)));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_HostedInStreamSmallReads(benchmark::State& state) {
  const std::vector<uint8_t>& d = data();
  for (auto _ : state) {
    rdr::MemInStream under(d.data(), int32_t(d.size()));
    hosted::HostedInStream in(&under);
    benchmark::DoNotOptimize(smallReads(in, int32_t(d.size() / 10)));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

}  // namespace

BENCHMARK(BM_UnderlyingSmallReads);
BENCHMARK(BM_HostedInStreamSmallReads);
QTM_BENCH_RATIO("BM_HostedInStreamSmallReads", "BM_UnderlyingSmallReads");
