// One refresh's swap in the directory browser: a new team list built beside
// the current one (each team taking the current entries over), compared and
// swapped in, then the records of every team handed out with the "TeamId"
// check of the address-book records linked to them; against sorting the
// same entries' identifiers. The ratio should hold as the directory grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "ab/ServerRecView.h"
#include "hostedremoteaccess/DirBrowser.h"

namespace {

using namespace hostedremoteaccess;

constexpr int64_t kTeams = 10;

plat::Uuid entryId(int64_t i) {
  plat::Uuid id;
  const uint64_t mixed = static_cast<uint64_t>(i) * 0x9e3779b97f4a7c15ull;
  for (int b = 0; b < 8; b++) id.bytes[b] = static_cast<uint8_t>(mixed >> (8 * b));
  id.bytes[15] = static_cast<uint8_t>(i);
  return id;
}

// n entries over ten teams listed in pages of 1,000, each team with a group
// of its first hundred entries; one entry in ten has an address-book record
// linked to it.
struct Directory {
  explicit Directory(int64_t n) : view(nullptr) {
    char text[32];
    for (int64_t t = 0; t < kTeams; t++) {
      TeamInfo info;
      std::snprintf(text, sizeof text, "team-%lld", static_cast<long long>(t));
      info.id = plat::String(text);
      info.name = info.id;
      info.active = 1;
      DirBrowserTeam& team = teams.append(info);
      team.tag = plat::String("\"v1\"");
      TeamGroup group;
      group.id = plat::String("g");
      group.name = plat::String("Group");
      EntrySlice page;
      for (int64_t i = t; i < n; i += kTeams) {
        ServerEntryPtr e(new ServerEntry);
        e->entryId = entryId(i);
        std::snprintf(text, sizeof text, "Computer %06lld", static_cast<long long>(i));
        e->name = plat::String(text);
        std::snprintf(text, sizeof text, "srv-%lld", static_cast<long long>(i));
        e->host = plat::String(text);
        e->teamId = info.id;
        page.entries.push_back(e);
        if (group.members.size() < 100) group.members.insert(e->entryId);
        if (i % 10 == 0) {
          vwr::ServerRecPtr mine(new vwr::ServerRec);
          mine->ensureUuid();
          mine->browsedUuid = e->entryId;
          mine->setField("TeamId", info.id.get());
          view.putUserRec(mine);
        }
        if (page.entries.size() == 1000 || i + kTeams >= n) {
          team.addEntries(page);
          page = EntrySlice();
        }
      }
      team.groups.push_back(group);
    }
  }
  DirBrowserTeams teams;
  ab::ServerRecView view;
};

void BM_SortDirectoryIds(benchmark::State& state) {
  std::vector<plat::Uuid> ids;
  for (int64_t i = 0; i < state.range(0); i++) ids.push_back(entryId(i));
  std::vector<plat::Uuid> work;
  for (auto _ : state) {
    work = ids;
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
}

void BM_DirBrowserSwap(benchmark::State& state) {
  Directory d(state.range(0));
  vwr::ServerRecs records;
  for (auto _ : state) {
    DirBrowserTeams fetched;
    for (const auto& t : d.teams) {
      DirBrowserTeam& next = fetched.append(t->team);
      next.groups = t->groups;
      next.tag = t->tag;
      next.takeEntriesFrom(*t);
      next.needsFetch = false;
    }
    benchmark::DoNotOptimize(DirBrowser::swapTeams(d.teams, fetched));
    for (const auto& t : d.teams) {
      records.clear();
      t->changed = true;
      t->getRecords(records, false);
      DirBrowser::fixTeamIds(d.view, records);
    }
  }
}

#define DIRECTORY_SIZES Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_SortDirectoryIds)->DIRECTORY_SIZES;
BENCHMARK(BM_DirBrowserSwap)->DIRECTORY_SIZES;

QTM_BENCH_RATIO("BM_DirBrowserSwap/1000", "BM_SortDirectoryIds/1000");
QTM_BENCH_RATIO("BM_DirBrowserSwap/10000", "BM_SortDirectoryIds/10000");
QTM_BENCH_RATIO("BM_DirBrowserSwap/100000", "BM_SortDirectoryIds/100000");

}  // namespace
