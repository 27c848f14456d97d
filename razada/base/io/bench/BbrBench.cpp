// The BBR model on the simulated path: goodput as a share of the bottleneck
// and the mean queueing delay as a multiple of the round-trip propagation
// delay, in steady state, for each rate, delay and loss rate. The buffer
// holds one BDP (at least 100 full packets); loss strikes after the
// bottleneck, so lost packets used its capacity. Each case runs
// once (the figures are the result, not the time). Then the cost of one
// packet's send record and acknowledgement against a plain function call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "../tests/BbrPathSim.h"
#include "BenchRatio.h"
#include "io/BbrModel.h"
#include "plat/ConfigParameter.h"

namespace {

constexpr int64_t kMs = plat::kTicksPerMs;

// Args: Mbit/s, round-trip propagation in ms, loss in tenths of a percent.
void BM_BbrPath(benchmark::State& state) {
  bbrsim::PathConfig config;
  config.rate = bbrsim::mbitToRate(static_cast<double>(state.range(0)));
  config.rtprop = state.range(1) * kMs;
  config.loss = static_cast<double>(state.range(2)) / 1000;
  const double bdp = config.rate * static_cast<double>(config.rtprop);
  // A buffer of one BDP, at least 100 full packets.
  config.queueBytes = std::max<int64_t>(static_cast<int64_t>(bdp), 150000);
  double share = 0, queue = 0, maxQueue = 0, estimate = 0, warmRounds = 0;
  for (auto _ : state) {
    bbrsim::PathSim sim(config);
    sim.start(config.rtprop);
    // Steady state: in PROBE_BW with an estimate that grew by less than 2 %
    // over the last eight round trips, or the limit of 50 round trips and a
    // second; the measurement covers the next gain cycle.
    const int64_t limit = 50 * config.rtprop + plat::kTicksPerSecond;
    std::vector<double> history;
    for (;;) {
      sim.runUntil(sim.now() + config.rtprop);
      history.push_back(sim.fields().btlBw);
      const size_t n = history.size();
      if (sim.now() >= limit) break;
      if (sim.fields().state == io::BbrModel::kProbeBw && n > 8 &&
          history[n - 1] <= 1.02 * history[n - 9])
        break;
    }
    warmRounds = static_cast<double>(sim.now()) / static_cast<double>(config.rtprop);
    const int64_t packets = static_cast<int64_t>(3000 * config.packetSize / config.rate);
    const int64_t end = sim.now() + std::max(8 * config.rtprop + 50 * kMs, packets);
    sim.measureUntil(end);
    sim.runUntil(end);
    share = sim.goodputShare();
    queue = sim.meanQueueDelay() / static_cast<double>(config.rtprop);
    maxQueue = static_cast<double>(sim.stats().queueDelayMax) / static_cast<double>(config.rtprop);
    estimate = sim.fields().btlBw / config.rate;
  }
  state.counters["goodput_pct"] = share * 100;
  state.counters["queue_x"] = queue;
  state.counters["queue_max_x"] = maxQueue;
  // Bandwidth estimate against the bottleneck: below 100 %, still converging.
  state.counters["btlbw_pct"] = estimate * 100;
  state.counters["warm_rtts"] = warmRounds;
  std::printf(
      "BBR %4lld Mbit/s %3lld ms %3.1f%% loss: goodput %5.1f%% of the bottleneck, queueing "
      "delay %.3fx mean, %.3fx max of the propagation delay; estimate %5.1f%% of the "
      "bottleneck after %.0f round trips\n",
      static_cast<long long>(state.range(0)), static_cast<long long>(state.range(1)),
      config.loss * 100, share * 100, queue, maxQueue, estimate * 100, warmRounds);
}
BENCHMARK(BM_BbrPath)
    ->ArgsProduct({{10, 100, 1000}, {1, 40, 150}, {0, 10, 50}})
    ->ArgNames({"mbit", "ms", "loss_permille"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A send stream with a steady pipe of 64 packets.
struct QuietOwner : io::BbrCallback {
  int32_t sendPackets(int64_t, int32_t maxBytes) override { return maxBytes; }
  int32_t packetSize() override { return 1472; }
  int32_t bytesInFlight() override { return 64 * 1444; }
  int32_t bytesUnsent() override { return 1 << 20; }
  int32_t bytesToRetransmit() override { return 0; }
  int32_t chunksInFlight() override { return 64; }
  void log(int, const char*, ...) override {}
};

void BM_BbrPacketAndAck(benchmark::State& state) {
  // A long run stays in PROBE_BW: no PROBE_RTT comes due.
  plat::IntParameter& filterLen = io::BbrModel::rtpropFilterLenParam();
  filterLen.setInt(2147483647, plat::kPriorityPreference);
  plat::TimerManager timers(true);
  QuietOwner owner;
  io::BbrModel model(owner);
  model.startAt(0, 200000, -1);
  io::BbrPacketState ring[64];
  int64_t now = 0;
  uint32_t i = 0;
  for (; i < 64; i++) model.onPacketSent(ring[i], now += 3000, 1444);
  auto step = [&] {
    io::BbrPacketState& p = ring[i % 64];
    io::BbrAck ack;
    ack.now = now += 3000;
    ack.packet = &p;
    ack.deliveredBytes = 1444;
    ack.priorInflight = 64 * 1444;
    model.onAck(ack);
    model.onPacketSent(p, now, 1444);
    i++;
  };
  // Through STARTUP and DRAIN first: the steady state is what is measured.
  for (int k = 0; k < 2000; k++) step();
  for (auto _ : state) step();
  benchmark::DoNotOptimize(model.cwnd());
  if (model.fields().state != io::BbrModel::kProbeBw) state.SkipWithError("not in PROBE_BW");
  filterLen.unset(plat::kPriorityPreference);
}
BENCHMARK(BM_BbrPacketAndAck);

[[gnu::noinline]] int64_t plainCall(int64_t a, int64_t b) {
  benchmark::ClobberMemory();
  return a + b;
}

void BM_PlainFunctionCall(benchmark::State& state) {
  int64_t sum = 0;
  for (auto _ : state) sum = plainCall(sum, 3);
  benchmark::DoNotOptimize(sum);
}
// A yardstick for reading the figure above, not the same work: no ratio.
BENCHMARK(BM_PlainFunctionCall);

}  // namespace
