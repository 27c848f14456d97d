// The first synchronisation after a sign-in, against the cloud double: N
// server records that never reached the cloud are listed against an empty
// address book and pushed one at a time, each answer folded back into the
// record files and the queue's cache. The work per record should not grow
// with the number of records (10,000 within 2x per record of 1,000), and no
// turn of the loop may hold it longer than a click may wait (100 ms).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchFolder.h"
#include "BenchRatio.h"
#include "CloudClient.h"
#include "CloudDouble.h"
#include "Sanitized.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CapsRequest.h"
#include "hostedremoteaccess/SyncMgr.h"
#include "os/PersistentStore.h"
#include "plat/Time.h"
#include "vwr/ServerRec.h"
#include "vwr/ServerRecStore.h"

namespace {

using namespace hostedremoteaccess;

constexpr const char* kToken = "bench-first-sync";
constexpr double kClickAimMs = 100;

struct Quiet : SyncMgrSrCallback {
  void serverRecAdded(const plat::Uuid&) override {}
  void serverRecChanged(const vwr::ServerRec&, const vwr::ServerRec&) override {}
  void serverRecSyncDone() override {}
};

vwr::ServerRec record(int i) {
  vwr::ServerRec r;
  r.uuid.bytes[0] = 0x5c;
  r.uuid.bytes[6] = 0x40;
  r.uuid.bytes[8] = 0x80;
  r.uuid.bytes[13] = static_cast<uint8_t>(i >> 16);
  r.uuid.bytes[14] = static_cast<uint8_t>(i >> 8);
  r.uuid.bytes[15] = static_cast<uint8_t>(i);
  r.setHost(("host-" + std::to_string(i) + ".example.com").c_str());
  r.setField("FriendlyName", ("Computer " + std::to_string(i)).c_str());
  return r;
}

// One double for the program: starting it makes its PKI.
hosted::test::CloudDouble& cloud() {
  static hosted::test::CloudDouble* double_ = [] {
    auto* d = new hosted::test::CloudDouble;
    d->start();
    return d;
  }();
  return *double_;
}

struct Sync {
  double seconds = 0;
  // The loop's longest turn in CPU time, the work a click waits behind (a
  // loaded machine adds its own delays: the probe's longest wait).
  double longestTurnMs = 0;
  double longestWaitMs = 0;
  bool done = false;
};

double threadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// A click's stand-in: a timer due every 10 ms, which hears how late the loop
// let it run (a click waits as long for the turn under way to end).
class Probe : plat::Timer::Callback {
 public:
  Probe() { arm(); }
  double longestMs() const { return double(longest_) / plat::kTicksPerMs; }

 private:
  static constexpr int32_t kEveryMs = 10;
  void arm() {
    due_ = plat::monotonicNow() + kEveryMs * plat::kTicksPerMs;
    timer_.start(kEveryMs);
  }
  bool timerExpired(plat::Timer*) override {
    longest_ = std::max(longest_, plat::monotonicNow() - due_);
    arm();
    return false;
  }
  plat::Timer timer_{this};
  int64_t due_ = 0;
  int64_t longest_ = 0;
};

// n records in a fresh profile, signed in, synchronised to the end.
Sync firstSync(int n) {
  hosted::test::CloudDouble& c = cloud();
  c.control(R"({"op":"addressbook","reset":true})");
  BenchFolder dir("syncfirst-bench");
  const std::string records = dir.path + "/ViewerStore";
  vwr::ServerRecStoreFile files(records.c_str(), "tolmar");
  os::PersistentStoreFile cache(dir.path.c_str());
  for (int i = 0; i < n; i++) files.save(record(i));
  hosted::test::CloudClient client(c);
  CapsClient caps(client.config, *client.http);
  CapsRequest::DummyCapsCredProvider creds;
  creds.token = plat::SecureString(plat::String(kToken));
  Quiet quiet;
  Sync out;
  {
    SyncMgrSr mgr(caps, &creds, &quiet, &files, &cache);
    const int64_t start = plat::monotonicNow();
    const int64_t limit = start + int64_t{900} * 1000 * plat::kTicksPerMs;
    Probe probe;
    double before = threadCpuMs();
    mgr.setSignInState(1);
    mgr.signedIn();
    mgr.setPaused(false);
    out.longestTurnMs = threadCpuMs() - before;
    while (plat::monotonicNow() < limit) {
      if (mgr.state() == SyncMgr::IDLE && mgr.queue().empty() && !mgr.retryScheduled() &&
          !(mgr.pollScheduled() && mgr.pollTimerMs() == 0)) {
        out.done = mgr.entries().size() == static_cast<size_t>(n);
        break;
      }
      before = threadCpuMs();
      client.loop.runOnce(50);
      out.longestTurnMs = std::max(out.longestTurnMs, threadCpuMs() - before);
    }
    out.seconds = double(plat::monotonicNow() - start) / plat::kTicksPerMs / 1000;
    out.longestWaitMs = probe.longestMs();
  }
  return out;
}

void BM_FirstSync(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double turn = 0, wait = 0;
  for (auto _ : state) {
    const Sync s = firstSync(n);
    if (!s.done) {
      state.SkipWithError("the first synchronisation did not end");
      return;
    }
    state.SetIterationTime(s.seconds);
    turn = std::max(turn, s.longestTurnMs);
    wait = std::max(wait, s.longestWaitMs);
  }
  // Records per second, for the ratio per record.
  state.SetBytesProcessed(state.iterations() * n);
  state.counters["longest_turn_ms"] = turn;
  state.counters["longest_wait_ms"] = wait;
}
// The sanitizer build's short run only keeps the code working: 100.
const int kSmall = qtmbench::kSanitized ? 100 : 1000;
const int kLarge = qtmbench::kSanitized ? kSmall : 10000;
BENCHMARK(BM_FirstSync)->Arg(kSmall)->UseManualTime()->Unit(benchmark::kSecond);
[[maybe_unused]] const bool kLargeSync = [] {
  if (kLarge > kSmall)
    benchmark::RegisterBenchmark("BM_FirstSync", BM_FirstSync)
        ->Arg(kLarge)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  return true;
}();
QTM_BENCH_RATIO("BM_FirstSync/10000/manual_time", "BM_FirstSync/1000/manual_time");

// The same sync's longest turn as its time, against a click's aim.
void BM_FirstSyncLongestTurn(benchmark::State& state) {
  for (auto _ : state) {
    const Sync s = firstSync(static_cast<int>(state.range(0)));
    if (!s.done) {
      state.SkipWithError("the first synchronisation did not end");
      return;
    }
    state.SetIterationTime(s.longestTurnMs / 1000);
    state.counters["longest_wait_ms"] = s.longestWaitMs;
  }
}
BENCHMARK(BM_FirstSyncLongestTurn)
    ->Arg(kLarge)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Not a measurement: the aim, for the goals table's ratio.
void BM_ClickWaitAim(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kClickAimMs / 1000);
}
BENCHMARK(BM_ClickWaitAim)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_FirstSyncLongestTurn/10000/iterations:1/manual_time",
                "BM_ClickWaitAim/iterations:1/manual_time");

}  // namespace
