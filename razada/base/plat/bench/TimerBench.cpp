#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "plat/Timer.h"

namespace {

using plat::Timer;
using plat::TimerManager;

// A clock that stands still, so only the manager's own work is measured.
struct StillClock : plat::Clock {
  int64_t monotonicNow() const override { return 1000; }
  int64_t timeNow() const override { return 1000; }
};

struct Owner : Timer::Callback {
  Owner() : timer(this) {}
  bool timerExpired(Timer*) override { return repeat; }
  Timer timer;
  bool repeat = false;
};

constexpr int kSpreadMs = 1000000;

// n running timers spread evenly over the next kSpreadMs milliseconds.
std::vector<std::unique_ptr<Owner>> startIdle(int n) {
  std::vector<std::unique_ptr<Owner>> idle;
  for (int i = 0; i < n; ++i) {
    idle.push_back(std::make_unique<Owner>());
    idle.back()->timer.start(1 + static_cast<int32_t>(int64_t{i} * kSpreadMs / n));
  }
  return idle;
}

// Starting and cancelling one timer at a random place among n others.
void BM_TimerStartCancel(benchmark::State& state) {
  StillClock clock;
  TimerManager manager(false, &clock);
  auto idle = startIdle(static_cast<int>(state.range(0)));
  std::mt19937 rng(1);
  std::vector<int32_t> intervals(4096);
  for (auto& i : intervals) i = 1 + static_cast<int32_t>(rng() % kSpreadMs);
  Owner probe;
  size_t k = 0;
  for (auto _ : state) {
    probe.timer.start(intervals[k++ & 4095]);
    probe.timer.cancel();
  }
}
BENCHMARK(BM_TimerStartCancel)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// A timeout later than every running timer: the insertion walks the whole list.
void BM_TimerStartLast(benchmark::State& state) {
  StillClock clock;
  TimerManager manager(false, &clock);
  auto idle = startIdle(static_cast<int>(state.range(0)));
  Owner probe;
  for (auto _ : state) {
    probe.timer.start(kSpreadMs + 1);
    probe.timer.cancel();
  }
}
BENCHMARK(BM_TimerStartLast)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// One due repeating timer fired per run while n others wait.
void BM_TimerFire(benchmark::State& state) {
  StillClock clock;
  TimerManager manager(false, &clock);
  auto idle = startIdle(static_cast<int>(state.range(0)));
  Owner due;
  due.repeat = true;
  due.timer.start(0);
  for (auto _ : state) benchmark::DoNotOptimize(manager.processTimers());
}
BENCHMARK(BM_TimerFire)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// How the cost grows from 10 to 10,000 running timers.
QTM_BENCH_RATIO("BM_TimerStartCancel/10000", "BM_TimerStartCancel/10");
QTM_BENCH_RATIO("BM_TimerStartLast/10000", "BM_TimerStartLast/10");
QTM_BENCH_RATIO("BM_TimerFire/10000", "BM_TimerFire/10");

}  // namespace
