#include <benchmark/benchmark.h>

#include <ctime>

#include "BenchRatio.h"
#include "plat/Time.h"

namespace {

void BM_ClockGettimeMonotonic(benchmark::State& state) {
  struct timespec ts;
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC, &ts);
    benchmark::DoNotOptimize(ts);
  }
}
BENCHMARK(BM_ClockGettimeMonotonic);

void BM_MonotonicNow(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plat::monotonicNow());
}
BENCHMARK(BM_MonotonicNow);

void BM_ClockGettimeRealtime(benchmark::State& state) {
  struct timespec ts;
  for (auto _ : state) {
    clock_gettime(CLOCK_REALTIME, &ts);
    benchmark::DoNotOptimize(ts);
  }
}
BENCHMARK(BM_ClockGettimeRealtime);

void BM_TimeNow(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plat::timeNow());
}
BENCHMARK(BM_TimeNow);

void BM_TimeToUtc(benchmark::State& state) {
  struct tm fields;
  int64_t t = plat::timeNow();
  for (auto _ : state) {
    plat::timeToUtc(fields, t);
    t += 12345678901;
    benchmark::DoNotOptimize(fields);
  }
}
BENCHMARK(BM_TimeToUtc);

void BM_GmtimeR(benchmark::State& state) {
  struct tm fields;
  time_t t = time(nullptr);
  for (auto _ : state) {
    gmtime_r(&t, &fields);
    t += 1234;
    benchmark::DoNotOptimize(fields);
  }
}
BENCHMARK(BM_GmtimeR);

QTM_BENCH_RATIO("BM_MonotonicNow", "BM_ClockGettimeMonotonic");
QTM_BENCH_RATIO("BM_TimeNow", "BM_ClockGettimeRealtime");
QTM_BENCH_RATIO("BM_TimeToUtc", "BM_GmtimeR");

}  // namespace
