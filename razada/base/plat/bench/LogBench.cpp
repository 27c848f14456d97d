#include <benchmark/benchmark.h>

#include "BenchRatio.h"
#include "plat/LogSrc.h"

namespace {

plat::LogSrc benchLog("LogBench");

// The cheapest call a log line could be: inlined, with its arguments kept alive.
inline void emptyCall(const char* fmt, int value) {
  benchmark::DoNotOptimize(fmt);
  benchmark::DoNotOptimize(value);
}

void BM_EmptyInlineCall(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) emptyCall("value %d", i++);
}

// A debug line of a source that no route admits, once logging is configured.
void BM_DisabledDebugLine(benchmark::State& state) {
  plat::setLogOverride("");
  plat::detail::setLoggingConfigured(true);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(i);
    benchLog.debug("value %d", i++);
  }
  plat::detail::setLoggingConfigured(false);
}

BENCHMARK(BM_EmptyInlineCall);
BENCHMARK(BM_DisabledDebugLine);

QTM_BENCH_RATIO("BM_DisabledDebugLine", "BM_EmptyInlineCall");

}  // namespace
