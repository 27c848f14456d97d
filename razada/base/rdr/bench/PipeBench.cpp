// The in-memory pipe in steady use: throughput against memcpy, and the heap
// allocations it makes per round (counted by this program's operator new).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ApartBuffer.h"
#include "BenchRatio.h"
#include "CountingNew.h"
#include "rdr/MemIoStream.h"

namespace {

constexpr int32_t kRound = 64 * 1024;

// Two copies through a middle buffer, each between buffers apart in their
// pages (see ApartBuffer).
void BM_PipeBaselineMemcpy(benchmark::State& state) {
  std::vector<uint8_t> source(kRound, 0x5a);
  const uint8_t* src = source.data();
  qtmbench::ApartBuffer middle(kRound, src);
  uint8_t* mid = middle.data();
  qtmbench::ApartBuffer target(kRound, mid);
  uint8_t* dst = target.data();
  for (auto _ : state) {
    std::memcpy(mid, src, kRound);
    std::memcpy(dst, mid, kRound);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRound);
}
BENCHMARK(BM_PipeBaselineMemcpy);

void BM_PipeWriteRead(benchmark::State& state) {
  std::vector<uint8_t> src(kRound, 0x5a), dst(kRound);
  rdr::MemIoStream pipe(nullptr, 256 * 1024, 2048);
  auto round = [&] {
    pipe.out().writeBytes(src.data(), kRound);
    pipe.in().copyBytes(dst.data(), kRound);
    pipe.setCheckpoint();
  };
  for (int i = 0; i < 4; i++) round();  // reach the steady buffer count
  uint64_t before = qtmbench::allocationCount();
  for (auto _ : state) {
    round();
    benchmark::DoNotOptimize(dst.data());
  }
  uint64_t allocations = qtmbench::allocationCount() - before;
  state.SetBytesProcessed(int64_t(state.iterations()) * kRound);
  state.counters["allocs_per_round"] = double(allocations) / double(state.iterations());
  state.counters["buffers"] = pipe.bufferCount();
  if (allocations != 0) state.SkipWithError("the pipe allocated in steady use");
}
BENCHMARK(BM_PipeWriteRead);
QTM_BENCH_RATIO("BM_PipeWriteRead", "BM_PipeBaselineMemcpy");

}  // namespace
