// Encoding and decoding of large channel values against plain memcpy of the
// same number of bytes: block lists should run near memcpy, maps pay per entry.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "zitherWrapper/StandardCodecSerializer.h"

namespace {

using ztw::DataTypesVariant;
using ztw::StandardCodecSerializer;

constexpr size_t kBytes = 4 << 20;
constexpr int kMapEntries = 20000;

std::vector<uint8_t> encode(const DataTypesVariant& v) {
  rdr::MemOutStream out;
  StandardCodecSerializer::GetInstance().WriteValue(v, out);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

const DataTypesVariant& byteList() {
  static DataTypesVariant v = [] {
    DataTypesVariant::ByteList b(kBytes);
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(i * 31);
    return DataTypesVariant(std::move(b));
  }();
  return v;
}

const DataTypesVariant& int64List() {
  static DataTypesVariant v = [] {
    DataTypesVariant::Int64List l(kBytes / 8);
    for (size_t i = 0; i < l.size(); i++) l[i] = static_cast<int64_t>(i * 0x9e3779b97f4a7c15ull);
    return DataTypesVariant(std::move(l));
  }();
  return v;
}

const DataTypesVariant& map() {
  static DataTypesVariant v = [] {
    DataTypesVariant::Map m;
    char key[32];
    for (int i = 0; i < kMapEntries; i++) {
      std::snprintf(key, sizeof key, "entry-%08d", i);
      m.emplace(DataTypesVariant(key), DataTypesVariant(int32_t(i)));
    }
    return DataTypesVariant(std::move(m));
  }();
  return v;
}

void memcpyOf(benchmark::State& state, size_t n) {
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void encodeOf(benchmark::State& state, const DataTypesVariant& v) {
  size_t n = encode(v).size();
  for (auto _ : state) {
    rdr::MemOutStream out;
    StandardCodecSerializer::GetInstance().WriteValue(v, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void decodeOf(benchmark::State& state, const DataTypesVariant& v) {
  std::vector<uint8_t> bytes = encode(v);
  for (auto _ : state) {
    rdr::MemInStream in(bytes.data(), static_cast<int32_t>(bytes.size()));
    DataTypesVariant back = StandardCodecSerializer::GetInstance().ReadValue(in);
    benchmark::DoNotOptimize(&back);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_Memcpy(benchmark::State& state) { memcpyOf(state, kBytes); }
void BM_EncodeByteList(benchmark::State& state) { encodeOf(state, byteList()); }
void BM_DecodeByteList(benchmark::State& state) { decodeOf(state, byteList()); }
void BM_EncodeInt64List(benchmark::State& state) { encodeOf(state, int64List()); }
void BM_DecodeInt64List(benchmark::State& state) { decodeOf(state, int64List()); }
void BM_MemcpyMapSize(benchmark::State& state) { memcpyOf(state, encode(map()).size()); }
void BM_EncodeMap(benchmark::State& state) { encodeOf(state, map()); }
void BM_DecodeMap(benchmark::State& state) { decodeOf(state, map()); }

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_EncodeByteList);
BENCHMARK(BM_DecodeByteList);
BENCHMARK(BM_EncodeInt64List);
BENCHMARK(BM_DecodeInt64List);
BENCHMARK(BM_MemcpyMapSize);
BENCHMARK(BM_EncodeMap);
BENCHMARK(BM_DecodeMap);

QTM_BENCH_RATIO("BM_EncodeByteList", "BM_Memcpy");
QTM_BENCH_RATIO("BM_DecodeByteList", "BM_Memcpy");
QTM_BENCH_RATIO("BM_EncodeInt64List", "BM_Memcpy");
QTM_BENCH_RATIO("BM_DecodeInt64List", "BM_Memcpy");
QTM_BENCH_RATIO("BM_EncodeMap", "BM_MemcpyMapSize");
QTM_BENCH_RATIO("BM_DecodeMap", "BM_MemcpyMapSize");
// Decoding a map (and freeing what it made) against encoding it: aim 0.5.
QTM_BENCH_RATIO("BM_DecodeMap", "BM_EncodeMap");

}  // namespace
