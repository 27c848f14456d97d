// The agent's sound capture: CPU per 10 ms block (checked, copied, queued,
// handed to the loop and tested for silence as the link's service does)
// against a memcpy of the block; the delay from paplay's start to the first
// captured block, beside the capture's fragment; and the delay from a click
// written to a playback stream to its capture at the sink's monitor, beside
// the stream's latency plus its buffer hint. The delays run against the
// program's own pulseaudio and are compared with fixed aims.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BenchPulseServer.h"
#include "BenchRatio.h"
#include "aud/AudioBlockQueue.h"
#include "aud/AudioPlayback.h"
#include "aud/AudioSamples.h"
#include "aud/pulse/AudioSinkPulse.h"
#include "aud/pulse/AudioSourcePulse.h"
#include "io/IoRunLoopManager.h"
#include "plat/Exception.h"
#include "plat/Time.h"

namespace {

using aud::bench::server;

constexpr int kFrames = 480;  // 10 ms at 48 kHz
// The aims of the delays: what a viewer notices as late.
constexpr double kFirstBlockAimMs = 100;
constexpr double kClickAimMs = 100;

aud::AudioFormat floatStereo() {
  aud::AudioFormat f;
  f.sampleRate = 48000;
  f.setChannels(2);
  f.depth = 32;
  f.coding = aud::AudioFormat::kFloat;
  return f;
}

std::vector<float> toneBlock() {
  std::vector<float> b(2 * kFrames);
  for (int i = 0; i < kFrames; i++) b[2 * i] = b[2 * i + 1] = 0.5f * std::sin(float(i) * 0.13f);
  return b;
}

// What the link's service does with a block before it writes it.
struct SilenceTest : aud::AudioCaptureCallback {
  void format(const aud::AudioFormat&) override {}
  void captured(const void* samples, int frames, uint64_t) override {
    if (!aud::isSilent(floatStereo(), samples, frames)) sent++;
  }
  int sent = 0;
};

void BM_CaptureBlock(benchmark::State& state) {
  aud::AudioBlockQueue queue(floatStereo(), 200 * 96, 2000 * 384);
  SilenceTest out;
  std::vector<float> b = toneBlock();
  uint64_t t = 0;
  for (auto _ : state) {
    queue.push(b.data(), b.size() * sizeof(float), t);
    queue.deliver(&out);
    t += kFrames;
  }
  benchmark::DoNotOptimize(out.sent);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size() * sizeof(float)));
}
BENCHMARK(BM_CaptureBlock);

void BM_CaptureBlockMemcpy(benchmark::State& state) {
  std::vector<float> b = toneBlock();
  std::vector<float> dest(b.size());
  for (auto _ : state) {
    std::memcpy(dest.data(), b.data(), b.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size() * sizeof(float)));
}
BENCHMARK(BM_CaptureBlockMemcpy);
QTM_BENCH_RATIO("BM_CaptureBlock", "BM_CaptureBlockMemcpy");

// Counts the captured blocks and notes when the first came.
struct FirstBlock : aud::AudioCaptureCallback {
  void format(const aud::AudioFormat&) override {}
  void captured(const void*, int, uint64_t) override {
    if (blocks++ == 0) at = plat::monotonicNow();
  }
  int blocks = 0;
  int64_t at = 0;
};

