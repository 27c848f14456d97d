// The shared benchmark main's exit status: a benchmark that cannot run here
// is skipped, one that reports an error fails the program.
#include <benchmark/benchmark.h>

#include "BenchRatio.h"

namespace {

void BM_Runs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_Runs);

void BM_Unavailable(benchmark::State& state) {
  state.SkipWithError(qtmbench::unavailable("no such peer on this machine").c_str());
  for (auto _ : state) {
  }
}
BENCHMARK(BM_Unavailable);

void BM_Fails(benchmark::State& state) {
  for (auto _ : state) state.SkipWithError("the result came back wrong");
}
BENCHMARK(BM_Fails);

}  // namespace
