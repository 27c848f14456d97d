// JPEG rectangle decoding against libjpeg-turbo's own one-call decoder
// (tjDecompress2) on the same images, into the same pixel layout.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BenchRatio.h"
#include "rdr/MemInStream.h"
#include "rfb/DecoderCallback.h"
#include "rfb/JpegDecoder.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
const rfb::Rect kRect(0, 0, kWidth, kHeight);
// Little-endian rgb888 in 32 bits: blue, green, red, pad in memory.
const rfb::PixelFormat kPf(32, 24, false, true, 255, 255, 255, 16, 8, 0);

// A photograph stand-in: smooth shading with some grain and a few edges.
std::vector<uint8_t> picture() {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  // A fixed seed gives the same picture on each run, so timings of different runs refer to the
  // same image data.
  uint32_t seed = 12345;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      seed = seed * 1103515245u + 12345u;
      int grain = int((seed >> 16) % 9) - 4;
      int edge = ((x / 97) + (y / 61)) % 3 == 0 ? 60 : 0;
      uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
      p[0] = uint8_t(std::min(255, std::max(0, x * 200 / kWidth + edge + grain)));
      p[1] = uint8_t(std::min(255, std::max(0, y * 220 / kHeight + grain)));
      // Blue needs no grain to stay varied and never reaches the bounds: it runs from 240 in a
      // bright cell at the origin down to 61 in a plain one at the far corner.
      p[2] = uint8_t(std::min(255, std::max(0, 180 - (x + y) * 120 / (kWidth + kHeight) + edge)));
    }
  return rgb;
}

const std::vector<uint8_t>& image(int quality) {
  // One slot per quality from 0 to 100, with empty meaning not encoded yet. The index is not
  // checked, so the benchmark arguments must stay in that range.
  static std::vector<uint8_t> images[101];
  std::vector<uint8_t>& out = images[quality];
  if (out.empty()) {
    static const std::vector<uint8_t> rgb = picture();
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // With buf null the library allocates the output itself, so it must go back through tjFree
    // after the copy. The pitch of 0 stands for tightly packed rows of width x 3 bytes.
    tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &buf, &size, TJSAMP_420, quality,
                TJFLAG_FASTDCT);
    out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
  }
  return out;
}

void BM_JpegDecode(benchmark::State& state) {
  const std::vector<uint8_t>& data = image(int(state.range(0)));
  rfb::ManagedPixelBuffer pb(kPf, kRect);
  rfb::RenderingHandler handler(&pb);
  rfb::DecoderCallback cb;
  rfb::JpegDecoder dec(&cb);
  for (auto _ : state) {
    // A new input stream each time starts again at the first byte of the image.
    rdr::MemInStream in(data.data(), int32_t(data.size()));
    dec.readRect(kRect, in, handler, kPf);
  }
  // Counts decoded pixels, not JPEG bytes, so the rates at both qualities share one scale.
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_TjDecompress(benchmark::State& state) {
  const std::vector<uint8_t>& data = image(int(state.range(0)));
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    // Here a pitch of 0 means width x 4 bytes, which matches the size of out.
    tjDecompress2(tj, data.data(), data.size(), out.data(), kWidth, 0, kHeight, TJPF_BGRX,
                  TJFLAG_FASTDCT);
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

// The library appends the argument to the name, and the ratios below refer to those full names.
// Changing an argument means changing them too.
BENCHMARK(BM_JpegDecode)->Arg(50)->Arg(95);
BENCHMARK(BM_TjDecompress)->Arg(50)->Arg(95);
QTM_BENCH_RATIO("BM_JpegDecode/50", "BM_TjDecompress/50");
QTM_BENCH_RATIO("BM_JpegDecode/95", "BM_TjDecompress/95");

}  // namespace
