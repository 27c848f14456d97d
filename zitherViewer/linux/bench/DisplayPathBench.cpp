// The display path of a session at 1920 x 1080: a full Raw update, all its
// bytes received, decoded into the session's framebuffer (copy 1), copied
// by the session's surface into its texture's BGRA pixels (copy 2), handed
// to the window's texture layer and painted in a real window on an X server
// (copy 3 onto the window's surface, then the X server's own). Each
// iteration's real time is the latency from the update's last byte to the
// painted frame; the baseline is one memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "EngineWindow.h"
#include "TextureLayer.h"
#include "UiSession.h"
#include "rdr/MemInStream.h"
#include "rfb/Decoder.h"
#include "rfb/DecoderCallback.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/RenderingHandler.h"
#include "vwr/CDesktop.h"
#include "vwr/CSession.h"
#include "zitherWrapper/PixelBufferTexture.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

constexpr int kW = 1920, kH = 1080;
const rfb::Rect kFrame(0, 0, kW, kH);

// The update's pixels as the server sends them (32-bit, the session's format).
const std::vector<uint8_t>& rawBytes() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(size_t(kW) * kH * 4);
    for (size_t i = 0; i < b.size(); i++) b[i] = uint8_t(i * 31 + (i >> 12));
    return b;
  }();
  return bytes;
}

void BM_DisplayMemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> out(rawBytes().size());
  for (auto _ : state) {
    std::memcpy(out.data(), rawBytes().data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_DisplayMemcpyFrame);

// A surface drawn into a texture of the window's engine, as the session's
// interface surfaces are: the base class copies the damage into the
// texture's pixels, and the texture tells the layer.
class TextureSurface : public vwr::CSurface {
 public:
  TextureSurface() : CSurface(-1, kFrame, false) {
    texture_ = ztw::ZitherWrapper::inst().makeTextureWithProvider(0);
    texture_->pixels().assign(size_t(kW) * kH * 4, 0);
    texture_->setSize(kW, kH);
    view_ = std::make_unique<rfb::FullFramePixelBuffer>(rfb::PixelFormat::byteBGRA(), kFrame,
                                                        nullptr, texture_->pixels().data());
  }
  int64_t textureId() const { return texture_->textureId(); }

 protected:
  rfb::FullFramePixelBuffer& pixels() override { return *view_; }
  void redrawn(const rfb::Region& changed) override {
    rfb::Rect r = changed.boundingRect();
    texture_->frameDamaged(r.tl.x, r.tl.y, r.width(), r.height());
  }

 private:
  std::unique_ptr<ztw::PixelBufferTexture> texture_;
  std::unique_ptr<rfb::FullFramePixelBuffer> view_;
};

class Owner : public host::EngineWindow::Owner {
 public:
  void closeRequested(host::EngineWindow&) override {}
};

// A full-screen window whose layer shows the surface's texture.
struct Display {
  uitest::XServer x{false, "1920x1080x24"};
  Owner owner;
  std::unique_ptr<host::EngineWindow> window;
  std::unique_ptr<ztw::ZitherWrapperImpl> wrapper;
  std::unique_ptr<TextureSurface> surface;
  vwr::CSession session{nullptr, plat::SharedPtr<vwr::ServerRec>()};
  rfb::DecoderCallback cb;
  std::unique_ptr<rfb::Decoder> decoder;
  bool ready = false;

  Display() {
    if (!x.ok()) return;
    x.useInThisProcess();
    if (!gtk_init_check(nullptr, nullptr)) return;
    window = std::make_unique<host::EngineWindow>(owner, 0, kW, kH);
    window->run({plat::String("isAb")});
    wrapper =
        std::make_unique<ztw::ZitherWrapperImpl>(&window->messenger(), &window->textureRegistry());
    surface = std::make_unique<TextureSurface>();
    host::TexturePlacement p;
    p.id = surface->textureId();
    p.width = kW;
    p.height = kH;
    window->layer().place(p);
    session.pixelFormatChanged(nullptr, rfb::PixelFormat::rgb888());
    session.setDesktopSize(nullptr, rfb::Point(kW, kH));
    rfb::registerDecoders();
    decoder = rfb::Decoder::create(rfb::encodingRaw, &cb);
    ready = frame() && painted();
  }
  ~Display() {
    surface.reset();
    wrapper.reset();
    window.reset();
  }
  // The update from its first byte in the input to the texture's damage.
  bool frame() {
    rdr::MemInStream in(rawBytes().data(), int32_t(rawBytes().size()));
    session.beginRect(nullptr, kFrame, rfb::encodingRaw);
    rfb::RenderingHandler* h = session.getRenderingHandler(nullptr, kFrame);
    if (!h) return false;
    decoder->readRect(kFrame, in, *h, rfb::PixelFormat::rgb888());
    session.endRect(nullptr, kFrame, rfb::encodingRaw);
    surface->redraw(session.framebuffer(), session.damage());
    session.clearDamage();
    return true;
  }
  // Waits for the layer's paint and for the X server to have it.
  bool painted() {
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

Display& display() {
  static Display d;
  return d;
}

// Decode and surface copy alone: the texture buffer as the layer gets it.
void BM_DisplayUpdateToTexture(benchmark::State& state) {
  Display& d = display();
  if (!d.ready) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) d.frame();
  // Let the layer take the damage left behind.
  d.painted();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rawBytes().size()));
}
BENCHMARK(BM_DisplayUpdateToTexture);
QTM_BENCH_RATIO("BM_DisplayUpdateToTexture", "BM_DisplayMemcpyFrame");

// The whole path: real time per iteration is the latency from the last byte
// of the update to the frame painted in the window.
void BM_DisplayUpdateToPaint(benchmark::State& state) {
  Display& d = display();
  if (!d.ready) {
    state.SkipWithError("no window");
    return;
  }
  uitest::iterateUntil([] { return false; }, 300);
  for (auto _ : state) {
    d.frame();
    if (!d.painted()) {
      state.SkipWithError("no paint");
      return;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rawBytes().size()));
}
BENCHMARK(BM_DisplayUpdateToPaint)->UseRealTime();
QTM_BENCH_RATIO("BM_DisplayUpdateToPaint/real_time", "BM_DisplayMemcpyFrame");

}  // namespace
