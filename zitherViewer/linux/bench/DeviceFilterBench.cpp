// A name filter applied and removed on the device page in the real web
// view: qtmconnect under Xvfb with 10,000 connection files, the list view,
// and the name filter's typed value "device-1" pressed through the test
// link, which answers the milliseconds from the press to the first frame
// after the page's list changed (1,111 devices shown, then all again). The
// baseline is the same page with 50 devices (11 shown, then 50), in the
// same run; the aim is a fixed 150 ms.
//
// And the app bar's search typed into on the home page, a key every 120 ms
// ("device-12": "device" matches all the devices, "device-1" 1,111): the
// longest a key waited for the page's thread, which a user sees as the
// field's echo running behind the keys; 10,000 devices against 50, and an
// aim of 20 ms, about a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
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

// A filter change is meant to show within this.
constexpr double kAimMs = 150;
// And no typed key to wait longer than this: about a frame.
constexpr double kTypingAimMs = 20;
const char* const kValue = "device-1";

// One qtmconnect on its own display, its profile holding count connection
// files, on the device page's list with the name filter's menu open.
class FilterPage {
 public:
  explicit FilterPage(int count) : x_(true) {
    if (!x_.ok()) return;
    folder_ = zvbench::writeDeviceProfile(
        profile_.name(), count,
        std::string("{\"showOnboarding\": false, \"showAllTips\": false, "
                    "\"serverUiGridView\": false, \"serverUiFilterOptions\": [\"name\"], "
                    "\"serverUiFilterBynameEditableInput\": [\"") +
            kValue + "\"]}");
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
    for (int i = 0; i < 600; i++) {
      const std::string shown = app_->linkCommand("dialogs");
      if (shown.find("keepwayListView:") != std::string::npos &&
          shown.find("keepwayLoading:") == std::string::npos)
        break;
      usleep(100000);
    }
    app_->linkCommand("click activeFilter_name");
    ready_ = app_->waitForControl(std::string("editableFilter_") + kValue);
  }
  ~FilterPage() {
    app_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool ready() const { return ready_; }
  std::string log() const { return app_ ? app_->log() : ""; }

  // Presses the typed value (applying or removing it): the ms until the
  // changed list showed, or a negative number when the page did not answer.
  double toggle() {
    const std::string answer = app_->linkCommand(
        std::string("timedclick editableFilter_") + kValue + " keepwayDevices", 60000);
    const size_t at = answer.find("ms ");
    return at == std::string::npos ? -1 : std::atof(answer.c_str() + at + 3);
  }

 private:
  uitest::XServer x_;
  uitest::Profile profile_;
  std::string folder_;
  std::unique_ptr<uitest::AppRun> app_;
  bool ready_ = false;
};

// One qtmconnect on its own display, its profile holding count connection
// files, on the home page with the app bar's search.
class SearchPage {
 public:
  explicit SearchPage(int count) : x_(true) {
    if (!x_.ok()) return;
    folder_ = zvbench::writeDeviceProfile(profile_.name(), count,
                                          "{\"showOnboarding\": false, \"showAllTips\": false}");
    app_ = std::make_unique<uitest::AppRun>(x_, uitest::AppOptions{true, {}, {profile_.env()}});
    if (app_->waitForWindow() == 0) return;
    ready_ = app_->waitForControl(kField, 60000);
  }
  ~SearchPage() {
    app_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool ready() const { return ready_; }
  std::string log() const { return app_ ? app_->log() : ""; }

  // The word typed a key every 120 ms: the longest a key waited, in ms, or
  // a negative number when the page did not answer.
  double type() {
    const std::string answer =
        app_->linkCommand(std::string("timedtype ") + kField + " 120 device-12", 60000);
    const size_t at = answer.find("ms ");
    return at == std::string::npos ? -1 : std::atof(answer.c_str() + at + 3);
  }

 private:
  static constexpr const char* kField = "appBarDeviceSearchBarTOLMARTextFieldTextField";
  uitest::XServer x_;
  uitest::Profile profile_;
  std::string folder_;
  std::unique_ptr<uitest::AppRun> app_;
  bool ready_ = false;
};

void searchTyping(benchmark::State& state, int count) {
  if (geteuid() != 0) {
    state.SkipWithError(
        qtmbench::unavailable("the profile folder is known before the start only as root").c_str());
    return;
  }
  SearchPage page(count);
  if (!page.ready()) {
    state.SkipWithError("the home page did not show the app bar's search");
    std::fprintf(stderr, "%s\n", page.log().c_str());
    return;
  }
  // One round untimed: the search's first work (compiling, caches).
  if (page.type() < 0) {
    state.SkipWithError("the page did not answer the typing");
    return;
  }
  double worst = 0;
  for (auto _ : state) {
    const double ms = page.type();
    if (ms < 0) {
      state.SkipWithError("the page did not answer the typing");
      return;
    }
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["worst_ms"] = worst;
}

void BM_SearchTyping50(benchmark::State& state) { searchTyping(state, 50); }
void BM_SearchTyping10000(benchmark::State& state) { searchTyping(state, 10000); }
// Not a measurement: the aim, a key's longest wait.
void BM_SearchTypingAim(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kTypingAimMs / 1000);
}

// Each iteration applies the filter and removes it; its time is the mean
// of the two.
void filterToggle(benchmark::State& state, int count) {
  if (geteuid() != 0) {
    state.SkipWithError(
        qtmbench::unavailable("the profile folder is known before the start only as root").c_str());
    return;
  }
  FilterPage page(count);
  if (!page.ready()) {
    state.SkipWithError("the device page did not show the name filter's menu");
    std::fprintf(stderr, "%s\n", page.log().c_str());
    return;
  }
  // One round untimed: the first filter's own work (compiling, caches).
  if (page.toggle() < 0 || page.toggle() < 0) {
    state.SkipWithError("the page did not answer the press");
    return;
  }
  double applied = 0, removed = 0;
  for (auto _ : state) {
    const double a = page.toggle();
    const double r = page.toggle();
    if (a < 0 || r < 0) {
      state.SkipWithError("the page did not answer the press");
      return;
    }
    applied += a;
    removed += r;
    state.SetIterationTime((a + r) / 2 / 1000.0);
  }
  state.counters["apply_ms"] = applied / double(state.iterations());
  state.counters["remove_ms"] = removed / double(state.iterations());
}

void BM_DeviceFilter50(benchmark::State& state) { filterToggle(state, 50); }
void BM_DeviceFilter10000(benchmark::State& state) { filterToggle(state, 10000); }
// Not a measurement: the aim, for the goals table's ratio.
void BM_DeviceFilterAim(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kAimMs / 1000);
}

// CTest's run in the sanitizer build only keeps the code working: one
// start (the larger list) and one round. QTM_BENCH_FULL=1 asks for the
// full run there too (the page's speed is the web view's; the address
// book's part is sanitized).
const bool kFull = !qtmbench::kSanitized || std::getenv("QTM_BENCH_FULL") != nullptr;
BENCHMARK(BM_DeviceFilter10000)
    ->UseManualTime()
    ->Iterations(kFull ? 5 : 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTyping10000)
    ->UseManualTime()
    ->Iterations(kFull ? 5 : 1)
    ->Unit(benchmark::kMillisecond);
[[maybe_unused]] const bool kSmallList = [] {
  if (!kFull) return false;
  benchmark::RegisterBenchmark("BM_DeviceFilter50", BM_DeviceFilter50)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_DeviceFilterAim", BM_DeviceFilterAim)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SearchTyping50", BM_SearchTyping50)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SearchTypingAim", BM_SearchTypingAim)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();
QTM_BENCH_RATIO("BM_DeviceFilter10000/iterations:5/manual_time",
                "BM_DeviceFilter50/iterations:5/manual_time");
QTM_BENCH_RATIO("BM_DeviceFilter10000/iterations:5/manual_time",
                "BM_DeviceFilterAim/iterations:1/manual_time");
QTM_BENCH_RATIO("BM_SearchTyping10000/iterations:5/manual_time",
                "BM_SearchTyping50/iterations:5/manual_time");
QTM_BENCH_RATIO("BM_SearchTyping10000/iterations:5/manual_time",
                "BM_SearchTypingAim/iterations:1/manual_time");

}  // namespace
