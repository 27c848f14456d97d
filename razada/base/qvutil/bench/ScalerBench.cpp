// The area-average scaler against libswscale's area scaler, 4K to 1080p.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "qvutil/Scaler.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

using rfb::ManagedPixelBuffer;
using rfb::PixelFormat;
using rfb::Rect;

constexpr int kSrcW = 3840, kSrcH = 2160, kDstW = 1920, kDstH = 1080;

ManagedPixelBuffer& picture() {
  static std::unique_ptr<ManagedPixelBuffer> pb;
  if (!pb) {
    pb = std::make_unique<ManagedPixelBuffer>(PixelFormat::rgb888(), Rect(0, 0, kSrcW, kSrcH));
    auto* px = reinterpret_cast<uint32_t*>(pb->getPixelsRW(pb->getRect(), nullptr));
    for (int32_t y = 0; y < kSrcH; y++)
      for (int32_t x = 0; x < kSrcW; x++)
        px[size_t(y) * kSrcW + x] = uint32_t((x + y) % 256) << 16 | uint32_t(x / 3 % 256) << 8 |
                                    uint32_t((y / 5 + 40) % 256);
  }
  return *pb;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kSrcW * kSrcH * 4);
}

void scaleOurs(benchmark::State& state, const PixelFormat& dst) {
  ManagedPixelBuffer& src = picture();
  std::vector<uint8_t> out(size_t(kDstW) * kDstH * 4);
  qvutil::Scaler s;
  s.setDstSize({kDstW, kDstH});
  s.setDstPf(dst);
  s.setSource(&src, false);
  for (auto _ : state) {
    s.getImage(out.data(), Rect(0, 0, kDstW, kDstH));
    benchmark::ClobberMemory();
  }
  setBytes(state);
}

void scaleSws(benchmark::State& state, AVPixelFormat dst) {
  ManagedPixelBuffer& src = picture();
  std::vector<uint8_t> out(size_t(kDstW) * kDstH * 4);
  SwsContext* ctx = sws_getContext(kSrcW, kSrcH, AV_PIX_FMT_BGR0, kDstW, kDstH, dst, SWS_AREA,
                                   nullptr, nullptr, nullptr);
  const uint8_t* srcPlanes[1] = {src.getPixelsR(src.getRect(), nullptr)};
  const int srcStrides[1] = {kSrcW * 4};
  uint8_t* dstPlanes[1] = {out.data()};
  const int dstStrides[1] = {kDstW * (dst == AV_PIX_FMT_RGB565 ? 2 : 4)};
  for (auto _ : state) {
    sws_scale(ctx, srcPlanes, srcStrides, 0, kSrcH, dstPlanes, dstStrides);
    benchmark::ClobberMemory();
  }
  sws_freeContext(ctx);
  setBytes(state);
}

void BM_Scale4KTo1080p(benchmark::State& s) { scaleOurs(s, PixelFormat::rgb888()); }
void BM_SwsArea4KTo1080p(benchmark::State& s) { scaleSws(s, AV_PIX_FMT_BGR0); }
BENCHMARK(BM_Scale4KTo1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwsArea4KTo1080p)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_Scale4KTo1080p", "BM_SwsArea4KTo1080p");

void BM_Scale4KTo1080p565(benchmark::State& s) { scaleOurs(s, PixelFormat::rgb565()); }
void BM_SwsArea4KTo1080p565(benchmark::State& s) { scaleSws(s, AV_PIX_FMT_RGB565); }
BENCHMARK(BM_Scale4KTo1080p565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwsArea4KTo1080p565)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_Scale4KTo1080p565", "BM_SwsArea4KTo1080p565");

}  // namespace
