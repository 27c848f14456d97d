// Capture of the X screen into the shared segment against memcpy of the
// same bytes and against a bare xcb_shm_get_image loop, for both kinds of
// capture, and the delay from a drawing request to its region reaching the
// desktop's tracker. The X server copies in a process of its own, so these
// run on the clock, not on this process's CPU time.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "XServer.h"
#include "io/FdManager.h"
#include "os/AppInfo.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "rfb/Region.h"
#include "rfb/UpdateTracker.h"
#include "svr/MacPixelBuffer.h"
#include "svr/UpdateScheduler.h"

namespace {

// Segments and their markers are named after the application: a name of
// this run's own (run builds have no test support to lend one), whose
// folder goes at exit.
void nameThisRun() {
  static bool named = false;
  if (named) return;
  named = true;
  static const std::string name = "qtmcapturebench" + std::to_string(getpid());
  os::setAppInfo(name.c_str(), "Tessaly", name.c_str(), nullptr, nullptr);
  atexit([] {
    std::error_code ec;
    const std::filesystem::path dir = os::socketDirPath().get();
    std::filesystem::remove_all(dir, ec);
    // The home's folder of the product, when this run made it.
    if (dir.parent_path().filename() == std::string(".") + os::getAppPathComp(true))
      std::filesystem::remove(dir.parent_path(), ec);
  });
}

// An Xvfb of the size, for one benchmark run.
std::unique_ptr<uitest::XServer> server(int w, int h) {
  nameThisRun();
  return std::make_unique<uitest::XServer>(
      false, (std::to_string(w) + "x" + std::to_string(h) + "x24").c_str());
}

class CountingTracker : public rfb::UpdateTracker {
 public:
  void addCopied(const rfb::Region&, plat::Point) override {}
  void addChanged(const rfb::Region& r) override { changed.assignUnion(r); }
  rfb::Region changed;
};

// Runs the loop until done() holds; after 10 s marks the run failed with
// what it waited for.
template <class Done>
bool runUntil(benchmark::State& state, io::FdSelectManager& loop, Done done, const char* what) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) {
      state.SkipWithError((std::string("waited 10 s for ") + what).c_str());
      return false;
    }
    loop.runOnce(100);
  }
  return true;
}

void setCaptureMethod(int method) {
  plat::Configuration::global()->set("CaptureMethod", std::to_string(method).c_str(),
                                     plat::kPriorityPreference);
}

// The screen of the benchmark's size, laid out for on-demand capture; pb
// is null when no Xvfb could be started.
struct OnDemand {
  explicit OnDemand(benchmark::State& state)
      : w(int(state.range(0))), h(int(state.range(1))), x(server(w, h)) {
    if (!x->ok()) {
      state.SkipWithError("Xvfb did not start");
      return;
    }
    setCaptureMethod(1);
    pb = std::make_unique<svr::MacPixelBuffer>(&tracker, x->display().c_str());
    pb->init();
  }
  int w, h;
  std::unique_ptr<uitest::XServer> x;
  io::FdSelectManager loop;
  CountingTracker tracker;
  std::unique_ptr<svr::MacPixelBuffer> pb;
};

void BM_CaptureFullFrame(benchmark::State& state) {
  OnDemand screen(state);
  if (!screen.pb) return;
  const rfb::Region all(screen.pb->getRect());
  for (auto _ : state) screen.pb->grabRegion(all);
  state.SetBytesProcessed(int64_t(state.iterations()) * screen.w * screen.h * 4);
}
BENCHMARK(BM_CaptureFullFrame)->Args({1920, 1080})->Args({3840, 2160})->UseRealTime();

