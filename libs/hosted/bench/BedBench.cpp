/*
 * Times the encoding and decoding of BED documents against a plain memory copy of the same bytes
 * and, where libcbor is available, against CBOR for the same tree. Two sample documents, a large
 * directory and a small poll answer, are built on first use and then shared by the benchmarks,
 * both as trees and as encoded bytes. A further benchmark writes growing numbers of distinct texts
 * to show how the writer scales. Benchmarks are paired by name to report ratios.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "hosted/Bed.h"
#include "plat/Time.h"
#include "rdr/MemOutStream.h"

#if QTM_HAVE_LIBCBOR
#include <cbor.h>
#endif

namespace {

using hosted::BedPtr;

BedPtr str(const std::string& s) { return BedPtr(new hosted::BedString(s)); }
BedPtr num(int64_t v) { return BedPtr(new hosted::BedInt(v)); }

// A directory answer: 10 teams of 1000 computers each.
BedPtr directory() {
  BedPtr doc(new hosted::BedMap);
  BedPtr teams(new hosted::BedSeq);
  for (int t = 0; t < 10; t++) {
    BedPtr team(new hosted::BedMap);
    team->asMap().setString("dir/team-id", "team-" + std::to_string(t));
    team->asMap().setString("dir/team-name", "Operations team " + std::to_string(t));
    BedPtr entries(new hosted::BedSeq);
    for (int i = 0; i < 1000; i++) {
      BedPtr e(new hosted::BedMap);
      hosted::BedMap& m = e->asMap();
      // The number runs on across teams, so ids and names are distinct in all 10,000 entries: team
      // 3, entry 5 gives 3005.
      std::string n = std::to_string(t * 1000 + i);
      m.setString("dir/server-id", "srv-" + n + "-4f1c2a9e");
      m.setString("dir/name", "host-" + n + ".example.internal");
      m.set("dir/version", num(70000 + i));
      m.setBool("dir/online", i % 3 != 0);
      // The day stays within 1 to 28, which is valid in any month: entry 27 gives 28, entry 28
      // gives 1 again.
      m.set("dir/last-seen",
            BedPtr(new hosted::BedTime(plat::makeTime(2025, 5, 1 + i % 28, 12, 34, 56))));
      uint8_t ip[4] = {10, static_cast<uint8_t>(t), static_cast<uint8_t>(i >> 8),
                       static_cast<uint8_t>(i)};
      m.set("any/ip-address", BedPtr(new hosted::BedOpaque(ip, 4)));
      BedPtr tags(new hosted::BedSeq);
      tags->asSeq().append(str("prod"));
      // Only 17 group texts occur, so most of these repeat an earlier one, while the ids and names
      // above do not. The document thus mixes repeated and new texts.
      tags->asSeq().append(str("group-" + std::to_string(i % 17)));
      m.set("dir/tags", tags);
      entries->asSeq().append(e);
    }
    team->asMap().set("dir/entries", entries);
    teams->asSeq().append(team);
  }
  doc->asMap().set("dir/teams", teams);
  return doc;
}

// A rendezvous poll answer carrying one offer.
BedPtr pollAnswer() {
  BedPtr doc(new hosted::BedMap);
  hosted::BedMap& m = doc->asMap();
  m.set("rns/poll-timeout-secs", num(60));
  BedPtr actions(new hosted::BedSeq);
  BedPtr offer(new hosted::BedMap);
  offer->asMap().setString("rns/action", "offer");
  offer->asMap().setString("rns/correlation-id", "6f1d0c3e-8a52-4b1e-9d0f-1f2e3d4c5b6a");
  offer->asMap().setString("any/principal", "srv-1234-4f1c2a9e");
  std::string appData(600, 'a');
  offer->asMap().set(
      "any/application-data",
      BedPtr(new hosted::BedOpaque(appData.data(), static_cast<int32_t>(appData.size()))));
  BedPtr cands(new hosted::BedSeq);
  for (int i = 0; i < 6; i++) {
    BedPtr c(new hosted::BedMap);
    uint8_t ip[4] = {192, 168, 1, static_cast<uint8_t>(i)};
    c->asMap().set("any/ip-address", BedPtr(new hosted::BedOpaque(ip, 4)));
    c->asMap().set("stn/port", num(50000 + i));
    // Candidates 0 to 2 are "host" and 3 to 5 "srflx", with ports 50000 to 50005.
    c->asMap().setString("stn/type", i < 3 ? "host" : "srflx");
    cands->asSeq().append(c);
  }
  offer->asMap().set("stn/candidates", cands);
  actions->asSeq().append(offer);
  m.set("rns/actions", actions);
  return doc;
}

// Built by the first call and kept until the program ends, so the reference stays valid. The
// benchmarks call this while preparing arguments, before the timed loop, so building is not
// measured.
const BedPtr& directoryTree() {
  static BedPtr d = directory();
  return d;
}
const BedPtr& pollTree() {
  static BedPtr p = pollAnswer();
  return p;
}
const std::vector<uint8_t>& directoryBytes() {
  static const std::vector<uint8_t> b = hosted::bedEncode(*directoryTree());
  return b;
}
const std::vector<uint8_t>& pollBytes() {
  static const std::vector<uint8_t> b = hosted::bedEncode(*pollTree());
  return b;
}

// size is the known encoded length: it sizes the stream, with 64 bytes to spare, and turns
// iterations into bytes per second. Stream and writer are new in each iteration, so no texts carry
// over from the one before.
void encode(benchmark::State& state, const BedPtr& tree, size_t size) {
  for (auto _ : state) {
    rdr::MemOutStream out(static_cast<int32_t>(size) + 64);
    hosted::BedWriter w(out);
    tree->write(w);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The decoded value goes out of scope within the iteration, so the time includes releasing the
// tree as well as building it.
void decode(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    hosted::BedReader r(bytes.data(), bytes.size());
    BedPtr v = hosted::bedDecode(r, hosted::kBedContentType, true);
    benchmark::DoNotOptimize(v.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The baseline for the ratios. The target is allocated once, outside the loop, so only the copy is
// timed. ClobberMemory makes the compiler treat the written bytes as used; without it the copy
// could be dropped.
void copy(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> dst(bytes.size());
  for (auto _ : state) {
    memcpy(dst.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_BedEncodeDirectory(benchmark::State& s) {
  encode(s, directoryTree(), directoryBytes().size());
}
void BM_BedDecodeDirectory(benchmark::State& s) { decode(s, directoryBytes()); }
void BM_MemcpyDirectory(benchmark::State& s) { copy(s, directoryBytes()); }
void BM_BedEncodePoll(benchmark::State& s) { encode(s, pollTree(), pollBytes().size()); }
void BM_BedDecodePoll(benchmark::State& s) { decode(s, pollBytes()); }
void BM_MemcpyPoll(benchmark::State& s) { copy(s, pollBytes()); }

BENCHMARK(BM_BedEncodeDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BedDecodeDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BedEncodePoll);
BENCHMARK(BM_BedDecodePoll);
BENCHMARK(BM_MemcpyPoll);
// The pairs are given as text, so renaming a benchmark function means changing its name here too.
QTM_BENCH_RATIO("BM_BedEncodeDirectory", "BM_MemcpyDirectory");
QTM_BENCH_RATIO("BM_BedDecodeDirectory", "BM_MemcpyDirectory");

#if QTM_HAVE_LIBCBOR
// The same tree in CBOR (texts as texts, opaque and unknown as bytes, times
// as integers); byte counts are BED's, so the ratio is one of times.
cbor_item_t* toCbor(const hosted::BedValue& v) {
  if (auto* m = dynamic_cast<const hosted::BedMap*>(&v)) {
    cbor_item_t* map = cbor_new_definite_map(m->size());
    // The map takes its own reference to each key and value. cbor_move gives up the one held here,
    // which leaves the map as sole owner, so a single decref of the root frees the whole tree.
    for (const auto& e : *m)
      cbor_map_add(map, cbor_pair{cbor_move(cbor_build_stringn(e.key.data(), e.key.size())),
                                  cbor_move(toCbor(*e.value))});
    return map;
  }
  if (auto* s = dynamic_cast<const hosted::BedSeq*>(&v)) {
    cbor_item_t* arr = cbor_new_definite_array(s->size());
    for (size_t i = 0; i < s->size(); i++) cbor_array_push(arr, cbor_move(toCbor(*s->at(i))));
    return arr;
  }
  if (auto* s = dynamic_cast<const hosted::BedString*>(&v))
    return cbor_build_stringn(s->str().data(), s->str().size());
  if (auto* o = dynamic_cast<const hosted::BedOpaque*>(&v))
    return cbor_build_bytestring(o->bytes().data(), static_cast<size_t>(o->bytes().size()));
  if (auto* b = dynamic_cast<const hosted::BedBool*>(&v)) return cbor_build_bool(b->value());
  if (auto* t = dynamic_cast<const hosted::BedTime*>(&v))
    return cbor_build_uint64(static_cast<uint64_t>(t->value()));
  if (auto* n = dynamic_cast<const hosted::BedInt*>(&v)) {
    int64_t x = n->value();
    // CBOR stores a negative x as the unsigned number -1 - x: -5 is stored as 4. This form also
    // fits the lowest int64_t, whose plain negation would overflow.
    return x >= 0 ? cbor_build_uint64(static_cast<uint64_t>(x))
                  : cbor_build_negint64(static_cast<uint64_t>(-1 - x));
  }
  return cbor_new_null();
}

void cborEncode(benchmark::State& state, const BedPtr& tree, size_t size) {
  // Converted before the loop, so that only serialising is timed, including the buffer that
  // libcbor allocates in each iteration.
  cbor_item_t* item = toCbor(*tree);
  for (auto _ : state) {
    unsigned char* buf = nullptr;
    size_t cap = 0;
    size_t n = cbor_serialize_alloc(item, &buf, &cap);
    benchmark::DoNotOptimize(n);
    free(buf);
  }
  cbor_decref(&item);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void cborDecode(benchmark::State& state, const BedPtr& tree, size_t size) {
  cbor_item_t* item = toCbor(*tree);
  unsigned char* buf = nullptr;
  size_t cap = 0;
  size_t n = cbor_serialize_alloc(item, &buf, &cap);
  // Decoding needs only the serialised bytes, so the source tree can go before timing starts.
  cbor_decref(&item);
  for (auto _ : state) {
    cbor_load_result result;
    cbor_item_t* back = cbor_load(buf, n, &result);
    benchmark::DoNotOptimize(back);
    // Released inside the loop, so that the time covers freeing the tree, as it does in the BED
    // decoding benchmark.
    cbor_decref(&back);
  }
  free(buf);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_CborEncodeDirectory(benchmark::State& s) {
  cborEncode(s, directoryTree(), directoryBytes().size());
}
void BM_CborDecodeDirectory(benchmark::State& s) {
  cborDecode(s, directoryTree(), directoryBytes().size());
}
void BM_CborEncodePoll(benchmark::State& s) { cborEncode(s, pollTree(), pollBytes().size()); }
void BM_CborDecodePoll(benchmark::State& s) { cborDecode(s, pollTree(), pollBytes().size()); }

BENCHMARK(BM_CborEncodeDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CborDecodeDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CborEncodePoll);
BENCHMARK(BM_CborDecodePoll);
QTM_BENCH_RATIO("BM_BedEncodeDirectory", "BM_CborEncodeDirectory");
QTM_BENCH_RATIO("BM_BedDecodeDirectory", "BM_CborDecodeDirectory");
QTM_BENCH_RATIO("BM_BedEncodePoll", "BM_CborEncodePoll");
QTM_BENCH_RATIO("BM_BedDecodePoll", "BM_CborDecodePoll");
#endif

// n distinct texts in one sequence: the time per text stays flat with the
// writer's index (a linear table search would grow with n).
void BM_BedWriteTexts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  hosted::BedSeq seq;
  // The number makes each text different, so none repeats an earlier one. The sequence is built
  // before the timed loop.
  for (int i = 0; i < n; i++) seq.append(str("any/text-" + std::to_string(i)));
  for (auto _ : state) {
    rdr::MemOutStream out;
    hosted::BedWriter w(out);
    seq.write(w);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts texts, not bytes, so that the rates of different n compare directly.
  state.SetItemsProcessed(state.iterations() * n);
}

// Each size is ten times the one before: with a flat time per text the total grows about tenfold
// per step, with a linear search it would near a hundredfold.
BENCHMARK(BM_BedWriteTexts)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
