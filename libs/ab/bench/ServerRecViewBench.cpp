// What every rebuild of the device list costs the merged record view:
// loading the user records from their files, against a plain loop that
// reads the same files in the same run; asking the browsers again, against
// the same records keyed anew in the view's own map; and listing, against
// copying the lists' handles. Over 1,000 and 5,000 record files.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "ReadFiles.h"
#include "ab/ServerRecView.h"

namespace {

// A folder of record files, a third of them made from browsed records.
struct Folder {
  std::string path;
  std::vector<vwr::ServerRecPtr> browsed;

  explicit Folder(int n) {
    char tmpl[] = "/tmp/qtm-abbench-XXXXXX";
    path = mkdtemp(tmpl) ? tmpl : "";
    vwr::ServerRecStoreFile store(path.c_str(), "tolmar");
    for (int i = 0; i < n; i++) {
      vwr::ServerRec r;
      r.ensureUuid();
      r.setHost(("host" + std::to_string(i) + ".example.com::5900").c_str());
      r.setField("FriendlyName", ("Computer " + std::to_string(i)).c_str());
      r.setField("UserName", "$USER");
      r.setField("Encryption", "AlwaysMaximum");
      r.setField("ConnTime", "2025-05-01T12:00:00Z");
      if (i % 3 == 0) {
        vwr::ServerRecPtr b(new vwr::ServerRec);
        b->ensureUuid();
        b->props[plat::String("BrowsedName")] =
            plat::String(("Browsed " + std::to_string(i)).c_str());
        b->props[plat::String("OnlineStatus")] = plat::String(i % 2 ? "1" : "2");
        browsed.push_back(b);
        r.browsedUuid = b->uuid;
      }
      store.save(r);
    }
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

Folder& folder(int n) {
  static std::map<int, std::unique_ptr<Folder>> made;
  auto& f = made[n];
  if (!f) f = std::make_unique<Folder>(n);
  return *f;
}

// The browsed records in ten scopes, all reported changed at every ask, as
// the offline teams do.
struct Browser : ab::ServerRecBrowser {
  std::vector<vwr::ServerRecs> scopes{10};
  Browser(ab::ServerRecView* view, const std::vector<vwr::ServerRecPtr>& recs)
      : ServerRecBrowser(view) {
    for (size_t i = 0; i < recs.size(); i++) scopes[i % scopes.size()].push_back(recs[i]);
  }
  void getScopes(ab::Scopes& out) override {
    for (size_t i = 0; i < scopes.size(); i++) {
      ab::Scope s;
      s.id = plat::String(("scope" + std::to_string(i)).c_str());
      s.order = int32_t(i);
      s.browser = this;
      out.push_back(s);
    }
  }
  bool getRecs(const char* id, vwr::ServerRecs& out) override {
    out = scopes[size_t(std::atoi(id + 5))];
    return true;
  }
};

void BM_ReadRecordFiles(benchmark::State& state) {
  Folder& f = folder(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qtmbench::readFolderFiles(f.path, false));
}

void BM_ReloadUserRecs(benchmark::State& state) {
  Folder& f = folder(int(state.range(0)));
  vwr::ServerRecStoreFile store(f.path.c_str(), "tolmar");
  ab::ServerRecView view(&store);
  Browser browser(&view, f.browsed);
  view.refreshScopes();
  for (auto _ : state) view.reloadUserRecs();
}

void BM_RefreshScopes(benchmark::State& state) {
  Folder& f = folder(int(state.range(0)));
  vwr::ServerRecStoreFile store(f.path.c_str(), "tolmar");
  ab::ServerRecView view(&store);
  Browser browser(&view, f.browsed);
  view.reloadUserRecs();
  for (auto _ : state) view.refreshScopes();
}

// A view loaded and browsed, with the three filters the lists use: all,
// one scope, online only.
struct ListedView {
  vwr::ServerRecStoreFile store;
  ab::ServerRecView view{&store};
  Browser browser;
  ab::ServerRecView::Filter filters[3];
  explicit ListedView(Folder& f) : store(f.path.c_str(), "tolmar"), browser(&view, f.browsed) {
    view.reloadUserRecs();
    view.refreshScopes();
    filters[1].scopeId = plat::String("scope3");
    filters[2].onlineStatus = 2;
  }
};

void BM_ListRecs(benchmark::State& state) {
  ListedView l(folder(int(state.range(0))));
  vwr::ServerRecs out;
  for (auto _ : state) {
    for (const ab::ServerRecView::Filter& filter : l.filters) l.view.listRecs(out, filter);
    benchmark::DoNotOptimize(out.data());
  }
}

// The floor of asking the browsers again: their records handed over and
// keyed by id in a fresh map of the view's kind, with their scope.
void BM_KeyBrowsedRecs(benchmark::State& state) {
  Folder& f = folder(int(state.range(0)));
  vwr::ServerRecStoreFile store(f.path.c_str(), "tolmar");
  ab::ServerRecView view(&store);
  Browser browser(&view, f.browsed);
  for (auto _ : state) {
    ab::ServerRecView::BrowsedMap map;
    for (size_t i = 0; i < browser.scopes.size(); i++) {
      vwr::ServerRecs recs;
      browser.getRecs(("scope" + std::to_string(i)).c_str(), recs);
      const plat::String scope(("scope" + std::to_string(i)).c_str());
      for (const vwr::ServerRecPtr& r : recs) {
        ab::ServerRecView::BrowsedRec& entry = map[r->uuid];
        entry.rec = r;
        entry.scopeId = scope;
      }
    }
    benchmark::DoNotOptimize(map.size());
  }
}

// The floor of listing: the handles of the same three lists copied out.
void BM_CopyListHandles(benchmark::State& state) {
  ListedView l(folder(int(state.range(0))));
  vwr::ServerRecs lists[3];
  for (int i = 0; i < 3; i++) l.view.listRecs(lists[i], l.filters[i]);
  vwr::ServerRecs out;
  for (auto _ : state) {
    for (const vwr::ServerRecs& list : lists) {
      out.clear();
      out.insert(out.end(), list.begin(), list.end());
    }
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_ReadRecordFiles)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyBrowsedRecs)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyListHandles)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadUserRecs)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshScopes)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRecs)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_ReloadUserRecs/1000", "BM_ReadRecordFiles/1000");
QTM_BENCH_RATIO("BM_ReloadUserRecs/5000", "BM_ReadRecordFiles/5000");
QTM_BENCH_RATIO("BM_RefreshScopes/1000", "BM_KeyBrowsedRecs/1000");
QTM_BENCH_RATIO("BM_RefreshScopes/5000", "BM_KeyBrowsedRecs/5000");
QTM_BENCH_RATIO("BM_ListRecs/1000", "BM_CopyListHandles/1000");
QTM_BENCH_RATIO("BM_ListRecs/5000", "BM_CopyListHandles/5000");

}  // namespace