void BM_CaptureTiles(benchmark::State& state) {
  OnDemand screen(state);
  if (!screen.pb) return;
  const int w = screen.w, h = screen.h;
  std::vector<rfb::Region> tiles;
  for (int y = 0; y < h; y += 64)
    for (int x2 = 0; x2 < w; x2 += 64)
      tiles.emplace_back(rfb::Rect(x2, y, std::min(x2 + 64, w), std::min(y + 64, h)));
  for (auto _ : state)
    for (const rfb::Region& t : tiles) screen.pb->grabRegion(t);
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_CaptureTiles)->Args({1920, 1080})->Args({3840, 2160})->UseRealTime();

// Two tiles at opposite corners: one read takes in the whole screen between
// them, and the damage is then taken so that what was read beyond them
// counts as the viewers' own where nothing changed.
void BM_CaptureSpreadTiles(benchmark::State& state) {
  OnDemand screen(state);
  if (!screen.pb) return;
  const int w = screen.w, h = screen.h;
  rfb::Region corners(rfb::Rect(0, 0, 64, 64));
  corners.assignUnion(rfb::Region(rfb::Rect(w - 64, h - 64, w, h)));
  for (auto _ : state) screen.pb->grabRegion(corners);
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_CaptureSpreadTiles)->Args({1920, 1080})->UseRealTime();
QTM_BENCH_RATIO("BM_CaptureSpreadTiles/1920/1080/real_time",
                "BM_CaptureFullFrame/1920/1080/real_time");

