// The audio path's hot loops against memcpy of the same bytes, and speexdsp
// through the converter against speexdsp called directly on the same blocks.
#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ApartBuffer.h"
#include "BenchRatio.h"
#include "aud/AudioConverter.h"
#include "aud/AudioSamples.h"

namespace {

// With two channels this is 9,600 samples: 19,200 bytes in 16 bits, 38,400 as float.
constexpr int kFrames = 4800;  // 100 ms of 48 kHz stereo

aud::AudioFormat fmt(uint32_t rate, int channels, uint32_t depth, uint32_t coding) {
  aud::AudioFormat f;
  f.sampleRate = rate;
  f.setChannels(channels);
  f.depth = depth;
  f.coding = coding;
  return f;
}

const aud::AudioFormat kS16 = fmt(48000, 2, 16, aud::AudioFormat::kLittleEndianInt);
const aud::AudioFormat kFloat = fmt(48000, 2, 32, aud::AudioFormat::kFloat);

// A linear congruential generator with a fixed seed, so that each run measures the same samples.
// The unsigned arithmetic wraps modulo 2^32 by definition.
template <typename T>
std::vector<T> noise(size_t n, double scale) {
  std::vector<T> v(n);
  uint32_t seed = 5;
  for (T& x : v) {
    seed = seed * 1103515245u + 12345u;
    // The shift leaves 24 bits, so the quotient lies in [0, 1) and the result in [-scale/2,
    // scale/2). A scale of 60000 stays within ±30000 and fits int16_t; 1.8 stays within ±0.9.
    x = static_cast<T>(((seed >> 8) / double(1 << 24) - 0.5) * scale);
  }
  return v;
}

// Built on first use and then shared, so the benchmarks that call it read one and the same block.
const std::vector<int16_t>& s16Block() {
  static std::vector<int16_t> b = noise<int16_t>(kFrames * 2, 60000);
  return b;
}

const std::vector<float>& floatBlock() {
  static std::vector<float> b = noise<float>(kFrames * 2, 1.8);
  return b;
}

// The baseline for the ratios: a plain copy of as many bytes as the measured loop is credited
// with.
void memcpyBench(benchmark::State& state, const void* src, size_t bytes) {
  qtmbench::ApartBuffer out(bytes, src);
  for (auto _ : state) {
    std::memcpy(out.data(), src, bytes);
    // Nothing reads the copy, so without these two calls the compiler could drop it from the loop.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_AudioMemcpyS16(benchmark::State& state) {
  // 2 channels of 2 bytes make 4 bytes a frame.
  memcpyBench(state, s16Block().data(), kFrames * 4);
}
BENCHMARK(BM_AudioMemcpyS16);

void BM_AudioMemcpyFloat(benchmark::State& state) {
  // 2 channels of 4 bytes make 8 bytes a frame.
  memcpyBench(state, floatBlock().data(), kFrames * 8);
}
BENCHMARK(BM_AudioMemcpyFloat);

void BM_AudioS16ToFloat(benchmark::State& state) {
  std::vector<float> out(kFrames * 2);
  for (auto _ : state) {
    // The count is in samples, not frames, hence the factor 2.
    aud::AudioConverter::convertSamples(aud::SampleType::kS16LE, aud::SampleType::kFloat,
                                        s16Block().data(), out.data(), kFrames * 2);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counted on the float side, 8 bytes a frame, to match the float memcpy it is compared with.
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 8);
}
BENCHMARK(BM_AudioS16ToFloat);
QTM_BENCH_RATIO("BM_AudioS16ToFloat", "BM_AudioMemcpyFloat");

void BM_AudioFloatToS16(benchmark::State& state) {
  std::vector<int16_t> out(kFrames * 2);
  for (auto _ : state) {
    aud::AudioConverter::convertSamples(aud::SampleType::kFloat, aud::SampleType::kS16LE,
                                        floatBlock().data(), out.data(), kFrames * 2);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // The float side is the input here, so again 8 bytes a frame.
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 8);
}
BENCHMARK(BM_AudioFloatToS16);
QTM_BENCH_RATIO("BM_AudioFloatToS16", "BM_AudioMemcpyFloat");

// The routines work in place: each pass starts from a fresh copy, and the
// copy is part of the baseline's work too (memcpy of the same bytes).
template <typename T>
void fadeBench(benchmark::State& state, const aud::AudioFormat& f, const std::vector<T>& src,
               bool cross) {
  size_t bytes = src.size() * sizeof(T);
  std::vector<T> work(src);
  for (auto _ : state) {
    if (cross)
      aud::crossFade(f, work.data(), src.data(), kFrames);
    else
      aud::fadeIn(f, work.data(), kFrames);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The ramps the rules ask for alone, as a bare loop of their divisions
// eight (single precision) or four (double) at a time: k / n for every
// sample of the block, each correctly rounded. A fade must make them, and
// memcpy of the samples moves 16 bytes in a fraction of one division.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void rampFloat(float* out, int n) {
  // Numerators start at 0 to 7 and grow by 8 per block; whole numbers this small are exact in a
  // float, so the additions bring no error. A tail shorter than 8 is not written, and 9,600
  // samples leave none: they are 1,200 full blocks.
  const __m256 div = _mm256_set1_ps(static_cast<float>(n)), step = _mm256_set1_ps(8);
  __m256 k = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  for (int i = 0; i + 8 <= n; i += 8, k = _mm256_add_ps(k, step))
    _mm256_storeu_ps(out + i, _mm256_div_ps(k, div));
}

// Half as many lanes as rampFloat, so the same 9,600 samples take 2,400 blocks and twice the
// divisions instructions. A tail shorter than 4 is not written.
__attribute__((target("avx2"))) void rampDouble(double* out, int n) {
  const __m256d div = _mm256_set1_pd(n), step = _mm256_set1_pd(4);
  __m256d k = _mm256_setr_pd(0, 1, 2, 3);
  for (int i = 0; i + 4 <= n; i += 4, k = _mm256_add_pd(k, step))
    _mm256_storeu_pd(out + i, _mm256_div_pd(k, div));
}

template <typename T>
void rampBench(benchmark::State& state, void (*ramp)(T*, int)) {
  // The ramps are compiled for AVX2 whatever the build's own target, and would hit an illegal
  // instruction on a CPU without it. The test therefore comes before the first call, and the
  // return keeps the timing loop from starting.
  if (!__builtin_cpu_supports("avx2")) {
    state.SkipWithError(qtmbench::unavailable("no AVX2").c_str());
    return;
  }
  std::vector<T> out(kFrames * 2);
  for (auto _ : state) {
    ramp(out.data(), kFrames * 2);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_AudioRampDivisionsFloat(benchmark::State& state) { rampBench<float>(state, rampFloat); }
BENCHMARK(BM_AudioRampDivisionsFloat);

void BM_AudioRampDivisionsDouble(benchmark::State& state) { rampBench<double>(state, rampDouble); }
BENCHMARK(BM_AudioRampDivisionsDouble);

// Compared per block, the same 9,600 samples.
QTM_BENCH_RATIO("BM_AudioFadeInS16", "BM_AudioRampDivisionsFloat");
QTM_BENCH_RATIO("BM_AudioCrossFadeS16", "BM_AudioRampDivisionsDouble");
QTM_BENCH_RATIO("BM_AudioCrossFadeFloat", "BM_AudioRampDivisionsDouble");
#endif

void BM_AudioFadeInS16(benchmark::State& state) { fadeBench(state, kS16, s16Block(), false); }
BENCHMARK(BM_AudioFadeInS16);
QTM_BENCH_RATIO("BM_AudioFadeInS16", "BM_AudioMemcpyS16");

void BM_AudioFadeInFloat(benchmark::State& state) { fadeBench(state, kFloat, floatBlock(), false); }
BENCHMARK(BM_AudioFadeInFloat);
QTM_BENCH_RATIO("BM_AudioFadeInFloat", "BM_AudioMemcpyFloat");

void BM_AudioCrossFadeS16(benchmark::State& state) { fadeBench(state, kS16, s16Block(), true); }
BENCHMARK(BM_AudioCrossFadeS16);
QTM_BENCH_RATIO("BM_AudioCrossFadeS16", "BM_AudioMemcpyS16");

void BM_AudioCrossFadeFloat(benchmark::State& state) {
  fadeBench(state, kFloat, floatBlock(), true);
}
BENCHMARK(BM_AudioCrossFadeFloat);
QTM_BENCH_RATIO("BM_AudioCrossFadeFloat", "BM_AudioMemcpyFloat");

// 5.1 float to stereo float at one rate: the matrix remix alone.
const std::vector<float>& sixBlock() {
  // 28,800 floats in [-0.5, 0.5), six to a frame.
  static std::vector<float> b = noise<float>(kFrames * 6, 1.0);
  return b;
}

void BM_AudioMemcpySix(benchmark::State& state) {
  // 6 channels of 4 bytes make 24 bytes a frame, 115,200 a pass.
  memcpyBench(state, sixBlock().data(), kFrames * 24);
}
BENCHMARK(BM_AudioMemcpySix);

void BM_AudioRemix6To2(benchmark::State& state) {
  // Built outside the loop, so that its setup is not timed.
  aud::AudioConverter c(fmt(48000, 6, 32, aud::AudioFormat::kFloat), kFloat, 3);
  for (auto _ : state) {
    int n = 0;
    benchmark::DoNotOptimize(c.convert(sixBlock().data(), kFrames, &n));
    benchmark::ClobberMemory();
  }
  // Counted on the six-channel input, to match BM_AudioMemcpySix; the stereo output is a third of
  // that.
  state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * 24);
}
BENCHMARK(BM_AudioRemix6To2);
QTM_BENCH_RATIO("BM_AudioRemix6To2", "BM_AudioMemcpySix");

// 44.1 to 48 kHz stereo float in 10 ms blocks, quality 3.
constexpr int kBlock = 441;
// One second of sound: 100 blocks of 441 frames, 88,200 floats. i / 2 is a whole-number division,
// so both channels of a frame get the same value, and 0.07 radians a frame is a tone of about 491
// Hz.
const std::vector<float>& sine44() {
  static std::vector<float> b = [] {
    std::vector<float> v(kBlock * 100 * 2);
    for (size_t i = 0; i < v.size(); i++) v[i] = 0.5f * std::sin(0.07 * double(i / 2));
    return v;
  }();
  return b;
}

void BM_SpeexDirect(benchmark::State& state) {
  int err = 0;
  // One resampler state serves all blocks and passes, so its filter history runs on and its setup
  // stays outside the timing.
  SpeexResamplerState* st = speex_resampler_init(2, 44100, 48000, 3, &err);
  // Multiplied before dividing: 441 * 48000 / 44100 is exactly 480 frames, and 128 spare ones make
  // 608, or 1,216 floats.
  std::vector<float> out((kBlock * 48000 / 44100 + 128) * 2);
  for (auto _ : state) {
    for (size_t at = 0; at < sine44().size(); at += kBlock * 2) {
      // Both lengths are frames per channel and are overwritten by the call with what it consumed
      // and produced, so they must be set afresh for each block.
      spx_uint32_t inLen = kBlock, outLen = static_cast<spx_uint32_t>(out.size() / 2);
      speex_resampler_process_interleaved_float(st, sine44().data() + at, &inLen, out.data(),
                                                &outLen);
      benchmark::DoNotOptimize(out.data());
    }
  }
  speex_resampler_destroy(st);
  // Input bytes, 352,800 a pass, counted the same way in BM_SpeexConverter.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sine44().size() * 4));
}
BENCHMARK(BM_SpeexDirect);

void BM_SpeexConverter(benchmark::State& state) {
  // Same rates, channels, quality and block size as BM_SpeexDirect, so the difference between the
  // two is the converter's own cost.
  aud::AudioConverter c(fmt(44100, 2, 32, aud::AudioFormat::kFloat), kFloat, 3);
  for (auto _ : state) {
    for (size_t at = 0; at < sine44().size(); at += kBlock * 2) {
      int n = 0;
      benchmark::DoNotOptimize(c.convert(sine44().data() + at, kBlock, &n));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sine44().size() * 4));
}
BENCHMARK(BM_SpeexConverter);
QTM_BENCH_RATIO("BM_SpeexConverter", "BM_SpeexDirect");

}  // namespace
