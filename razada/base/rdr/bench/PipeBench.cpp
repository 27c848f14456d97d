// The in-memory pipe in steady use: throughput against memcpy, and the heap
// allocations it makes per round (counted by this program's operator new).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "BenchRatio.h"
#include "rdr/MemIoStream.h"

namespace {
std::atomic<uint64_t> gAllocations{0};

[[gnu::noinline]] void* countedAlloc(size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(size_t n) { return countedAlloc(n); }
void* operator new[](size_t n) { return countedAlloc(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

namespace {

constexpr int32_t kRound = 64 * 1024;

void BM_PipeBaselineMemcpy(benchmark::State& state) {
  std::vector<uint8_t> src(kRound, 0x5a), mid(kRound), dst(kRound);
  for (auto _ : state) {
    std::memcpy(mid.data(), src.data(), kRound);
    std::memcpy(dst.data(), mid.data(), kRound);
    benchmark::DoNotOptimize(dst.data());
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
  uint64_t before = gAllocations.load();
  for (auto _ : state) {
    round();
    benchmark::DoNotOptimize(dst.data());
  }
  uint64_t allocations = gAllocations.load() - before;
  state.SetBytesProcessed(int64_t(state.iterations()) * kRound);
  state.counters["allocs_per_round"] = double(allocations) / double(state.iterations());
  state.counters["buffers"] = pipe.bufferCount();
  if (allocations != 0) state.SkipWithError("the pipe allocated in steady use");
}
BENCHMARK(BM_PipeWriteRead);
QTM_BENCH_RATIO("BM_PipeWriteRead", "BM_PipeBaselineMemcpy");

}  // namespace