// The default kind: a worker thread copies each damaged rectangle as the
// server reports it. A frame: the whole screen drawn by another client,
// until its region is in the tracker, then taken into the segment.
void BM_CaptureFullFrameThreaded(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  std::unique_ptr<uitest::XServer> x = server(w, h);
  if (!x->ok()) return state.SkipWithError("Xvfb did not start");
  io::FdSelectManager loop;
  CountingTracker tracker;
  setCaptureMethod(0);
  svr::MacPixelBuffer pb(&tracker, x->display().c_str());
  pb.init();
  Display* client = XOpenDisplay(x->display().c_str());
  GC gc = XCreateGC(client, DefaultRootWindow(client), 0, nullptr);
  const rfb::Region all(pb.getRect());
  runUntil(
      state, loop, [&] { return !tracker.changed.isEmpty(); }, "the first frame");
  uint32_t colour = 1;
  for (auto _ : state) {
    tracker.changed.clear();
    XSetForeground(client, gc, colour++);
    XFillRectangle(client, DefaultRootWindow(client), gc, 0, 0, unsigned(w), unsigned(h));
    XFlush(client);
    if (!runUntil(
            state, loop, [&] { return tracker.changed == all; }, "the whole screen drawn"))
      break;
    pb.grabRegion(all);
    // The server's next request.
    pb.allowWrites();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
  XFreeGC(client, gc);
  XCloseDisplay(client);
}
BENCHMARK(BM_CaptureFullFrameThreaded)->Args({1920, 1080})->UseRealTime();

// The least a capture can cost: xcb_shm_get_image of the whole root into
// one segment, each waited for; with `drawn`, after the same full-screen
// drawing as the threaded kind's frame.
void bareShmGetImage(benchmark::State& state, bool drawn) {
  const int w = int(state.range(0)), h = int(state.range(1));
  std::unique_ptr<uitest::XServer> x = server(w, h);
  if (!x->ok()) return state.SkipWithError("Xvfb did not start");
  xcb_connection_t* c = xcb_connect(x->display().c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return state.SkipWithError("no xcb connection");
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const int id = shmget(IPC_PRIVATE, size_t(w) * size_t(h) * 4, IPC_CREAT | 0600);
  void* mem = id >= 0 ? shmat(id, nullptr, 0) : nullptr;
  if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  if (!mem || mem == reinterpret_cast<void*>(-1)) {
    xcb_disconnect(c);
    return state.SkipWithError("no System V segment");
  }
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  xcb_shm_attach(c, seg, uint32_t(id), 0);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, root, 0, nullptr);
  const xcb_rectangle_t whole{0, 0, uint16_t(w), uint16_t(h)};
  uint32_t colour = 1;
  for (auto _ : state) {
    if (drawn) {
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
      colour++;
      xcb_poly_fill_rectangle(c, root, gc, 1, &whole);
    }
    xcb_shm_get_image_reply_t* r =
        xcb_shm_get_image_reply(c,
                                xcb_shm_get_image(c, root, 0, 0, uint16_t(w), uint16_t(h), ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                                nullptr);
    if (!r) {
      state.SkipWithError("xcb_shm_get_image failed");
      break;
    }
    free(r);
    benchmark::DoNotOptimize(mem);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
  xcb_shm_detach(c, seg);
  xcb_disconnect(c);
  shmdt(mem);
}

void BM_BareShmGetImage(benchmark::State& state) { bareShmGetImage(state, false); }
BENCHMARK(BM_BareShmGetImage)->Args({1920, 1080})->Args({3840, 2160})->UseRealTime();

void BM_BareShmGetImageDrawn(benchmark::State& state) { bareShmGetImage(state, true); }
BENCHMARK(BM_BareShmGetImageDrawn)->Args({1920, 1080})->UseRealTime();

QTM_BENCH_RATIO("BM_CaptureFullFrame/1920/1080/real_time",
                "BM_BareShmGetImage/1920/1080/real_time");
QTM_BENCH_RATIO("BM_CaptureFullFrameThreaded/1920/1080/real_time",
                "BM_BareShmGetImageDrawn/1920/1080/real_time");

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
  std::vector<uint8_t> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyFrame)->Args({1920, 1080})->Args({3840, 2160})->UseRealTime();

QTM_BENCH_RATIO("BM_CaptureFullFrame/1920/1080/real_time", "BM_MemcpyFrame/1920/1080/real_time");
QTM_BENCH_RATIO("BM_CaptureFullFrame/3840/2160/real_time", "BM_MemcpyFrame/3840/2160/real_time");
QTM_BENCH_RATIO("BM_CaptureTiles/1920/1080/real_time", "BM_MemcpyFrame/1920/1080/real_time");
QTM_BENCH_RATIO("BM_CaptureTiles/3840/2160/real_time", "BM_MemcpyFrame/3840/2160/real_time");

// A 32x32 square drawn by another client, until its region is in the
// tracker; the counter beside it is the batching delay the pacing adds.
void BM_DrawToTracker(benchmark::State& state) {
  std::unique_ptr<uitest::XServer> x = server(1920, 1080);
  if (!x->ok()) return state.SkipWithError("Xvfb did not start");
  io::FdSelectManager loop;
  CountingTracker tracker;
  setCaptureMethod(int(state.range(0)));
  svr::MacPixelBuffer pb(&tracker, x->display().c_str());
  pb.init();
  Display* client = XOpenDisplay(x->display().c_str());
  GC gc = XCreateGC(client, DefaultRootWindow(client), 0, nullptr);
  // The threaded kind reports the whole screen first.
  if (state.range(0) == 0)
    runUntil(
        state, loop, [&] { return !tracker.changed.isEmpty(); }, "the first frame");
  const rfb::Rect r(100, 100, 132, 132);
  uint32_t colour = 1;
  for (auto _ : state) {
    tracker.changed.clear();
    XSetForeground(client, gc, colour++);
    XFillRectangle(client, DefaultRootWindow(client), gc, r.tl.x, r.tl.y, 32, 32);
    XFlush(client);
    if (!runUntil(
            state, loop, [&] { return !tracker.changed.isEmpty(); },
            "the drawn rectangle's report"))
      break;
  }
  // The pacing's own delay, which follows this one before an update.
  svr::UpdateScheduler pacing;
  state.counters["UpdateBatchDelay_ms"] =
      atoi(plat::Configuration::global()->getIntParam("UpdateBatchDelay")->getValueStr().c_str());
  XFreeGC(client, gc);
  XCloseDisplay(client);
  setCaptureMethod(0);
}
BENCHMARK(BM_DrawToTracker)
    ->ArgName("CaptureMethod")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
