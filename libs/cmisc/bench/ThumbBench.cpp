// Thumbnail encoding against libjpeg-turbo compressing the same pixels at
// the same quality in one call.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "cmisc/Thumb.h"
#include "plat/Exception.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

// The largest side Thumb::encode accepts.
constexpr int kSide = 1023;

// A desktop: a backdrop gradient, two windows with title bars and lines of
// text-like strokes, and a photograph-like patch in one of them.
uint32_t pixelAt(int x, int y) {
  static uint32_t seed = 12345;
  const bool win1 = x >= 40 && x < 620 && y >= 60 && y < 700;
  const bool win2 = x >= 500 && x < 980 && y >= 300 && y < 950;
  // Tested before win1, so this window lies on top where the two overlap (x 500 to 619, y 300 to
  // 699).
  if (win2) {
    if (y < 324) return 0xff2b3a55u;
    if (x >= 540 && x < 940 && y >= 360 && y < 620) {
      seed = seed * 1103515245u + 12345u;
      uint32_t g = (seed >> 16) & 15;
      // The noise g is 0 to 15 and each ramp ends at 199, so red and green reach at most 214 and
      // blue 135: no channel spills into its neighbour.
      uint32_t r = uint32_t(x - 540) * 200 / 400 + g, gg = uint32_t(y - 360) * 200 / 260 + g;
      return 0xff000000u | (r << 16) | (gg << 8) | (120 + g);
    }
    // Strokes are 8 pixels wide in a period of 18, on 11 of 18 rows, and each fourth block of 60
    // pixels stays blank like a gap between words.
    bool ink = ((x / 2) % 9 < 4) && (y % 18 < 11) && (x / 60) % 4 != 3;
    return ink ? 0xff202020u : 0xffffffffu;
  }
  if (win1) {
    if (y < 84) return 0xff3c5a8au;
    bool ink = ((x / 2) % 7 < 3) && (y % 16 < 10) && (x / 45) % 3 != 2;
    return ink ? 0xff101010u : 0xfff4f4f4u;
  }
  return 0xff000000u | (uint32_t(y * 80 / kSide) << 8) | uint32_t(90 + x * 100 / kSide);
}

std::unique_ptr<rfb::ManagedPixelBuffer> screen() {
  auto pb = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::argb8888(),
                                                      rfb::Rect(0, 0, kSide, kSide));
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) pb->setPixel(plat::Point(x, y), pixelAt(x, y));
  return pb;
}

void BM_ThumbEncode(benchmark::State& state) {
  // Built before the timed loop, so drawing the desktop does not count.
  auto pb = screen();
  int64_t size = 0;
  for (auto _ : state) {
    try {
      plat::MBuf bytes = cmisc::Thumb::encode(*pb);
      size = bytes.size();
    } catch (const plat::Exception&) {
      size = -1;  // over the stored limit: the work was still done
    }
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = double(size);
  // Raw input rather than output: 1023 * 1023 * 4 = 4186116 bytes per iteration. Widening the
  // count first keeps the product in 64 bits.
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_ThumbEncode)->Unit(benchmark::kMillisecond);

void BM_TjCompress(benchmark::State& state) {
  auto pb = screen();
  int32_t stride = 0;
  const uint8_t* pixels = pb->getPixelsR(pb->getRect(), &stride);
  tjhandle tj = tjInitCompress();
  unsigned long size = 0;
  for (auto _ : state) {
    // A null buffer makes the library allocate the output, so each round has to free it, and both
    // steps fall inside the timing.
    unsigned char* buf = nullptr;
    size = 0;
    // The stride is counted in pixels and the library wants bytes, hence the 4. On a little-endian
    // machine 0xAARRGGBB lies in memory as B, G, R, A, which BGRX reads while ignoring the alpha.
    tjCompress2(tj, pixels, kSide, stride * 4, kSide, TJPF_BGRX, &buf, &size, TJSAMP_420,
                cmisc::Thumb::kJpegQuality, TJFLAG_FASTDCT);
    tjFree(buf);
  }
  tjDestroy(tj);
  state.counters["bytes"] = double(size);
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_TjCompress)->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_ThumbEncode", "BM_TjCompress");

}  // namespace
