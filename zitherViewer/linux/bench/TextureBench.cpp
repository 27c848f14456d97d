// Painting a 1920 x 1080 texture update, whole and as a small damaged
// rectangle, against memcpy of the frame: on a window-sized image surface
// (the layer's own work) and through a real window on an X server (what a
// frame costs end to end, the X server's copy included). And a clock's
// small update of a 3840 x 2160 desktop in a 1600 x 900 window, scaled to
// fit, against the same desktop shown at 100 %.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "EngineWindow.h"
#include "TextureLayer.h"
#include "UiSession.h"
#include "zitherWrapper/ZitherPixelBufferProvider.h"

namespace {

constexpr int kW = 1920, kH = 1080;

class Frame : public ztw::EngineTexture {
 public:
  explicit Frame(int w = kW, int h = kH) {
    pixels.pixels().resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.pixels().size(); i++)
      pixels.pixels()[i] = static_cast<uint8_t>(i * 31);
    pixels.setSize(w, h);
  }
  const rfb::PixelBufferDataProvider& source() const override { return pixels; }
  void unregistered() override {}
  ztw::ZitherPixelBufferProvider pixels;
};

host::TexturePlacement fullScreen(int64_t id) {
  host::TexturePlacement p;
  p.id = id;
  p.width = kW;
  p.height = kH;
  return p;
}

// Baseline: one copy of the frame.
void BM_BaselineMemcpyFrame(benchmark::State& state) {
  Frame f;
  std::vector<uint8_t> to(f.pixels.pixels().size());
  for (auto _ : state) {
    std::memcpy(to.data(), f.pixels.data(), to.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(to.size()));
}
BENCHMARK(BM_BaselineMemcpyFrame);

// The layer's paint of the whole frame, or of a 64 x 64 damaged rectangle,
// on a surface of the window's size.
void paintOnImage(benchmark::State& state, int damage) {
  Frame f;
  host::TextureLayer layer;
  int64_t id = layer.registerTexture(&f);
  layer.place(fullScreen(id));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  cairo_t* cr = cairo_create(s);
  for (auto _ : state) {
    cairo_save(cr);
    if (damage) {
      cairo_rectangle(cr, 500, 300, damage, damage);
      cairo_clip(cr);
    }
    layer.paint(cr, 1);
    cairo_restore(cr);
    cairo_surface_flush(s);
  }
  if (!damage) state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kW) * kH * 4);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  layer.unregisterTexture(id);
}
void BM_PaintFullFrameOnImage(benchmark::State& state) { paintOnImage(state, 0); }
BENCHMARK(BM_PaintFullFrameOnImage);
void BM_PaintDamage64OnImage(benchmark::State& state) { paintOnImage(state, 64); }
BENCHMARK(BM_PaintDamage64OnImage);

class Owner : public host::EngineWindow::Owner {
 public:
  void closeRequested(host::EngineWindow&) override {}
};

// A window with a blank page over a frame of its own.
struct FrameWindow {
  Owner owner;
  Frame frame;
  std::unique_ptr<host::EngineWindow> window;
  int64_t id = 0;

  FrameWindow(int frameW, int frameH, int windowW, int windowH) : frame(frameW, frameH) {
    window = std::make_unique<host::EngineWindow>(owner, 0, windowW, windowH);
    window->run({plat::String("isAb")});
    id = window->layer().registerTexture(&frame);
  }
  ~FrameWindow() {
    window->layer().unregisterTexture(id);
    window.reset();
  }
  // Waits for the layer's paint and for the X server to have it.
  bool drawn() {
    int paints = 0;
    bool ok = uitest::iterateUntil(
        [&] {
          int n = 0;
          window->layer().takePaintedArea(&n);
          paints += n;
          return paints > 0;
        },
        10000);
    gdk_display_sync(gdk_display_get_default());
    return ok;
  }
};

// One full-screen window showing its frame whole, for the run.
struct Screen {
  uitest::XServer x{false, "1920x1080x24"};
  std::unique_ptr<FrameWindow> shown;
  bool ready = false;

