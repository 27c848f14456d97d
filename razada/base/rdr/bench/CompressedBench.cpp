// The compressed streams against one-shot zlib and zstd calls on the same
// screen-like data.
#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/ZlibInStream.h"
#include "rdr/ZlibOutStream.h"
#include "rdr/ZstdInStream.h"

namespace {

// The strip takes 1280 * 96 * 4 = 491520 bytes, far more than the streams' default buffers, so one
// pass refills them many times.
constexpr int kWidth = 1280;
constexpr int kHeight = 96;
// Shared by the packed data and both zlib compression benchmarks, so that the stream and the
// one-shot call do the same work.
constexpr int kLevel = 6;

// Pixels of a desktop strip: flat background, a gradient title bar, text-like
// glyph rows and a photo-like noisy patch.
const std::vector<uint8_t>& screen() {
  // Built on the first call and then shared. The benchmarks make that call before their timed
  // loop, so building it is not measured.
  static std::vector<uint8_t> px = [] {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight * 4);
    // A fixed seed gives the same noise in each run, which keeps speeds and sizes comparable.
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; y++) {
      for (int x = 0; x < kWidth; x++) {
        uint8_t* d = &p[(size_t(y) * kWidth + x) * 4];
        uint32_t v;
        if (y < 16) {
          // Raises three channels together: x = 100 adds 0x141414 and gives 0x344454. From x = 960
          // on the lowest channel carries into the next.
          v = 0x203040u + uint32_t(x / 5) * 0x010101u;
        } else if (x > 900 && y > 40) {
          seed = seed * 1103515245u + 12345u;
          // The lowest bits of such a generator repeat after short periods and would compress too
          // well, so they are shifted out.
          v = (seed >> 8) & 0xffffffu;
        } else {
          // At x = 0, y = 18 the three tests see 0, 2 and 0, which is ink; at x = 80 the last one
          // sees 2, a gap between words.
          bool ink = ((x / 2) % 7 < 3) && ((y / 3) % 4 != 0) && (x / 40) % 3 != 2;
          v = ink ? 0x101010u : 0xf0f0f0u;
        }
        d[0] = uint8_t(v);
        d[1] = uint8_t(v >> 8);
        d[2] = uint8_t(v >> 16);
        d[3] = 0xff;
      }
    }
    return p;
  }();
  return px;
}

const std::vector<uint8_t>& zlibPacked() {
  static std::vector<uint8_t> out = [] {
    const std::vector<uint8_t>& s = screen();
    // len goes in as the capacity and comes out as the packed size, to which the vector is then
    // cut.
    uLongf len = compressBound(s.size());
    std::vector<uint8_t> o(len);
    compress2(o.data(), &len, s.data(), s.size(), kLevel);
    o.resize(len);
    return o;
  }();
  return out;
}

const std::vector<uint8_t>& zstdPacked() {
  static std::vector<uint8_t> out = [] {
    const std::vector<uint8_t>& s = screen();
    std::vector<uint8_t> o(ZSTD_compressBound(s.size()));
    // ZSTD_compress returns the packed size, so the outer resize cuts the vector to it.
    o.resize(ZSTD_compress(o.data(), o.size(), s.data(), s.size(), 3));
    return o;
  }();
  return out;
}

// Reads n bytes where they lie in the window, as a decoder reads pixels.
uint32_t consumeInPlace(rdr::InStream& in, int32_t n) {
  uint32_t sum = 0;
  while (n > 0) {
    // Asks for all that is left, but overrun() in these streams caps a request at its buffer room,
    // so the window may hold less than n and the loop takes it chunk by chunk.
    if (in.nUnread() == 0) in.check(true, n);
    int32_t chunk = in.nUnread() < n ? in.nUnread() : n;
    const uint8_t* p = in.consume(chunk);
    // Two bytes a chunk cost next to nothing and still make the result depend on the data. A chunk
    // of one byte counts it twice.
    sum += p[0] + p[chunk - 1];
    n -= chunk;
  }
  return sum;
}

