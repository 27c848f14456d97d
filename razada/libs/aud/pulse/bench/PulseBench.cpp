// The player's CPU for each second of 48 kHz stereo played through the
// converter and a PulseAudio stream, against writing the same float blocks
// straight with pa_stream_write on a stream of the same attributes. Both
// run at the pace of the clock against a pulseaudio of the benchmark's own
// with a null sink, so the server takes the audio as a real sink would.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <pulse/context.h>
#include <pulse/glib-mainloop.h>
#include <pulse/stream.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPulseServer.h"
#include "BenchRatio.h"
#include "aud/AudioPlayer.h"
#include "aud/pulse/AudioSinkPulse.h"
#include "plat/Time.h"

namespace {

using aud::bench::server;

constexpr int kBlocks = 100;  // one second in 10 ms blocks

aud::AudioFormat fmt(uint32_t depth, uint32_t coding) {
  aud::AudioFormat f;
  f.sampleRate = 48000;
  f.setChannels(2);
  f.depth = depth;
  f.coding = coding;
  return f;
}

// Blocks at the clock's pace, the loop turning in between.
template <typename F>
void paced(F&& block) {
  int64_t start = plat::monotonicNow();
  for (int b = 0; b < kBlocks; b++) {
    block(b);
    int64_t due = start + int64_t(b + 1) * 10 * plat::kTicksPerMs;
    while (plat::monotonicNow() < due) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(500);
    }
  }
}

std::vector<int16_t> s16Block() {
  std::vector<int16_t> b(960);
  for (int i = 0; i < 480; i++)
    b[2 * i] = b[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(i * 0.13));
  return b;
}

void BM_PlayerToPulse(benchmark::State& state) {
  if (!server().up()) return state.SkipWithError("no pulseaudio");
  aud::AudioSinkPulse sink;
  aud::AudioVolumeMgr volume;
  aud::AudioPlayer player(&sink, &volume, fmt(16, aud::AudioFormat::kLittleEndianInt), 100, 500,
                          nullptr);
  std::vector<int16_t> b = s16Block();
  for (auto _ : state) paced([&](int) { player.play(b.data(), 480); });
  if (!player.hasOutput()) state.SkipWithError("the output failed");
}
BENCHMARK(BM_PlayerToPulse)->Unit(benchmark::kMillisecond);

void BM_PaStreamWrite(benchmark::State& state) {
  if (!server().up()) return state.SkipWithError("no pulseaudio");
  pa_glib_mainloop* loop = pa_glib_mainloop_new(nullptr);
  pa_context* ctx = pa_context_new(pa_glib_mainloop_get_api(loop), "bench");
  pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  while (pa_context_get_state(ctx) != PA_CONTEXT_READY &&
         PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)))
    g_main_context_iteration(nullptr, TRUE);
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
  pa_stream* s = pa_stream_new(ctx, "bench", &spec, nullptr);
  pa_buffer_attr attr{500u * 384, 100u * 384, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                      static_cast<uint32_t>(-1)};
  pa_stream_connect_playback(
      s, nullptr, &attr,
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                     PA_STREAM_INTERPOLATE_TIMING),
      nullptr, nullptr);
  while (pa_stream_get_state(s) != PA_STREAM_READY && PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
    g_main_context_iteration(nullptr, TRUE);
  std::vector<int16_t> in = s16Block();
  std::vector<float> b(960);
  for (int i = 0; i < 960; i++) b[i] = in[i] / 32768.0f;
  for (auto _ : state)
    paced([&](int) { pa_stream_write(s, b.data(), b.size() * 4, nullptr, 0, PA_SEEK_RELATIVE); });
  pa_stream_disconnect(s);
  pa_stream_unref(s);
  pa_context_disconnect(ctx);
  pa_context_unref(ctx);
  pa_glib_mainloop_free(loop);
}
BENCHMARK(BM_PaStreamWrite)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_PlayerToPulse", "BM_PaStreamWrite");

}  // namespace
