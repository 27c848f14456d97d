// Base64 both ways on a 64 KiB message (every interface channel message is
// carried so) against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "ApartBuffer.h"
#include "BenchRatio.h"
#include "plat/Base64.h"
#include "plat/MBuf.h"

namespace {

constexpr size_t kBytes = 65536;

const std::vector<uint8_t>& message() {
  static std::vector<uint8_t> m = [] {
    std::vector<uint8_t> v(kBytes);
    uint32_t seed = 11;
    for (uint8_t& b : v) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    return v;
  }();
  return m;
}

void BM_Base64Memcpy(benchmark::State& state) {
  qtmbench::ApartBuffer out(kBytes, message().data());
  for (auto _ : state) {
    std::memcpy(out.data(), message().data(), kBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Base64Memcpy);

void BM_Base64Encode(benchmark::State& state) {
  for (auto _ : state) {
    plat::String s = plat::base64Encode(kBytes, message().data());
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Base64Encode);
QTM_BENCH_RATIO("BM_Base64Encode", "BM_Base64Memcpy");

void BM_Base64Decode(benchmark::State& state) {
  static const std::string text = plat::base64Encode(kBytes, message().data()).c_str();
  for (auto _ : state) {
    plat::MBuf out;
    bool ok = plat::base64Decode(text.data(), text.size(), out);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Base64Decode);
QTM_BENCH_RATIO("BM_Base64Decode", "BM_Base64Memcpy");

}  // namespace
