// Round trips through a real web view's messenger: a small method call and a
// 1 MiB byte list, each against a baseline of what the transport costs at
// least (one turn of the main loop; Base64 both ways, as every message pays
// on this side; 1 MiB into a plain page and out by the fastest paths,
// PageTransportBench).
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "EngineWindow.h"
#include "StartApp.h"
#include "UiSession.h"
#include "plat/Base64.h"
#include "plat/MBuf.h"
#include "rdr/MemOutStream.h"
#include "zitherWrapper/ChannelMessages.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

class Owner : public host::EngineWindow::Owner {
 public:
  void closeRequested(host::EngineWindow&) override {}
};

// One page for the whole run, with an echo handler in the page.
struct Page {
  Owner owner;
  std::unique_ptr<host::EngineWindow> window;
  std::unique_ptr<ztw::ZitherWrapperImpl> wrapper;
  std::unique_ptr<host::StartApp> startApp;
  bool ready = false;

  Page() {
    if (!uitest::inProcessServer().ok()) return;
    if (!gtk_init_check(nullptr, nullptr)) return;
    window = std::make_unique<host::EngineWindow>(owner, 0, 320, 200);
    wrapper =
        std::make_unique<ztw::ZitherWrapperImpl>(&window->messenger(), &window->textureRegistry());
    startApp = std::make_unique<host::StartApp>(nullptr);
    window->run({plat::String("isAb")});
    if (!uitest::iterateUntil([this] { return startApp->started(); })) return;
    bool installed = false;
    window->messenger().setMessageHandler(
        "bench/installed", [&installed](const uint8_t*, size_t, const ztw::MessageReply& r) {
          installed = true;
          r(nullptr, 0);
        });
    webkit_web_view_evaluate_javascript(
        window->view(),
        "qtmMessenger.setMessageHandler('bench/echo', (m) => m);"
        "qtmMessenger.send('bench/installed', new Uint8Array([1]));",
        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ready = uitest::iterateUntil([&installed] { return installed; });
  }
  ~Page() {
    startApp.reset();
    if (wrapper) wrapper->removeWindow(0);
    wrapper.reset();
    window.reset();
  }

  bool roundTrip(const std::vector<uint8_t>& message) {
    bool done = false;
    window->web().call("bench/echo", message.data(), message.size(),
                       [&done](bool, const uint8_t*, size_t) { done = true; });
    return uitest::iterateUntil([&done] { return done; }, 10000);
  }
};

std::vector<uint8_t> encodeCall(const char* method, const ztw::DataTypesVariant& args) {
  rdr::MemOutStream out;
  ztw::writeMethodCall(out, plat::String(method), args);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

Page& page() {
  static Page p;
  return p;
}

void roundTrips(benchmark::State& state, const std::vector<uint8_t>& message) {
  Page& p = page();
  if (!p.ready) {
    state.SkipWithError("no page");
    return;
  }
  for (auto _ : state)
    if (!p.roundTrip(message)) {
      state.SkipWithError("no answer");
      return;
    }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(message.size()));
}

void BM_SmallCallRoundTrip(benchmark::State& state) {
  roundTrips(state, encodeCall("getGeometry", ztw::DataTypesVariant(int32_t(1))));
}
BENCHMARK(BM_SmallCallRoundTrip)->UseRealTime();

void BM_ByteListRoundTrip1MiB(benchmark::State& state) {
  std::vector<uint8_t> list(1 << 20, 0x5a);
  roundTrips(state, encodeCall("bytes", ztw::DataTypesVariant(list)));
}
BENCHMARK(BM_ByteListRoundTrip1MiB)->UseRealTime();
QTM_BENCH_RATIO("BM_ByteListRoundTrip1MiB/real_time", "BM_PageRoundTripFastest/real_time");

// Baseline: one idle source through the main loop.
void BM_BaselineLoopTurn(benchmark::State& state) {
  for (auto _ : state) {
    bool done = false;
    g_idle_add(
        [](void* d) {
          *static_cast<bool*>(d) = true;
          return G_SOURCE_REMOVE;
        },
        &done);
    while (!done) g_main_context_iteration(nullptr, TRUE);
  }
}
BENCHMARK(BM_BaselineLoopTurn)->UseRealTime();

// Baseline: Base64 of 1 MiB to the page and back from it.
void BM_BaselineBase64_1MiB(benchmark::State& state) {
  std::vector<uint8_t> list(1 << 20, 0x5a);
  for (auto _ : state) {
    plat::String text = plat::base64Encode(list.size(), list.data());
    plat::MBuf raw;
    benchmark::DoNotOptimize(plat::base64Decode(text.c_str(), raw));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_BaselineBase64_1MiB)->UseRealTime();

}  // namespace
