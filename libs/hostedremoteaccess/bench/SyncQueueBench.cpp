// 1,000 successive edits of the synchronisation queue, each saved at once
// (no loop to join the saves: each writes the whole queue), against writing
// the same 1,000 caches' bytes with plain writes: the same files, so the
// queue's own cost (the edits and their encoding) shows beside the writes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "BenchRatio.h"
#include "hostedremoteaccess/SyncQueue.h"
#include "os/PersistentStore.h"
#include "plat/MBuf.h"

namespace {

using hostedremoteaccess::SyncQueue;

constexpr int kEdits = 1000;

using Folder = BenchFolder;

vwr::SyncablePtr edited(int i) {
  vwr::SyncablePtr r(new vwr::Syncable);
  r->uuid.bytes[14] = static_cast<uint8_t>(i >> 8);
  r->uuid.bytes[15] = static_cast<uint8_t>(i);
  r->setField("FriendlyName", ("Computer " + std::to_string(i)).c_str());
  r->setField("Host", ("host-" + std::to_string(i) + ".example.com").c_str());
  return r;
}

// The edits, each saved as it comes; after each, fn(edit) may look at the
// file.
template <typename After>
void runEdits(os::PersistentStore& store, After after) {
  SyncQueue q(
      "SERVER", &store, [] { return vwr::SyncablePtr(new vwr::Syncable); },
      [](const vwr::SyncablePtr&) {});
  for (int i = 0; i < kEdits; i++) {
    q.queuePut(vwr::SyncablePtr(), edited(i), true);
    after(i);
  }
}

void BM_SyncQueueEditsSaved(benchmark::State& state) {
  Folder dir("syncqueue-bench");
  os::PersistentStoreFile store(dir.path.c_str());
  for (auto _ : state) {
    runEdits(store, [](int) {});
    store.remove(SyncQueue::kCacheName);
  }
}
BENCHMARK(BM_SyncQueueEditsSaved)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCacheWrites(benchmark::State& state) {
  Folder dir("syncqueue-bench");
  os::PersistentStoreFile store(dir.path.c_str());
  std::vector<std::string> files;
  runEdits(store, [&](int) {
    plat::MBuf bytes;
    store.load(SyncQueue::kCacheName, bytes);
    files.emplace_back(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<size_t>(bytes.size()));
  });
  const std::string file = dir.path + "/plain.bed";
  for (auto _ : state) {
    for (const std::string& bytes : files) {
      FILE* f = std::fopen(file.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
}
BENCHMARK(BM_PlainCacheWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

QTM_BENCH_RATIO("BM_SyncQueueEditsSaved/real_time", "BM_PlainCacheWrites/real_time");

}  // namespace