void BM_ZlibUncompress(benchmark::State& state) {
  const std::vector<uint8_t>& packed = zlibPacked();
  std::vector<uint8_t> out(screen().size());
  for (auto _ : state) {
    // Set again on each pass, because uncompress overwrites it with the size it produced.
    uLongf len = out.size();
    if (uncompress(out.data(), &len, packed.data(), packed.size()) != Z_OK)
      state.SkipWithError("zlib");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_ZlibUncompress);

void BM_ZlibInStream(benchmark::State& state) {
  const std::vector<uint8_t>& packed = zlibPacked();
  std::vector<uint8_t> out(screen().size());
  // Made outside the loop, so its allocation and inflateInit are not timed; reset() is the cost of
  // each pass.
  rdr::ZlibInStream zin;
  zin.setRewindable(false);
  for (auto _ : state) {
    rdr::MemInStream src(packed.data(), int32_t(packed.size()));
    // The src of the pass before is gone by now. reset() does not touch the underlying stream, and
    // setUnderlying() replaces the old pointer without using it.
    zin.reset();
    zin.setUnderlying(&src);
    zin.copyBytes(out.data(), int32_t(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  // Compared once, after the timing, so it checks the output of the last pass.
  if (std::memcmp(out.data(), screen().data(), out.size()) != 0) state.SkipWithError("mismatch");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_ZlibInStream);
QTM_BENCH_RATIO("BM_ZlibInStream", "BM_ZlibUncompress");

// Reads without copying into an output vector, whereas the one-shot call it is set against writes
// out the whole strip.
void BM_ZlibInStreamInPlace(benchmark::State& state) {
  const std::vector<uint8_t>& packed = zlibPacked();
  int32_t size = int32_t(screen().size());
  rdr::ZlibInStream zin;
  zin.setRewindable(false);
  for (auto _ : state) {
    rdr::MemInStream src(packed.data(), int32_t(packed.size()));
    zin.reset();
    zin.setUnderlying(&src);
    benchmark::DoNotOptimize(consumeInPlace(zin, size));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_ZlibInStreamInPlace);
QTM_BENCH_RATIO("BM_ZlibInStreamInPlace", "BM_ZlibUncompress");

void BM_ZlibCompress2(benchmark::State& state) {
  const std::vector<uint8_t>& s = screen();
  // With the worst-case bound as capacity, compress2 cannot run out of room.
  std::vector<uint8_t> out(compressBound(s.size()));
  for (auto _ : state) {
    uLongf len = out.size();
    compress2(out.data(), &len, s.data(), s.size(), kLevel);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_ZlibCompress2);

void BM_ZlibOutStream(benchmark::State& state) {
  const std::vector<uint8_t>& s = screen();
  rdr::MemOutStream wire(int32_t(compressBound(s.size())) + 64);
  rdr::ZlibOutStream zout(&wire, 0, kLevel);
  for (auto _ : state) {
    wire.clear();
    // Makes each pass an independent stream; otherwise later passes could refer back to the same
    // pixels from the pass before and shrink to little.
    zout.reset();
    zout.writeBytes(s.data(), int32_t(s.size()));
    // Without a flush the tail would stay in the buffer and in zlib, and neither time nor size
    // would cover it.
    zout.flushCompressor(false);
    benchmark::DoNotOptimize(wire.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
  state.counters["compressed"] = double(wire.length());
}
BENCHMARK(BM_ZlibOutStream);
QTM_BENCH_RATIO("BM_ZlibOutStream", "BM_ZlibCompress2");

void BM_ZstdDecompress(benchmark::State& state) {
  const std::vector<uint8_t>& packed = zstdPacked();
  std::vector<uint8_t> out(screen().size());
  for (auto _ : state) {
    size_t n = ZSTD_decompress(out.data(), out.size(), packed.data(), packed.size());
    // Errors come back as very large size_t values, so this one comparison catches both a failure
    // and a short result.
    if (n != out.size()) state.SkipWithError("zstd");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_ZstdDecompress);

void BM_ZstdInStream(benchmark::State& state) {
  const std::vector<uint8_t>& packed = zstdPacked();
  std::vector<uint8_t> out(screen().size());
  rdr::ZstdInStream zin;
  zin.setRewindable(false);
  for (auto _ : state) {
    rdr::MemInStream src(packed.data(), int32_t(packed.size()));
    // Sets up the session again, window limit included, so that cost is part of each timed pass.
    zin.reset();
    zin.setUnderlying(&src);
    zin.copyBytes(out.data(), int32_t(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  if (std::memcmp(out.data(), screen().data(), out.size()) != 0) state.SkipWithError("mismatch");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_ZstdInStream);
QTM_BENCH_RATIO("BM_ZstdInStream", "BM_ZstdDecompress");

void BM_ZstdInStreamInPlace(benchmark::State& state) {
  const std::vector<uint8_t>& packed = zstdPacked();
  int32_t size = int32_t(screen().size());
  rdr::ZstdInStream zin;
  zin.setRewindable(false);
  for (auto _ : state) {
    rdr::MemInStream src(packed.data(), int32_t(packed.size()));
    zin.reset();
    zin.setUnderlying(&src);
    // Handing the sum over keeps the compiler from dropping the reads that produce it.
    benchmark::DoNotOptimize(consumeInPlace(zin, size));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_ZstdInStreamInPlace);
QTM_BENCH_RATIO("BM_ZstdInStreamInPlace", "BM_ZstdDecompress");

}  // namespace
