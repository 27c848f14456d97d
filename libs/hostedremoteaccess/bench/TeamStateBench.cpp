// A team state's work over its listed entries, each against sorting the
// same entries' identifiers: the ratio should hold as the team grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "hostedremoteaccess/DirBrowserTeam.h"

namespace {

using namespace hostedremoteaccess;

// listedTeam() calls this again for each entry's teamId, so the entries carry the identifier of
// the team that holds them.
TeamInfo benchTeam() {
  TeamInfo t;
  t.id = plat::String("5f1c0a7e9b2d4c3e8a6f0b1d");
  t.name = plat::String("Bench");
  t.active = 1;
  t.roles = {"ADMIN"};
  return t;
}

// A team listed in pages of 1,000 entries, ids in no particular order.
std::unique_ptr<DirBrowserTeam> listedTeam(int64_t n) {
  // Entries are gathered into a page and handed over when it is full: n = 2,500 gives pages of
  // 1,000, 1,000 and 500.
  auto team = std::make_unique<DirBrowserTeam>(benchTeam());
  EntrySlice page;
  char name[32];
  for (int64_t i = 0; i < n; i++) {
    ServerEntryPtr e(new ServerEntry);
    // Multiplying by an odd number modulo 2^64 maps different i to different results, so the
    // identifiers are distinct yet do not rise with i.
    const uint64_t mixed = static_cast<uint64_t>(i) * 0x9e3779b97f4a7c15ull;
    for (int b = 0; b < 8; b++) e->entryId.bytes[b] = static_cast<uint8_t>(mixed >> (8 * b));
    e->entryId.bytes[15] = static_cast<uint8_t>(i);
    // Padding to six digits makes the text order of the names match their numeric order, up to
    // 999,999.
    std::snprintf(name, sizeof name, "Computer %06lld", static_cast<long long>(i));
    e->name = plat::String(name);
    std::snprintf(name, sizeof name, "srv-%lld", static_cast<long long>(i));
    e->host = plat::String(name);
    e->teamId = benchTeam().id;
    page.entries.push_back(e);
    // The second condition sends the last page even when it is not full.
    if (page.entries.size() == 1000 || i == n - 1) {
      team->addEntries(page);
      page = EntrySlice();
    }
  }
  return team;
}

void BM_SortEntryIds(benchmark::State& state) {
  auto team = listedTeam(state.range(0));
  std::vector<plat::Uuid> ids;
  for (const ServerEntryPtr& e : team->entries.entries) ids.push_back(e->entryId);
  std::vector<plat::Uuid> work;
  for (auto _ : state) {
    // Each turn sorts a new copy in the original order; sorting the same vector again would
    // measure input that is already sorted.
    work = ids;
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
}

void BM_TeamGetRecords(benchmark::State& state) {
  auto team = listedTeam(state.range(0));
  vwr::ServerRecs records;
  for (auto _ : state) {
    records.clear();
    // Set on every turn, so that each call starts from a team marked as changed.
    team->changed = true;
    team->getRecords(records, false);
    benchmark::DoNotOptimize(records.data());
  }
}

// Both states have the same team and the same entries, so no early difference cuts the comparison
// short.
void BM_TeamEquals(benchmark::State& state) {
  auto team = listedTeam(state.range(0));
  DirBrowserTeam other(team->team);
  other.takeEntriesFrom(*team);
  for (auto _ : state) benchmark::DoNotOptimize(team->equals(other));
}

// A new state of the team (as each fetch makes) takes the entries over and
// goes again.
void BM_TeamTakeEntries(benchmark::State& state) {
  auto team = listedTeam(state.range(0));
  for (auto _ : state) {
    // The new state is built and destroyed inside the loop, so both are part of the time. The
    // source team serves every turn.
    DirBrowserTeam other(team->team);
    other.takeEntriesFrom(*team);
    benchmark::DoNotOptimize(other.entries.entries.data());
  }
}

// These sizes become the name suffixes, such as "/1000", that the ratios below refer to; change
// both together.
#define TEAM_SIZES Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_SortEntryIds)->TEAM_SIZES;
BENCHMARK(BM_TeamGetRecords)->TEAM_SIZES;
BENCHMARK(BM_TeamEquals)->TEAM_SIZES;
BENCHMARK(BM_TeamTakeEntries)->TEAM_SIZES;

// Each ratio pairs runs of equal size, so growth in the sorting itself is already allowed for.
QTM_BENCH_RATIO("BM_TeamGetRecords/1000", "BM_SortEntryIds/1000");
QTM_BENCH_RATIO("BM_TeamGetRecords/10000", "BM_SortEntryIds/10000");
QTM_BENCH_RATIO("BM_TeamGetRecords/100000", "BM_SortEntryIds/100000");
QTM_BENCH_RATIO("BM_TeamEquals/1000", "BM_SortEntryIds/1000");
QTM_BENCH_RATIO("BM_TeamEquals/10000", "BM_SortEntryIds/10000");
QTM_BENCH_RATIO("BM_TeamEquals/100000", "BM_SortEntryIds/100000");
QTM_BENCH_RATIO("BM_TeamTakeEntries/1000", "BM_SortEntryIds/1000");
QTM_BENCH_RATIO("BM_TeamTakeEntries/10000", "BM_SortEntryIds/10000");
QTM_BENCH_RATIO("BM_TeamTakeEntries/100000", "BM_SortEntryIds/100000");

}  // namespace
