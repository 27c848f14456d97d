// A full relayout of a dialog-sized column six levels deep holding 200
// labelled controls. Headless, against the same number of memoised text
// measures (the ratio is the layout's own cost); on GTK under Xvfb, with the
// widgets allocated, against one 60 Hz frame.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "XServer.h"
#include "mui/MuCommonHeadless.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "mui/gtk/LabelledControl.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/TextMeasure.h"

namespace {

using namespace mui;

constexpr int kControls = 200;
constexpr int kLevels = 6;

uint64_t gTextMeasures = 0;

std::string labelOf(int i) { return "Setting number " + std::to_string(i) + ":"; }

// A label in front of a control. Headless it measures its label with the
// memoised measurer and takes a fixed control width; on GTK a GtkEntry.
class Labelled : public MuElement {
 public:
  Labelled(MuContainer* parent, int i, bool gtk)
      : MuElement(parent, nullptr, labelOf(i).c_str()),
        text_(label(), plat::Markup::Style(), nullptr) {
    if (!gtk) {
      setPeer(std::make_unique<MuCommonHeadless>(this));
      return;
    }
    control_ = std::make_unique<LabelledControl>(label(), gtk_entry_new());
    setPeer(std::make_unique<MuCommonGtk>(this, control_->container()));
  }
  ~Labelled() override {
    setPeer(nullptr);
    control_.reset();
  }
  void setSize(Size size) override {
    MuElement::setSize(size);
    if (control_) control_->layout();
  }
  int32_t textWidth(int32_t) override {
    if (control_) return control_->textWidth();
    ++gTextMeasures;
    return measurer_.lineWidth(text_, 0) + Mui::metricPixels(kMetricLabelGap) + 120;
  }
  int32_t textHeight(int32_t width) override {
    if (control_) return 34;
    ++gTextMeasures;
    return std::max(28, measurer_.heightForWidth(text_, std::max(1, width - 120), 0));
  }

 private:
  ui::AttrString text_;
  ui::TextMeasure measurer_;
  std::unique_ptr<LabelledControl> control_;
};

// Columns and rows by turns; each level holds its share of the controls and
// the next level.
std::unique_ptr<MuLayout> buildColumn(bool gtk) {
  std::unique_ptr<MuLayout> root = muLayoutFactory(nullptr, "dlg", MuLayout::kVertical);
  MuLayout* at = root.get();
  int made = 0;
  for (int level = 0; level < kLevels; ++level) {
    int n = level == kLevels - 1 ? kControls - made : kControls / kLevels;
    for (int i = 0; i < n; ++i) {
      auto e = std::make_unique<Labelled>(at, made++, gtk);
      at->addChild(std::move(e));
    }
    if (level < kLevels - 1) {
      uint32_t o =
          at->orientation() == MuLayout::kVertical ? MuLayout::kHorizontal : MuLayout::kVertical;
      MuLayout* next = MuLayout::create(at, nullptr, o);
      at->setChildMode(next, MuLayout::kStretch, 1);
      at = next;
    }
  }
  return root;
}

void BM_LayoutRelayoutHeadless(benchmark::State& state) {
  installHeadlessFactories();
  auto root = buildColumn(false);
  root->setSize({7000, 9000});
  MuLayout::measureCalls = 0;
  gTextMeasures = 0;
  for (auto _ : state) root->layoutChildren();
  state.counters["child_measures_per_pass"] =
      double(MuLayout::measureCalls) / double(state.iterations());
  state.counters["text_measures_per_pass"] = double(gTextMeasures) / double(state.iterations());
}
BENCHMARK(BM_LayoutRelayoutHeadless)->Unit(benchmark::kMicrosecond);

// As many memoised measures as one headless pass makes.
void BM_MemoisedTextMeasures(benchmark::State& state) {
  installHeadlessFactories();
  auto root = buildColumn(false);
  root->setSize({7000, 9000});
  gTextMeasures = 0;
  root->layoutChildren();
  const uint64_t perPass = gTextMeasures;
  std::vector<ui::AttrString> texts;
  for (int i = 0; i < kControls; ++i)
    texts.emplace_back(labelOf(i).c_str(), plat::Markup::Style(), nullptr);
  ui::TextMeasure m;
  for (auto _ : state) {
    for (uint64_t i = 0; i < perPass; ++i)
      benchmark::DoNotOptimize(m.lineWidth(texts[i % kControls], 0));
  }
}
BENCHMARK(BM_MemoisedTextMeasures)->Unit(benchmark::kMicrosecond);

QTM_BENCH_RATIO("BM_LayoutRelayoutHeadless", "BM_MemoisedTextMeasures");

// On GTK: the toolkit's pass and GTK's allocation of every widget, the
// window's width changing each time so that everything moves.
void BM_LayoutRelayoutGtk(benchmark::State& state) {
  static uitest::XServer x{false, "1920x1080x24"};
  if (!x.ok()) {
    state.SkipWithError("no X server");
    return;
  }
  x.useInThisProcess();
  if (!gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no display");
    return;
  }
  installGtkFactories();
  auto root = buildColumn(true);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), MuCommonGtk::widgetOf(root.get(), true));
  root->setSize({1800, 1000});
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  int64_t ns = 0;
  int i = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    root->setSize({1800 - (++i % 2) * 40, 1000});
    gtk_container_check_resize(GTK_CONTAINER(window));
    ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                               start)
              .count();
  }
  gtk_widget_destroy(window);
  root.reset();
  const double perPass = ns ? double(ns) / double(state.iterations()) : 0;
  // For the goals table, in the form of the ratio lines: a frame's time over a pass's.
  if (perPass > 0)
    std::printf("ratio BM_LayoutRelayoutGtk/real_time / 60 Hz frame = %.3f\n",
                (1e9 / 60) / perPass);
}
BENCHMARK(BM_LayoutRelayoutGtk)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
