#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/CloudResponse.h"
#include "hostedremoteaccess/ServerEntry.h"
#include "hostedremoteaccess/TeamInfo.h"
#include "plat/Json.h"

#if QTM_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#endif

namespace {

using hostedremoteaccess::ServerEntry;
using hostedremoteaccess::ServerEntryPtr;

// A page of the entry listing: 1,000 computers as the directory sends them.
const plat::MBuf& entryPage() {
  static const plat::MBuf body = [] {
    std::string s = "{\"entries\":[";
    char id[40];
    for (int i = 0; i < 1000; i++) {
      std::snprintf(id, sizeof id, "%08x-1111-4222-8333-%012x", i, i * 7919);
      std::string n = std::to_string(i);
      if (i) s += ",";
      s += "{\"entryId\":\"" + std::string(id) + "\",\"serverId\":\"srv-" + n +
           "\",\"name\":\"Computer " + n +
           "\",\"teamId\":\"5f1c0a7e9b2d4c3e8a6f0b1d\",\"serverPrincipal\":\"principal-" + n +
           "\",\"data\":{\"osName\":\"macOS 14." + std::to_string(i % 7) +
           "\",\"deviceName\":\"Mac mini\",\"machineName\":\"host-" + n +
           "\",\"serverVersion\":\"7.1\",\"macAddrs\":[\"a4:83:e7:00:00:01\",\"a4:83:e7:01:00:02\"]"
           "}}";
    }
    s += "]}";
    plat::MBuf out;
    out.assign(static_cast<int32_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()));
    return out;
  }();
  return body;
}

void BM_ServerEntryPage(benchmark::State& state) {
  const plat::MBuf& body = entryPage();
  for (auto _ : state) {
    auto top = hostedremoteaccess::parseJsonBody(body, "application/json");
    std::vector<ServerEntryPtr> entries;
    const auto& elements = top->get("entries")->asArray().elements();
    entries.reserve(elements.size());
    for (const auto& e : elements)
      if (ServerEntryPtr entry = ServerEntry::create(e->asObject())) entries.push_back(entry);
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}
BENCHMARK(BM_ServerEntryPage)->Unit(benchmark::kMicrosecond);

// The same body through the JSON reader alone, tree freed.
void BM_JsonParseEntryPage(benchmark::State& state) {
  const plat::MBuf& body = entryPage();
  for (auto _ : state) {
    auto top = hostedremoteaccess::parseJsonBody(body, "application/json");
    benchmark::DoNotOptimize(top.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}
BENCHMARK(BM_JsonParseEntryPage)->Unit(benchmark::kMicrosecond);

#if QTM_HAVE_RAPIDJSON
void BM_RapidJsonParseEntryPage(benchmark::State& state) {
  const plat::MBuf& body = entryPage();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseValidateEncodingFlag>(reinterpret_cast<const char*>(body.data()),
                                                   body.size());
    benchmark::DoNotOptimize(d.IsObject());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}
BENCHMARK(BM_RapidJsonParseEntryPage)->Unit(benchmark::kMicrosecond);
QTM_BENCH_RATIO("BM_ServerEntryPage", "BM_RapidJsonParseEntryPage");
QTM_BENCH_RATIO("BM_JsonParseEntryPage", "BM_RapidJsonParseEntryPage");
#endif

// 10 teams of 1,000 entries each in their cache forms.
struct Teams {
  std::vector<hostedremoteaccess::TeamInfo> teams;
  std::vector<std::vector<ServerEntry>> entries;
};

const Teams& teams() {
  static const Teams t = [] {
    Teams out;
    auto top = hostedremoteaccess::parseJsonBody(entryPage(), "application/json");
    for (int i = 0; i < 10; i++) {
      hostedremoteaccess::TeamInfo team;
      team.id = plat::String(("team-" + std::to_string(i)).c_str());
      team.name = plat::String(("Team " + std::to_string(i)).c_str());
      team.active = 1;
      team.roles = {"ADMIN", "OWNER"};
      team.features = {"PER_USER"};
      out.teams.push_back(team);
      out.entries.emplace_back();
      for (const auto& e : top->get("entries")->asArray().elements()) {
        out.entries.back().emplace_back();
        ServerEntry::fromJson(out.entries.back().back(), e->asObject());
      }
    }
    return out;
  }();
  return t;
}

std::vector<uint8_t> writeTeams(const Teams& t) {
  hosted::BedMap doc;
  plat::SharedPtr<hosted::BedSeq> list(new hosted::BedSeq);
  for (size_t i = 0; i < t.teams.size(); i++) {
    plat::SharedPtr<hosted::BedMap> team(new hosted::BedMap);
    hostedremoteaccess::TeamInfo::toBed(t.teams[i], *team);
    plat::SharedPtr<hosted::BedSeq> entries(new hosted::BedSeq);
    for (const ServerEntry& e : t.entries[i]) {
      plat::SharedPtr<hosted::BedMap> m(new hosted::BedMap);
      ServerEntry::toBed(e, *m);
      entries->append(m);
    }
    team->set("entries", entries);
    list->append(team);
  }
  doc.set("teams", list);
  return hosted::bedEncode(doc);
}

void BM_TeamsBedWrite(benchmark::State& state) {
  const Teams& t = teams();
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uint8_t> bytes = writeTeams(t);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TeamsBedWrite)->Unit(benchmark::kMillisecond);

void BM_TeamsBedRead(benchmark::State& state) {
  const std::vector<uint8_t> bytes = writeTeams(teams());
  for (auto _ : state) {
    hosted::BedReader reader(bytes.data(), bytes.size());
    hosted::BedPtr doc = hosted::bedDecode(reader, nullptr, true);
    const hosted::BedSeq& list = doc->asMap().get("teams").asSeq();
    std::vector<hostedremoteaccess::TeamInfo> teamsRead(list.size());
    std::vector<std::vector<ServerEntry>> entriesRead(list.size());
    for (size_t i = 0; i < list.size(); i++) {
      const hosted::BedMap& team = list.at(i)->asMap();
      hostedremoteaccess::TeamInfo::fromBed(teamsRead[i], team);
      const hosted::BedSeq& entries = team.get("entries").asSeq();
      entriesRead[i].resize(entries.size());
      for (size_t j = 0; j < entries.size(); j++)
        ServerEntry::fromBed(entriesRead[i][j], entries.at(j)->asMap(), teamsRead[i].id.get());
    }
    benchmark::DoNotOptimize(entriesRead.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TeamsBedRead)->Unit(benchmark::kMillisecond);

void BM_MemcpyTeamsBed(benchmark::State& state) {
  const std::vector<uint8_t> bytes = writeTeams(teams());
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemcpyTeamsBed)->Unit(benchmark::kMicrosecond);
QTM_BENCH_RATIO("BM_TeamsBedWrite", "BM_MemcpyTeamsBed");
QTM_BENCH_RATIO("BM_TeamsBedRead", "BM_MemcpyTeamsBed");

}  // namespace
