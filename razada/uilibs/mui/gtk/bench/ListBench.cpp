// Filling a list of three text columns with 500 rows on GTK, against as
// many bare appends of the same texts to a GtkListStore. Each pass empties
// the list (the store) first.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "XServer.h"
#include "mui/MuList.h"
#include "mui/gtk/MuListGtk.h"
#include "mui/gtk/MuiGtk.h"

namespace {

constexpr int kRows = 500;

struct Texts {
  std::vector<std::string> name, kind, size;
  Texts() {
    for (int i = 0; i < kRows; ++i) {
      name.push_back("Parameter number " + std::to_string(i));
      kind.push_back(i % 3 ? "Text" : "Number");
      size.push_back(std::to_string(i * 37 % 1000));
    }
  }
};

const Texts& texts() {
  static Texts t;
  return t;
}

bool gtkReady(benchmark::State& state) {
  bool ok = uitest::inProcessServer().ok() && gdk_display_get_default();
  if (!ok) state.SkipWithError("no display");
  return ok;
}

void BM_ListFill500(benchmark::State& state) {
  if (!gtkReady(state)) return;
  mui::installGtkFactories();
  auto list = std::make_unique<mui::MuListGtk>(nullptr, "list", 0, nullptr);
  list->addColumn(1, mui::MuList::kText, "Name", -1);
  list->addColumn(2, mui::MuList::kText, "Kind", 80);
  list->addColumn(3, mui::MuList::kText, "Size", -1);
  const Texts& t = texts();
  for (auto _ : state) {
    list->deleteAllRows();
    for (int i = 0; i < kRows; ++i)
      list->insertRow(-1, {t.name[i].c_str(), t.kind[i].c_str(), t.size[i].c_str()});
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_ListFill500)->Unit(benchmark::kMicrosecond);

void BM_ListStoreAppend500(benchmark::State& state) {
  if (!gtkReady(state)) return;
  GtkListStore* store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
  const Texts& t = texts();
  for (auto _ : state) {
    gtk_list_store_clear(store);
    for (int i = 0; i < kRows; ++i) {
      GtkTreeIter it;
      gtk_list_store_append(store, &it);
      gtk_list_store_set(store, &it, 0, t.name[i].c_str(), 1, t.kind[i].c_str(), 2,
                         t.size[i].c_str(), -1);
    }
  }
  g_object_unref(store);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(BM_ListStoreAppend500)->Unit(benchmark::kMicrosecond);

QTM_BENCH_RATIO("BM_ListFill500", "BM_ListStoreAppend500");

}  // namespace