  Screen() {
    if (!x.ok()) return;
    x.useInThisProcess();
    if (!gtk_init_check(nullptr, nullptr)) return;
    shown = std::make_unique<FrameWindow>(kW, kH, kW, kH);
    shown->window->layer().place(fullScreen(shown->id));
    ready = shown->drawn();
  }
};

Screen& screen() {
  static Screen s;
  return s;
}

void paintInWindow(benchmark::State& state, int damage) {
  Screen& s = screen();
  if (!s.ready) {
    state.SkipWithError("no window");
    return;
  }
  uitest::iterateUntil([] { return false; }, 300);
  FrameWindow& f = *s.shown;
  for (auto _ : state) {
    if (damage)
      f.window->layer().markFrameDamaged(f.id, 500, 300, damage, damage);
    else
      f.window->layer().markFrameAvailable(f.id);
    if (!f.drawn()) {
      state.SkipWithError("no paint");
      return;
    }
  }
  if (!damage) state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kW) * kH * 4);
}
void BM_PaintFullFrameInWindow(benchmark::State& state) { paintInWindow(state, 0); }
BENCHMARK(BM_PaintFullFrameInWindow)->UseRealTime();
void BM_PaintDamage64InWindow(benchmark::State& state) { paintInWindow(state, 64); }
BENCHMARK(BM_PaintDamage64InWindow)->UseRealTime();

// A 4K desktop in a window smaller than it, as a session shows one: the
// clock in its corner changes once a second.
constexpr int k4kW = 3840, k4kH = 2160, kWindowW = 1600, kWindowH = 900;
const host::LayerRect kClock{3700, 2130, 120, 24};

// The clock ticks: its pixels change and the layer hears of it.
void tick(FrameWindow& f, int i) {
  uint8_t* p = f.frame.pixels.pixels().data();
  for (int y = kClock.y; y < kClock.y + kClock.height; y++)
    std::memset(p + (static_cast<size_t>(y) * k4kW + kClock.x) * 4, i * 37,
                static_cast<size_t>(kClock.width) * 4);
  f.window->layer().markFrameDamaged(f.id, kClock.x, kClock.y, kClock.width, kClock.height);
}

// On the X server of the screen above, in a window of its own over that
// screen's; null without one.
FrameWindow* desktop4k() {
  static std::unique_ptr<FrameWindow> shown =
      screen().ready ? std::make_unique<FrameWindow>(k4kW, k4kH, kWindowW, kWindowH) : nullptr;
  return shown.get();
}

// CPU time of the window's thread per clock update, once the desktop is
// shown whole at the placement's scale.
void clockUpdates(benchmark::State& state, double scale) {
  FrameWindow* shown = desktop4k();
  if (!shown) {
    state.SkipWithError("no window");
    return;
  }
  FrameWindow& s = *shown;
  host::TexturePlacement p;
  p.id = s.id;
  p.width = kWindowW;
  p.height = kWindowH;
  p.scale = p.scaleY = scale;
  // At 100 % the window shows the corner with the clock.
  if (scale == 1) {
    p.scrollX = k4kW - kWindowW;
    p.scrollY = k4kH - kWindowH;
  }
  s.window->layer().place(p);
  if (!s.drawn()) {
    state.SkipWithError("no paint");
    return;
  }
  uitest::iterateUntil([] { return false; }, 300);
  int i = 0;
  for (auto _ : state) {
    tick(s, ++i);
    if (!s.drawn()) {
      state.SkipWithError("no paint");
      return;
    }
  }
}
void BM_ClockUpdate4kAt100(benchmark::State& state) { clockUpdates(state, 1); }
BENCHMARK(BM_ClockUpdate4kAt100);
void BM_ClockUpdate4kScaledToFit(benchmark::State& state) {
  clockUpdates(state, double(kWindowW) / k4kW);
}
BENCHMARK(BM_ClockUpdate4kScaledToFit);
QTM_BENCH_RATIO("BM_ClockUpdate4kScaledToFit", "BM_ClockUpdate4kAt100");

}  // namespace
