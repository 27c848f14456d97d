/*
 * Times plat::isValidUtf8 and plat::needsLogEscape against memcpy and memchr on buffers of the
 * same nominal size. The inputs are made before the timed loops, and the ratio lines set each
 * check beside the library call it is compared with. Byte counts use the real length of the input,
 * which can be a little below the size asked for.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "BenchRatio.h"
#include "plat/Utf8.h"

namespace {

// Mostly-ASCII text with an accented letter every ~100 bytes, like log and clipboard text.
std::string sampleText(size_t n) {
  std::string s;
  const char* words = "The quick brown fox jumps over the lazy dog; ";
  // The sentence is 45 bytes and the accented word 6. Lengths run 45, 90, 135; there 135 % 100 =
  // 35 is under 45, so the word is added and the length becomes 141.
  while (s.size() < n) {
    s += words;
    if (s.size() % 100 < 45) s += "caf\xC3\xA9 ";
  }
  // The cut can fall between the two bytes of the accented letter. Dropping trailing bytes with
  // the high bit set keeps the text valid and costs at most two bytes.
  s.resize(n);
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0x80)) s.pop_back();
  return s;
}

void BM_Memcpy(benchmark::State& state) {
  std::string src = sampleText(static_cast<size_t>(state.range(0)));
  std::string dst(src.size(), 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    // Makes the compiler treat the copied bytes as read, so the memcpy is not dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_Memchr(benchmark::State& state) {
  std::string src = sampleText(static_cast<size_t>(state.range(0)));
  // The text has no newline, so memchr passes over all of it.
  for (auto _ : state) benchmark::DoNotOptimize(std::memchr(src.data(), '\n', src.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_IsValidUtf8(benchmark::State& state) {
  std::string src = sampleText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(plat::isValidUtf8(src.data(), src.data() + src.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_IsValidUtf8Ascii(benchmark::State& state) {
  std::string src(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(plat::isValidUtf8(src.data(), src.data() + src.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_LogEscapeScan(benchmark::State& state) {
  std::string src(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(plat::needsLogEscape(src.data(), src.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

BENCHMARK(BM_Memcpy)->Arg(4096)->Arg(65536);
BENCHMARK(BM_Memchr)->Arg(4096);
BENCHMARK(BM_IsValidUtf8)->Arg(4096)->Arg(65536);
BENCHMARK(BM_IsValidUtf8Ascii)->Arg(65536);
BENCHMARK(BM_LogEscapeScan)->Arg(4096);

QTM_BENCH_RATIO("BM_IsValidUtf8/4096", "BM_Memcpy/4096");
QTM_BENCH_RATIO("BM_IsValidUtf8/65536", "BM_Memcpy/65536");
QTM_BENCH_RATIO("BM_IsValidUtf8Ascii/65536", "BM_Memcpy/65536");
QTM_BENCH_RATIO("BM_LogEscapeScan/4096", "BM_Memchr/4096");

}  // namespace
