// A picture into the cairo surface format: the conversion behind every
// pixel-buffer image, against memcpy of the same bytes and against pixman
// converting the same memory.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <memory>

#include "BenchRatio.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "ui/gtk/ImageRepPixelBuffer.h"

namespace {

using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

constexpr int kWidth = 1920, kHeight = 1080;

// RGBA bytes (premultiplied, as every pixel buffer holds them) with varied
// alpha and colour.
ManagedPixelBuffer& rgba() {
  static std::unique_ptr<ManagedPixelBuffer> pb = [] {
    auto p =
        std::make_unique<ManagedPixelBuffer>(PixelFormat::byteRGBA(), Rect(0, 0, kWidth, kHeight));
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        const int a = (x + 3 * y) % 256;
        p->setPixel({x, y},
                    p->getPf().pixelFromRGBA(
                        {(x % 256) * a / 255, (y % 256) * a / 255, 90 * a / 255, a}, nullptr));
      }
    return p;
  }();
  return *pb;
}

uint8_t* bits(rfb::FullFramePixelBuffer& pb) { return pb.getPixelsRW(pb.getRect(), nullptr); }

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_MemcpyRgbaFrame(benchmark::State& state) {
  ManagedPixelBuffer& src = rgba();
  ui::ImageRepPixelBuffer dst(src.getRect());
  for (auto _ : state) {
    std::memcpy(bits(dst), bits(src), size_t(kWidth) * kHeight * 4);
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_MemcpyRgbaFrame)->Unit(benchmark::kMicrosecond);

void BM_PixmanRgbaToArgb32(benchmark::State& state) {
  ManagedPixelBuffer& src = rgba();
  ui::ImageRepPixelBuffer dst(src.getRect());
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8b8g8r8, kWidth, kHeight,
                                               reinterpret_cast<uint32_t*>(bits(src)), kWidth * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight,
                                               reinterpret_cast<uint32_t*>(bits(dst)), kWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  setBytes(state);
}
BENCHMARK(BM_PixmanRgbaToArgb32)->Unit(benchmark::kMicrosecond);

void BM_RgbaIntoSurface(benchmark::State& state) {
  ManagedPixelBuffer& src = rgba();
  ui::ImageRepPixelBuffer dst(src.getRect());
  for (auto _ : state) {
    src.copyRectTo({0, 0}, dst, dst.getRect(), rfb::pixelOpCopy);
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_RgbaIntoSurface)->Unit(benchmark::kMicrosecond);
QTM_BENCH_RATIO("BM_RgbaIntoSurface", "BM_PixmanRgbaToArgb32");
QTM_BENCH_RATIO("BM_RgbaIntoSurface", "BM_MemcpyRgbaFrame");

// The whole image of a picture: a fresh surface, the conversion, the image.
void BM_MakeImage(benchmark::State& state) {
  ManagedPixelBuffer& src = rgba();
  for (auto _ : state) {
    ui::SurfaceImage image = ui::ImageRepPixelBuffer::makeImage(src);
    benchmark::DoNotOptimize(image.surface());
  }
  setBytes(state);
}
BENCHMARK(BM_MakeImage)->Unit(benchmark::kMicrosecond);
QTM_BENCH_RATIO("BM_MakeImage", "BM_PixmanRgbaToArgb32");

}  // namespace
