// Bulk reads through the stream windows against plain memcpy, and typed
// reads against a hand-written big-endian loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "rdr/FramedInStream.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/TruncatingInStream.h"

namespace {

constexpr int32_t kTotal = 1 << 20;
constexpr int32_t kPiece = 64 * 1024;

const std::vector<uint8_t>& source() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kTotal);
    for (int32_t i = 0; i < kTotal; i++) d[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    return d;
  }();
  return data;
}

// Where each benchmark copies to: one buffer, placed half a page away from
// the source modulo 4 KiB. A fresh vector lands anywhere, and one within a
// few bytes of the source's page offset makes every load wait on a store
// (4 KiB aliasing): the same copy then runs ten times slower in one
// repetition than in the next.
uint8_t* target(const uint8_t* from) {
  static std::vector<uint8_t> buf(kPiece + 8192);
  uintptr_t base = reinterpret_cast<uintptr_t>(buf.data());
  uintptr_t want = (reinterpret_cast<uintptr_t>(from) + 2048) & 4095;
  return buf.data() + ((want - base) & 4095);
}

// A source that shows its memory 16 KB at a time, as a buffered socket does.
class WindowedInStream : public rdr::InStream {
 public:
  WindowedInStream(const uint8_t* data, int32_t len) : data_(data), len_(len) {
    ptr_ = end_ = checkpointPtr_ = data;
    setRewindable(false);
  }
  int32_t pos() const override { return static_cast<int32_t>(ptr_ - data_); }

 protected:
  bool overrun(int32_t) override {
    if (end_ == data_ + len_) throw rdr::EndOfStream();
    int32_t left = static_cast<int32_t>(data_ + len_ - end_);
    end_ += left < 16384 ? left : 16384;
    return true;
  }

 private:
  const uint8_t* data_;
  int32_t len_;
};

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& src = source();
  uint8_t* dst = target(src.data());
  for (auto _ : state) {
    for (int32_t off = 0; off < kTotal; off += kPiece) {
      std::memcpy(dst, src.data() + off, kPiece);
      benchmark::DoNotOptimize(dst);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_Memcpy);

void BM_MemInStreamCopyBytes(benchmark::State& state) {
  const std::vector<uint8_t>& src = source();
  uint8_t* dst = target(src.data());
  for (auto _ : state) {
    rdr::MemInStream in(src.data(), kTotal);
    for (int32_t off = 0; off < kTotal; off += kPiece) {
      in.copyBytes(dst, kPiece);
      benchmark::DoNotOptimize(dst);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_MemInStreamCopyBytes);
QTM_BENCH_RATIO("BM_MemInStreamCopyBytes", "BM_Memcpy");

void BM_WindowedCopyBytes(benchmark::State& state) {
  const std::vector<uint8_t>& src = source();
  uint8_t* dst = target(src.data());
  for (auto _ : state) {
    WindowedInStream in(src.data(), kTotal);
    for (int32_t off = 0; off < kTotal; off += kPiece) {
      in.copyBytes(dst, kPiece);
      benchmark::DoNotOptimize(dst);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_WindowedCopyBytes);
QTM_BENCH_RATIO("BM_WindowedCopyBytes", "BM_Memcpy");

void BM_RawU32Loop(benchmark::State& state) {
  const std::vector<uint8_t>& src = source();
  for (auto _ : state) {
    uint32_t sum = 0;
    const uint8_t* p = src.data();
    for (int32_t i = 0; i < kTotal; i += 4, p += 4)
      sum += (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_RawU32Loop);

void BM_WindowedReadU32(benchmark::State& state) {
  const std::vector<uint8_t>& src = source();
  for (auto _ : state) {
    WindowedInStream in(src.data(), kTotal);
    uint32_t sum = 0;
    for (int32_t i = 0; i < kTotal; i += 4) sum += in.readU32();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_WindowedReadU32);
QTM_BENCH_RATIO("BM_WindowedReadU32", "BM_RawU32Loop");

// Frame format 4: 1 MiB in one message of 32766-byte frames, read out in
// 64 KiB pieces that span frames, against memcpy of the payload.
const std::vector<uint8_t>& framedMessage() {
  static std::vector<uint8_t> wire = [] {
    rdr::MemOutStream out(kTotal + kTotal / 16);
    rdr::OutStreamV4 framed(&out);
    framed.startMsg();
    framed.writeBytes(source().data(), kTotal);
    framed.endMsg(false);
    return std::vector<uint8_t>(out.data(), out.data() + out.length());
  }();
  return wire;
}

void BM_FramedCopyBytes(benchmark::State& state) {
  const std::vector<uint8_t>& wire = framedMessage();
  uint8_t* dst = target(wire.data());
  for (auto _ : state) {
    WindowedInStream in(wire.data(), int32_t(wire.size()));
    rdr::InStreamV4 framed(&in);
    framed.startMsg(true);
    for (int32_t off = 0; off < kTotal; off += kPiece) {
      framed.copyBytes(dst, kPiece);
      benchmark::DoNotOptimize(dst);
      benchmark::ClobberMemory();
    }
    framed.endMsg();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_FramedCopyBytes);
QTM_BENCH_RATIO("BM_FramedCopyBytes", "BM_Memcpy");

// Writing: 1 MiB into one framed message in 64 KiB pieces, against memcpy.
void BM_FramedWriteBytes(benchmark::State& state) {
  const std::vector<uint8_t>& src = source();
  rdr::MemOutStream out(kTotal + kTotal / 16);
  for (auto _ : state) {
    out.clear();
    rdr::OutStreamV4 framed(&out);
    framed.startMsg();
    for (int32_t off = 0; off < kTotal; off += kPiece) framed.writeBytes(src.data() + off, kPiece);
    framed.endMsg(false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_FramedWriteBytes);
QTM_BENCH_RATIO("BM_FramedWriteBytes", "BM_Memcpy");

// A length-limited view over the windowed source, as under protocol 3's
// compressed rectangles.
void BM_TruncatingCopyBytes(benchmark::State& state) {
  const std::vector<uint8_t>& src = source();
  uint8_t* dst = target(src.data());
  for (auto _ : state) {
    WindowedInStream in(src.data(), kTotal);
    rdr::TruncatingInStream t;
    t.arm(&in, uint32_t(kTotal));
    for (int32_t off = 0; off < kTotal; off += kPiece) {
      t.copyBytes(dst, kPiece);
      benchmark::DoNotOptimize(dst);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_TruncatingCopyBytes);
QTM_BENCH_RATIO("BM_TruncatingCopyBytes", "BM_Memcpy");

}  // namespace
