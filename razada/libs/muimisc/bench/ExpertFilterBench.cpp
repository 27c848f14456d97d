// One keystroke in the expert page's filter with 500 and 1,000 parameters
// listed: every row deleted, then each inserted and filled again, with the
// value area of the first row. Headless, and on GTK under an X server of its
// own, against as many appends of the same two texts to a bare GtkListStore.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "XServer.h"
#include "loc/Localize.h"
#include "mui/MuEdit.h"
#include "mui/MuList.h"
#include "mui/Mui.h"
#include "mui/gtk/MuiGtk.h"
#include "muimisc/ConfigDlg.h"
#include "muimisc/ExpertSection.h"
#include "plat/Configuration.h"

namespace {

class BenchDlg : public muimisc::ConfigDlg {
 public:
  BenchDlg()
      : ConfigDlg("expertBench", "Options", {800, 600}, kTitleList, 0, nullptr, nullptr, 20) {}
  void commit() override {}
};

// A configuration of n parameters named "Parameter<i>", half numbers and
// half texts, and a dialog with the expert page over it.
struct Page {
  // The registry keeps the texts it is given.
  std::deque<std::string> texts;
  plat::Configuration cfg{"ExpertBench"};
  std::unique_ptr<BenchDlg> dlg;
  muimisc::ExpertSection* expert = nullptr;
  explicit Page(int n, bool shown) {
    cfg.setLogChanges(false);
    for (int i = 0; i < n; ++i) {
      const char* name = texts.emplace_back("Parameter" + std::to_string(i)).c_str();
      if (i % 2)
        cfg.newIntParam(name, "A number", i);
      else
        cfg.newStringParam(name, "A text",
                           texts.emplace_back("value " + std::to_string(i)).c_str());
    }
    dlg = std::make_unique<BenchDlg>();
    expert = new muimisc::ExpertSection(dlg.get(), "expert", nullptr);
    dlg->setConfiguration(&cfg);
    if (shown) {
      dlg->show(nullptr);
      for (int i = 0; i < 50; ++i) gtk_main_iteration_do(FALSE);
    } else {
      dlg->showPage(0);
    }
  }
  // Two filters that keep every row, in turn: each is a keystroke.
  void keystroke(bool odd) {
    expert->filter()->runCommand(mui::MuElement::kCmdSetText, odd ? "par" : "pa");
  }
};

bool gtkReady(benchmark::State& state) {
  bool ok = uitest::inProcessServer().ok() && gdk_display_get_default();
  if (!ok) state.SkipWithError("no display");
  return ok;
}

void run(benchmark::State& state, bool gtk) {
  const int n = int(state.range(0));
  Page page(n, gtk);
  if (page.expert->list()->rowCount() != n) {
    state.SkipWithError("the page does not list every parameter");
    return;
  }
  bool odd = false;
  for (auto _ : state) page.keystroke(odd = !odd);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_ExpertFilterHeadless(benchmark::State& state) {
  mui::installHeadlessFactories();
  loc::Localize::instance().reload();
  run(state, false);
}
BENCHMARK(BM_ExpertFilterHeadless)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ExpertFilterGtk(benchmark::State& state) {
  if (!gtkReady(state)) return;
  mui::installGtkFactories();
  run(state, true);
}
BENCHMARK(BM_ExpertFilterGtk)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ListStoreFill(benchmark::State& state) {
  if (!gtkReady(state)) return;
  const int n = int(state.range(0));
  std::vector<std::string> names, values;
  for (int i = 0; i < n; ++i) {
    names.push_back("Parameter" + std::to_string(i));
    values.push_back(i % 2 ? std::to_string(i) : "value " + std::to_string(i));
  }
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  for (auto _ : state) {
    gtk_list_store_clear(store);
    for (int i = 0; i < n; ++i) {
      GtkTreeIter it;
      gtk_list_store_append(store, &it);
      gtk_list_store_set(store, &it, 0, names[i].c_str(), 1, values[i].c_str(), -1);
    }
  }
  g_object_unref(store);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_ListStoreFill)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

QTM_BENCH_RATIO("BM_ExpertFilterGtk/500", "BM_ListStoreFill/500");
QTM_BENCH_RATIO("BM_ExpertFilterHeadless/500", "BM_ListStoreFill/500");
// Linear: 1,000 parameters at most 2.2 times the time of 500.
QTM_BENCH_RATIO("BM_ExpertFilterGtk/1000", "BM_ExpertFilterGtk/500");
QTM_BENCH_RATIO("BM_ExpertFilterHeadless/1000", "BM_ExpertFilterHeadless/500");

}  // namespace