// Turns the GLib loop until done() or the limit (ms).
template <typename F>
bool spin(F&& done, int ms) {
  const int64_t end = plat::monotonicNow() + int64_t(ms) * plat::kTicksPerMs;
  while (!done()) {
    if (plat::monotonicNow() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(200);
  }
  return true;
}

double ms(int64_t ticks) { return double(ticks) / plat::kTicksPerMs; }

// The tone file paplay plays, made once and removed at exit.
const std::string& toneFile() {
  struct Tone {
    std::string path;
    ~Tone() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  };
  static const Tone tone = [] {
    std::string p =
        std::string(g_get_tmp_dir()) + "/qtm-capture-bench-" + std::to_string(::getpid()) + ".wav";
    std::string cmd = "sox -n -r 48000 -c 2 -b 16 '" + p + "' synth 0.5 sine 1000 vol 0.5";
    if (std::system(cmd.c_str()) != 0) {
      ::unlink(p.c_str());
      p.clear();
    }
    return Tone{p};
  }();
  return tone.path;
}

pid_t startPaplay(const std::string& file) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);
    ::execlp("paplay", "paplay", file.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

// A null sink with nothing on it runs in long periods, so the first sound
// after it was left alone comes up to seconds late (a playback stream's
// watchdog fires meanwhile). With the capture on its monitor, one tone is
// played to settle it: that start belongs to neither delay.
void settleSink() {
  ::waitpid(startPaplay(toneFile()), nullptr, 0);
  spin([] { return false; }, 300);
}

// From paplay's start to the first block of the capture of "output", with
// the capture's blocks of the argument's length (ms).
void BM_CaptureFirstBlock(benchmark::State& state) {
  if (!server().up()) return state.SkipWithError("no pulseaudio");
  if (toneFile().empty()) return state.SkipWithError("sox made no tone");
  io::IoRunLoopManager loop(true);
  FirstBlock got;
  aud::AudioCapturePulse cap(&got, "output", 48000, int(state.range(0)), 200);
  cap.pause(false);
  settleSink();
  for (auto _ : state) {
    got = FirstBlock();
    const int64_t start = plat::monotonicNow();
    pid_t play = startPaplay(toneFile());
    bool heard = spin([&] { return got.blocks > 0; }, 5000);
    ::kill(play, SIGKILL);
    ::waitpid(play, nullptr, 0);
    if (!heard) return state.SkipWithError("nothing captured");
    state.SetIterationTime(ms(got.at - start) / 1000);
    // The tone's tail drains before the next start.
    spin([] { return false; }, 300);
  }
  state.counters["fragment_ms"] = double(cap.fragmentBytes()) / (8 * 48);
}
BENCHMARK(BM_CaptureFirstBlock)
    ->Arg(10)
    ->Arg(50)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A playback owner at full volume.
struct Loud : aud::AudioPlaybackCallback {
  void setVolumeFromPlayback(aud::AudioPlayback*, int) override {}
  int getVolume(aud::AudioPlayback*) override { return 100; }
  bool isMuted(aud::AudioPlayback*) override { return false; }
};

// A click (10 ms at 0.8) written among 10 ms blocks of silence paced by the
// clock, until the monitor's capture hears it; the stream's buffer hint is
// the argument (ms).
void BM_ClickToMonitor(benchmark::State& state) {
  if (!server().up()) return state.SkipWithError("no pulseaudio");
  if (toneFile().empty()) return state.SkipWithError("sox made no tone");
  io::IoRunLoopManager loop(true);
  FirstBlock got;
  aud::AudioCapturePulse cap(&got, "output", 48000, 10, 200);
  cap.pause(false);
  settleSink();
  aud::AudioSinkPulse sink;
  Loud owner;
  const int hint = int(state.range(0));
  std::unique_ptr<aud::AudioPlayback> out;
  try {
    out = sink.createPlayback(&owner, floatStereo(), hint, 1000, nullptr);
  } catch (const plat::Exception& e) {
    return state.SkipWithError(e.msg());
  }
  std::vector<float> silence(2 * kFrames, 0.0f), click(2 * kFrames, 0.8f);
  int64_t next = plat::monotonicNow();
  std::string failure;
  auto feed = [&](const std::vector<float>& b) {
    try {
      out->write(b.data(), kFrames);
    } catch (const plat::Exception& e) {
      if (failure.empty()) failure = e.msg();
    }
    next += 10 * plat::kTicksPerMs;
    spin([&] { return plat::monotonicNow() >= next; }, 20);
  };
  // The stream settles first.
  for (int i = 0; i < 30; i++) feed(silence);
  double expected = 0;
  for (auto _ : state) {
    got = FirstBlock();
    expected += double(out->getBufferedTicks()) / 48 + hint;
    const int64_t written = plat::monotonicNow();
    feed(click);
    int blocks = 0;
    while (got.blocks == 0 && blocks++ < 300) feed(silence);
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
    if (got.blocks == 0) return state.SkipWithError("the click was never captured");
    state.SetIterationTime(ms(got.at - written) / 1000);
    for (int i = 0; i < 20; i++) feed(silence);
  }
  state.counters["latency_plus_hint_ms"] = expected / double(state.iterations());
}
BENCHMARK(BM_ClickToMonitor)
    ->Arg(20)
    ->Arg(50)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Not measurements: the delays' aims, for the goals table's ratios.
void BM_FirstBlockAim(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kFirstBlockAimMs / 1000);
}
BENCHMARK(BM_FirstBlockAim)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_ClickAim(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kClickAimMs / 1000);
}
BENCHMARK(BM_ClickAim)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_CaptureFirstBlock/10/iterations:5/manual_time",
                "BM_FirstBlockAim/iterations:1/manual_time");
QTM_BENCH_RATIO("BM_ClickToMonitor/50/iterations:5/manual_time",
                "BM_ClickAim/iterations:1/manual_time");

}  // namespace
