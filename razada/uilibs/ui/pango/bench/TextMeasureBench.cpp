// Measuring a column of 40 labels, as a layout does on every pass: the first
// pass lays each label out, the second answers from the memo. The baseline
// is the same number of bare pango_layout_get_pixel_size calls.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "BenchRatio.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/TextMeasure.h"

namespace {

constexpr int kRows = 40;

const std::vector<ui::AttrString>& labels() {
  static std::vector<ui::AttrString> v = [] {
    std::vector<ui::AttrString> l;
    for (int i = 0; i < kRows; ++i) {
      std::string text = "Label number " + std::to_string(i) + " of the settings page:";
      l.emplace_back(text.c_str(), plat::Markup::Style(), nullptr);
    }
    return l;
  }();
  return v;
}

void measureColumn(ui::TextMeasure& m) {
  for (const ui::AttrString& s : labels()) {
    benchmark::DoNotOptimize(m.lineWidth(s, 0));
    benchmark::DoNotOptimize(m.heightForWidth(s, 400, 0));
  }
}

void BM_TextMeasureFirstPass(benchmark::State& state) {
  ui::TextMeasure m;
  for (auto _ : state) {
    ui::TextMeasure::clearMemo();
    measureColumn(m);
  }
}
BENCHMARK(BM_TextMeasureFirstPass)->Unit(benchmark::kMicrosecond);

void BM_TextMeasureSecondPass(benchmark::State& state) {
  ui::TextMeasure m;
  ui::TextMeasure::clearMemo();
  measureColumn(m);
  for (auto _ : state) measureColumn(m);
}
BENCHMARK(BM_TextMeasureSecondPass)->Unit(benchmark::kMicrosecond);

// Two bare measures per label, as the passes above make.
void BM_PangoPixelSize(benchmark::State& state) {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(context, 96);
  for (auto _ : state) {
    for (const ui::AttrString& s : labels()) {
      for (int width : {-1, 400}) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_text(layout, s.utf8().c_str(), s.length());
        pango_layout_set_attributes(layout, s.attributes());
        pango_layout_set_width(layout, width < 0 ? -1 : width * PANGO_SCALE);
        int w, h;
        pango_layout_get_pixel_size(layout, &w, &h);
        benchmark::DoNotOptimize(w + h);
        g_object_unref(layout);
      }
    }
  }
  g_object_unref(context);
}
BENCHMARK(BM_PangoPixelSize)->Unit(benchmark::kMicrosecond);

QTM_BENCH_RATIO("BM_TextMeasureFirstPass", "BM_PangoPixelSize");
QTM_BENCH_RATIO("BM_TextMeasureSecondPass", "BM_TextMeasureFirstPass");

}  // namespace
