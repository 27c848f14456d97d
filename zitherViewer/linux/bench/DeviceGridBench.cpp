// Scrolling the device page's grid in the real web view: qtmconnect under
// Xvfb with 5,000 connection files, the grid scrolled by a row's height
// less a little each frame through the test link, which answers the times
// between frames. The baseline is the same page with 50 devices, in the same
// run, and the frames of that page left still show what the display itself
// costs. Each iteration's manual time is the mean frame time of one pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchRatio.h"
#include "DeviceProfile.h"
#include "Sanitized.h"
#include "UiSession.h"

namespace {

constexpr int kFrames = 120;
constexpr int kStep = 50;

// One qtmconnect on its own display, its profile holding count connection
// files, on the device page in the scrolling grid.
class GridPage {
 public:
  explicit GridPage(int count) : x_(true) {
    if (!x_.ok()) return;
    folder_ = zvbench::writeDeviceProfile(
        profile_.name(), count,
        "{\"showOnboarding\": false, \"showAllTips\": false, \"serverUiGridView\": true, "
        "\"serverUiScrollableGridView\": true}");
    app_ = std::make_unique<uitest::AppRun>(x_, uitest::AppOptions{true, {}, {profile_.env()}});
    if (app_->waitForWindow() == 0) return;
    for (int i = 0; i < 150; i++) {
      const std::string shown = app_->linkCommand("dialogs");
      // A start asks nobody to sign in: the frame alone is enough.
      if (shown.find("sideBarKeepwayButton:") != std::string::npos) break;
      usleep(100000);
    }
    if (!app_->waitForControl("sideBarKeepwayButton")) return;
    app_->linkCommand("click sideBarKeepwayButton");
    const std::string last = "device-" + std::to_string(count - 1);
    for (int i = 0; i < 600; i++) {
      const std::string state = app_->linkCommand("state keepwayDevices");
      if (state.find(last) != std::string::npos &&
          app_->linkCommand("dialogs").find("keepwayGridScroll:") != std::string::npos) {
        ready_ = true;
        return;
      }
      usleep(100000);
    }
  }
  ~GridPage() {
    app_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool ready() const { return ready_; }
  std::string log() const { return app_ ? app_->log() : ""; }

  // One pass: the answer's mean, p95 and longest frame time in ms; false
  // when the page did not answer.
  bool scroll(int step, double& mean, double& p95, double& max) {
    const std::string answer = app_->linkCommand(
        "scrollframes keepwayGridScroll " + std::to_string(kFrames) + " " + std::to_string(step),
        30000);
    const size_t m = answer.find("mean ");
    const size_t p = answer.find("p95 ");
    const size_t x = answer.find("max ");
    if (m == std::string::npos || p == std::string::npos || x == std::string::npos) return false;
    mean = std::atof(answer.c_str() + m + 5);
    p95 = std::atof(answer.c_str() + p + 4);
    max = std::atof(answer.c_str() + x + 4);
    return true;
  }

 private:
  uitest::XServer x_;
  uitest::Profile profile_;
  std::string folder_;
  std::unique_ptr<uitest::AppRun> app_;
  bool ready_ = false;
};

void scrollGrid(benchmark::State& state, int count, int step) {
  if (geteuid() != 0) {
    state.SkipWithError(
        qtmbench::unavailable("the profile folder is known before the start only as root").c_str());
    return;
  }
  GridPage page(count);
  if (!page.ready()) {
    state.SkipWithError("the device page did not show the grid");
    std::fprintf(stderr, "%s\n", page.log().c_str());
    return;
  }
  // One pass untimed: the start's own work (the address book's answers,
  // the first tiles) is over before the measured ones.
  double mean = 0, p95 = 0, max = 0;
  if (!page.scroll(step, mean, p95, max)) {
    state.SkipWithError("the page did not answer the scroll");
    return;
  }
  double worst = 0, p95sum = 0;
  for (auto _ : state) {
    if (!page.scroll(step, mean, p95, max)) {
      state.SkipWithError("the page did not answer the scroll");
      return;
    }
    state.SetIterationTime(mean / 1000.0);
    p95sum += p95;
    if (max > worst) worst = max;
  }
  state.counters["p95_ms"] = p95sum / double(state.iterations());
  state.counters["max_ms"] = worst;
  state.counters["tiles"] = count;
}

void BM_DeviceGridScroll50(benchmark::State& state) { scrollGrid(state, 50, kStep); }
void BM_DeviceGridScroll5000(benchmark::State& state) { scrollGrid(state, 5000, kStep); }
// The same frames without scrolling: what the display and the window cost
// on this machine whatever the page does.
void BM_DeviceGridStill50(benchmark::State& state) { scrollGrid(state, 50, 0); }

// A few passes of 120 frames: each is two seconds of real time.
// CTest's run in the sanitizer build only keeps the code working: one
// start (the largest grid) and one pass. QTM_BENCH_FULL=1 asks for the
// full run there, which prints the ratio.
const bool kFull = !qtmbench::kSanitized || std::getenv("QTM_BENCH_FULL") != nullptr;
BENCHMARK(BM_DeviceGridScroll5000)
    ->UseManualTime()
    ->Iterations(kFull ? 3 : 1)
    ->Unit(benchmark::kMillisecond);
[[maybe_unused]] const bool kSmallGrids = [] {
  if (!kFull) return false;
  benchmark::RegisterBenchmark("BM_DeviceGridScroll50", BM_DeviceGridScroll50)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_DeviceGridStill50", BM_DeviceGridStill50)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  return true;
}();
QTM_BENCH_RATIO("BM_DeviceGridScroll5000/iterations:3/manual_time",
                "BM_DeviceGridScroll50/iterations:3/manual_time");

}  // namespace
