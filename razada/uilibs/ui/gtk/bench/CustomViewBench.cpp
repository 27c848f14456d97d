// A full redraw of a 1920 x 1080 custom view that paints a pixel buffer
// (ui::ImageRepPixelBuffer) into its drawing context, against memcpy of the
// same bytes. The view is headless: its drawing goes into an image surface
// of the screen's format, as the window's back buffer would take it.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "ui/gtk/CustomView.h"
#include "ui/gtk/ImageRepPixelBuffer.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A frame of varied opaque pixels.
ui::ImageRepPixelBuffer& frame() {
  static ui::ImageRepPixelBuffer* pb = [] {
    auto* p = new ui::ImageRepPixelBuffer(rfb::Rect(0, 0, kWidth, kHeight));
    int32_t stride = 0;
    auto* px = reinterpret_cast<uint32_t*>(p->getPixelsRW(p->getRect(), &stride));
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++)
        px[size_t(y) * stride + x] = 0xff000000u | uint32_t((x * 7) & 255) << 16 |
                                     uint32_t((y * 3) & 255) << 8 | uint32_t((x + y) & 255);
    cairo_surface_mark_dirty(p->surface());
    return p;
  }();
  return *pb;
}

// Paints the damaged part of the pixel buffer, as a remote picture's view does.
struct PictureView : ui::CustomView::Callback {
  void draw(ui::CustomView&, cairo_t* cr, const rfb::Rect& r) override {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, frame().surface(), 0, 0);
    cairo_rectangle(cr, r.tl.x, r.tl.y, r.width(), r.height());
    cairo_fill(cr);
  }
};

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_CustomViewRedraw(benchmark::State& state) {
  PictureView picture;
  ui::CustomView view(&picture, nullptr, nullptr, nullptr, true);
  view.setSize(plat::Point(kWidth, kHeight));
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(target);
  frame();
  for (auto _ : state) {
    view.paint(cr, rfb::Rect(0, 0, kWidth, kHeight));
    cairo_surface_flush(target);
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  setBytes(state);
}
BENCHMARK(BM_CustomViewRedraw)->Unit(benchmark::kMicrosecond);

void BM_MemcpyViewFrame(benchmark::State& state) {
  std::vector<uint8_t> target(size_t(kWidth) * kHeight * 4);
  const uint8_t* src = cairo_image_surface_get_data(frame().surface());
  for (auto _ : state) {
    benchmark::DoNotOptimize(target.data());
    std::memcpy(target.data(), src, target.size());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_MemcpyViewFrame)->Unit(benchmark::kMicrosecond);

QTM_BENCH_RATIO("BM_CustomViewRedraw", "BM_MemcpyViewFrame");

}  // namespace
