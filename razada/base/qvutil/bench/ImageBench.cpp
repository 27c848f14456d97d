// PNG saving against libpng alone writing the same rows, and the scaled
// view's refresh against the bare scaler it wraps.
#include <benchmark/benchmark.h>
#include <png.h>

#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "qvutil/PngFile.h"
#include "qvutil/ScaledPixelBuffer.h"
#include "qvutil/Scaler.h"
#include "rdr/MemOutStream.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/Region.h"

namespace {

using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

// A screen shot: title bar, text-like rows, a shaded panel.
constexpr int kW = 1280, kH = 720;

const ManagedPixelBuffer& screen() {
  static std::unique_ptr<ManagedPixelBuffer> pb = [] {
    auto p = std::make_unique<ManagedPixelBuffer>(PixelFormat::byteBGRX(), Rect(0, 0, kW, kH));
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++) {
        uint32_t v;
        if (y < 32)
          v = 0x203050;
        else if (x < 800)
          v = ((x / 2) % 7 < 3 && (y / 3) % 5 != 0) ? 0x101010 : 0xf4f4f4;
        else
          v = uint32_t((x & 255) << 16 | (y & 255) << 8 | ((x + y) & 255));
        p->setPixel(rfb::Point(x, y), v);
      }
    return p;
  }();
  return *pb;
}

void BM_SavePng(benchmark::State& state) {
  ManagedPixelBuffer& pb = const_cast<ManagedPixelBuffer&>(screen());
  rdr::MemOutStream out(4 << 20);
  for (auto _ : state) {
    out.clear();
    qvutil::savePng(pb, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond);

void appendBytes(png_structp pp, png_bytep data, size_t length) {
  auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(pp));
  v->insert(v->end(), data, data + length);
}

// libpng with the same settings and rows, straight from the buffer.
void BM_LibpngSave(benchmark::State& state) {
  int32_t stride = 0;
  const uint8_t* px = screen().getPixelsR(screen().getRect(), &stride);
  std::vector<uint8_t> out;
  out.reserve(4 << 20);
  for (auto _ : state) {
    out.clear();
    png_structp pp = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop ip = png_create_info_struct(pp);
    png_set_write_fn(pp, &out, appendBytes, nullptr);
    png_set_IHDR(pp, ip, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(pp, ip);
    png_set_filler(pp, 0, PNG_FILLER_AFTER);
    png_set_bgr(pp);
    for (int32_t y = 0; y < kH; y++) png_write_row(pp, px + size_t(y) * stride * 4);
    png_write_end(pp, nullptr);
    png_destroy_write_struct(&pp, &ip);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_LibpngSave)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_SavePng", "BM_LibpngSave");

// The scaled view refreshed whole, 4K to 1080p; ScalerBench's
// BM_Scale4KTo1080p does the same scaling without the view.
constexpr int kSrcW = 3840, kSrcH = 2160, kDstW = 1920, kDstH = 1080;

void BM_ScaledBufferGrab(benchmark::State& state) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, kSrcW, kSrcH));
  auto* px = reinterpret_cast<uint32_t*>(src.getPixelsRW(src.getRect(), nullptr));
  for (int32_t y = 0; y < kSrcH; y++)
    for (int32_t x = 0; x < kSrcW; x++)
      px[size_t(y) * kSrcW + x] =
          uint32_t((x + y) % 256) << 16 | uint32_t(x / 3 % 256) << 8 | uint32_t((y / 5 + 40) % 256);
  qvutil::ScaledPixelBuffer view(&src, plat::Point(kDstW, kDstH), false);
  const rfb::Region all(Rect(0, 0, kDstW, kDstH));
  for (auto _ : state) {
    view.grabRegion(all);
    int32_t stride = 0;
    benchmark::DoNotOptimize(view.getPixelsR(Rect(0, 0, kDstW, kDstH), &stride));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSrcW * kSrcH * 4);
}
BENCHMARK(BM_ScaledBufferGrab)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_ScaledBufferGrab", "BM_Scale4KTo1080p");

}  // namespace
