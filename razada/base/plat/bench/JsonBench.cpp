#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "BenchRatio.h"
#include "plat/Json.h"
#include "rdr/MemOutStream.h"
#include "rdr/TextWriter.h"

#if QTM_HAVE_SIMDJSON
#include <simdjson.h>
#endif
#if QTM_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#endif

namespace {

// A cloud directory listing of about 5 MB: an object holding an array of
// server entries with names, numbers, flags, a time, tags and a nested object.
const std::string& listing() {
  static const std::string text = [] {
    std::string s = "{\"total\":0,\"servers\":[";
    for (int i = 0; s.size() < 5 * 1000 * 1000; ++i) {
      if (i) s += ",";
      std::string n = std::to_string(i);
      s += "\n  {\"serverName\":\"host-" + n +
           ".example.internal\",\"id\":" + std::to_string(1000000007LL * i % 9000000000000LL) +
           ",\"online\":" + (i % 3 ? "true" : "false") + ",\"lastSeen\":\"2024-05-" +
           std::to_string(10 + i % 20) + "T12:34:56Z\"" +
           ",\"owner\":\"Ren\\u00e9e M\\u00fcller \\\"ops\\\"\"" +
           ",\"tags\":[\"prod\",\"eu-west\",\"group-" + std::to_string(i % 17) + "\"]" +
           ",\"address\":{\"ip\":\"10." + std::to_string(i % 256) + ".0.1\",\"port\":5900}" +
           ",\"note\":null}";
    }
    s += "\n]}";
    return s;
  }();
  return text;
}

// A cloud device list of 5,000 records (about 2 MB): ids, names, addresses,
// times, a group, flags and a few short arrays, as a team's listing sends.
const std::string& deviceList() {
  static const std::string text = [] {
    std::string s = "{\"devices\":[";
    for (int i = 0; i < 5000; ++i) {
      if (i) s += ",";
      std::string n = std::to_string(i);
      char uuid[40];
      std::snprintf(uuid, sizeof uuid, "%08x-4b1d-4c2e-9f00-%012d", i * 2654435761u, i);
      s += "{\"deviceId\":\"" + std::string(uuid) + "\",\"name\":\"Computer " + n +
           "\",\"hostAddress\":\"host" + n +
           ".example.com::5900\",\"online\":" + (i % 4 ? "true" : "false") +
           ",\"lastConnected\":\"2025-05-" + std::to_string(10 + i % 20) +
           "T12:00:00Z\",\"groupId\":" + std::to_string(i % 40) +
           ",\"os\":\"linux\",\"version\":\"7.12." + std::to_string(i % 9) +
           "\",\"capabilities\":[\"view\",\"files\",\"chat\"],\"owner\":{\"email\":"
           "\"user" +
           std::to_string(i % 50) + "@example.com\",\"id\":" + std::to_string(100000 + i % 50) +
           "},\"note\":null}";
    }
    s += "]}";
    return s;
  }();
  return text;
}

// Parse and free of a document, each round.
void parseLoop(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    plat::JsonReader reader(text.data(), static_cast<int32_t>(text.size()));
    plat::JsonPtr v = plat::JsonValue::parse(reader);
    benchmark::DoNotOptimize(v.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JsonParseDevices(benchmark::State& state) { parseLoop(state, deviceList()); }

BENCHMARK(BM_JsonParseDevices)->Unit(benchmark::kMillisecond);

void BM_JsonParse(benchmark::State& state) { parseLoop(state, listing()); }

void BM_JsonWrite(benchmark::State& state) {
  const std::string& text = listing();
  plat::JsonReader reader(text.data(), static_cast<int32_t>(text.size()));
  plat::JsonPtr v = plat::JsonValue::parse(reader);
  size_t written = 0;
  for (auto _ : state) {
    rdr::MemOutStream out(8 << 20);
    rdr::TextWriter w(out);
    v->write(w, 0);
    written = static_cast<size_t>(out.length());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

// The same without the time of freeing the tree.
void BM_JsonParseKeep(benchmark::State& state) {
  const std::string& text = listing();
  for (auto _ : state) {
    plat::JsonReader reader(text.data(), static_cast<int32_t>(text.size()));
    plat::JsonPtr v = plat::JsonValue::parse(reader);
    benchmark::DoNotOptimize(v.get());
    state.PauseTiming();
    v.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseKeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

#if QTM_HAVE_RAPIDJSON
void rapidParseLoop(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    benchmark::DoNotOptimize(d.IsObject());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RapidJsonParse(benchmark::State& state) { rapidParseLoop(state, listing()); }

void BM_RapidJsonWrite(benchmark::State& state) {
  const std::string& text = listing();
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  size_t written = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buf;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
    w.SetIndent(' ', 2);
    d.Accept(w);
    written = buf.GetSize();
    benchmark::DoNotOptimize(buf.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void BM_RapidJsonParseKeep(benchmark::State& state) {
  const std::string& text = listing();
  for (auto _ : state) {
    auto d = std::make_unique<rapidjson::Document>();
    d->Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    benchmark::DoNotOptimize(d->IsObject());
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);

void BM_RapidJsonParseDevices(benchmark::State& state) { rapidParseLoop(state, deviceList()); }

BENCHMARK(BM_RapidJsonParseDevices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonParseKeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonWrite)->Unit(benchmark::kMillisecond);

QTM_BENCH_RATIO("BM_JsonParse", "BM_RapidJsonParse");
QTM_BENCH_RATIO("BM_JsonParseDevices", "BM_RapidJsonParseDevices");
QTM_BENCH_RATIO("BM_JsonParseKeep", "BM_RapidJsonParseKeep");
QTM_BENCH_RATIO("BM_JsonWrite", "BM_RapidJsonWrite");
#endif

#if QTM_HAVE_SIMDJSON
// simdjson's DOM parse, its parser kept from one document to the next as it
// is meant to be used: the floor of parsing these bytes into a tree.
void simdParseLoop(benchmark::State& state, const std::string& text) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(text);
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson refused the text");
      break;
    }
    benchmark::DoNotOptimize(doc.is_object());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SimdjsonParse(benchmark::State& state) { simdParseLoop(state, listing()); }
void BM_SimdjsonParseDevices(benchmark::State& state) { simdParseLoop(state, deviceList()); }
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonParseDevices)->Unit(benchmark::kMillisecond);
QTM_BENCH_RATIO("BM_JsonParse", "BM_SimdjsonParse");
QTM_BENCH_RATIO("BM_JsonParseDevices", "BM_SimdjsonParseDevices");
#endif

}  // namespace
