// "CloudSyncCache.bed" as a synchronisation queue reads it at start-up, for
// either kind: anything but a cache is an empty queue; a queue read is saved
// and reads back with the same operations and tag.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "hostedremoteaccess/SyncQueue.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"

using namespace hostedremoteaccess;

namespace {

struct MemStore : os::PersistentStore {
  std::map<std::string, std::string> keys;
  bool load(const char* key, plat::MBuf& data) override {
    auto k = keys.find(key);
    if (k == keys.end()) return false;
    data.assign(static_cast<int32_t>(k->second.size()),
                reinterpret_cast<const uint8_t*>(k->second.data()));
    return true;
  }
  void save(const char* key, const plat::MBuf& data) override {
    keys[key] = std::string(reinterpret_cast<const char*>(data.data()), data.size());
  }
  void remove(const char* key) override { keys.erase(key); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto make = [] { return vwr::SyncablePtr(new vwr::Syncable); };
  for (const char* kind : {"SERVER", "LABEL"}) {
    MemStore store;
    store.keys[SyncQueue::kCacheName] = std::string(reinterpret_cast<const char*>(data), size);
    // Every record of a PUT is present, so that the queue keeps what it read.
    std::deque<PendingOp> read;
    plat::String tag;
    SyncQueue::Records entries;
    try {
      readSyncCache(data, size, kind, make, read, tag);
    } catch (const plat::Exception&) {
    }
    for (const PendingOp& p : read)
      if (p.op == PendingOp::PUT) entries[p.uuid] = make();
    SyncQueue queue(kind, &store, make, [](const vwr::SyncablePtr&) {});
    queue.loadCache(entries);
    queue.saveCache();
    SyncQueue again(kind, &store, make, [](const vwr::SyncablePtr&) {});
    again.loadCache(entries);
    if (again.pending().size() != queue.pending().size()) __builtin_trap();
    if (!(again.sequenceTag() == queue.sequenceTag())) __builtin_trap();
    for (size_t i = 0; i < queue.pending().size(); i++)
      if (again.pending()[i].uuid != queue.pending()[i].uuid ||
          again.pending()[i].op != queue.pending()[i].op ||
          !again.pending()[i].orig->equals(*queue.pending()[i].orig))
        __builtin_trap();
  }
  return 0;
}
