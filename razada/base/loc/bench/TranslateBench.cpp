#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "BenchRatio.h"
#include "loc/Catalogue.h"
#include "loc/LocStrings.h"
#include "loc/Locales.h"
#include "loc/Localize.h"
#include "plat/PlatStrings.h"

namespace {

struct StrLess {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// The identifiers of the platform's catalogues, looked up round-robin.
const std::vector<const char*>& ids() {
  static std::vector<const char*>* v = [] {
    // The process map is built by the first reload, as product start-up does.
    loc::localeParam().setParam("en_US", plat::kPriorityPreference);
    loc::Localize::instance().init({});
    auto* out = new std::vector<const char*>;
    for (const loc::Catalogue* c : {&plat::catalogue(), &loc::catalogue()}) {
      const loc::CatalogueLanguage& en = c->languages[3];
      for (size_t i = 0; i < en.count; i++) out->push_back(en.entries[i].id);
    }
    return out;
  }();
  return *v;
}

// The same lookup without any lock, on a plain map of the English texts.
const std::map<const char*, const char*, StrLess>& plainMap() {
  static auto* m = [] {
    auto* out = new std::map<const char*, const char*, StrLess>;
    for (const char* id : ids()) (*out)[id] = loc::Localize::instance().tableText("en", id);
    return out;
  }();
  return *m;
}

void BM_MapFind(benchmark::State& state) {
  const auto& m = plainMap();  // also builds the store's map, before any thread runs
  const auto& keys = ids();
  size_t i = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.find(keys[i++ % keys.size()])->second);
  }
  state.SetBytesProcessed(state.iterations());
}

void BM_Translate(benchmark::State& state) {
  const auto& keys = ids();
  size_t i = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    benchmark::DoNotOptimize(loc::translate(keys[i++ % keys.size()], nullptr, 0, true));
  }
  state.SetBytesProcessed(state.iterations());
}

BENCHMARK(BM_MapFind)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Translate)->Threads(1)->Threads(4)->UseRealTime();

QTM_BENCH_RATIO("BM_Translate/real_time/threads:1", "BM_MapFind/real_time/threads:1");
QTM_BENCH_RATIO("BM_Translate/real_time/threads:4", "BM_MapFind/real_time/threads:4");
QTM_BENCH_RATIO("BM_Translate/real_time/threads:4", "BM_Translate/real_time/threads:1");

}  // namespace
