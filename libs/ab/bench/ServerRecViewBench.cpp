// What every rebuild of the device list costs the merged record view:
// loading the user records from their files, asking the browsers again and
// listing, over 1,000 and 5,000 record files, each against a plain loop that
// reads the same files in the same run.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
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
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    size_t bytes = 0;
    DIR* dir = opendir(f.path.c_str());
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      int fd = open((f.path + "/" + e->d_name).c_str(), O_RDONLY | O_CLOEXEC);
      for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) bytes += size_t(n);
      close(fd);
    }
    closedir(dir);
    benchmark::DoNotOptimize(bytes);
  }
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

void BM_ListRecs(benchmark::State& state) {
  Folder& f = folder(int(state.range(0)));
  vwr::ServerRecStoreFile store(f.path.c_str(), "tolmar");
  ab::ServerRecView view(&store);
  Browser browser(&view, f.browsed);
  view.reloadUserRecs();
  view.refreshScopes();
  ab::ServerRecView::Filter all, scoped, online;
  scoped.scopeId = plat::String("scope3");
  online.onlineStatus = 2;
  vwr::ServerRecs out;
  for (auto _ : state) {
    view.listRecs(out, all);
    view.listRecs(out, scoped);
    view.listRecs(out, online);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_ReadRecordFiles)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadUserRecs)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshScopes)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRecs)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_ReloadUserRecs/1000", "BM_ReadRecordFiles/1000");
QTM_BENCH_RATIO("BM_ReloadUserRecs/5000", "BM_ReadRecordFiles/5000");
QTM_BENCH_RATIO("BM_RefreshScopes/1000", "BM_ReadRecordFiles/1000");
QTM_BENCH_RATIO("BM_RefreshScopes/5000", "BM_ReadRecordFiles/5000");
QTM_BENCH_RATIO("BM_ListRecs/1000", "BM_ReadRecordFiles/1000");
QTM_BENCH_RATIO("BM_ListRecs/5000", "BM_ReadRecordFiles/5000");

}  // namespace
