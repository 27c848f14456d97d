// 1,000 successive edits of the synchronisation queue, each followed by a
// cache save, against writing the final cache's bytes once per edit with a
// plain file write: the queue is serialised whole at each save, so its cost
// must not grow with the square of the queue.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchFolder.h"
#include "BenchRatio.h"
#include "hostedremoteaccess/SyncQueue.h"
#include "os/PersistentStore.h"
#include "plat/MBuf.h"
#include "plat/Timer.h"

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

// The edits in one pass of the loop, as a burst of changes comes.
void runEdits(os::PersistentStore& store) {
  plat::TimerManager timers(true);
  SyncQueue q(
      "SERVER", &store, [] { return vwr::SyncablePtr(new vwr::Syncable); },
      [](const vwr::SyncablePtr&) {});
  for (int i = 0; i < kEdits; i++) q.queuePut(vwr::SyncablePtr(), edited(i), true);
  timers.processTimers();
}

void BM_SyncQueueEditsSaved(benchmark::State& state) {
  Folder dir("syncqueue-bench");
  os::PersistentStoreFile store(dir.path.c_str());
  for (auto _ : state) {
    runEdits(store);
    store.remove(SyncQueue::kCacheName);
  }
}
BENCHMARK(BM_SyncQueueEditsSaved)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCacheWrites(benchmark::State& state) {
  Folder dir("syncqueue-bench");
  os::PersistentStoreFile store(dir.path.c_str());
  runEdits(store);
  plat::MBuf bytes;
  store.load(SyncQueue::kCacheName, bytes);
  const std::string file = dir.path + "/plain.bed";
  for (auto _ : state) {
    for (int i = 0; i < kEdits; i++) {
      FILE* f = std::fopen(file.c_str(), "wb");
      std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), f);
      std::fclose(f);
    }
  }
}
BENCHMARK(BM_PlainCacheWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

QTM_BENCH_RATIO("BM_SyncQueueEditsSaved/real_time", "BM_PlainCacheWrites/real_time");

}  // namespace
