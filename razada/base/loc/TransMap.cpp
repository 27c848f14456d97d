/*
 * Keeps the lookup maps of each thread as a stack linked through previous_, with the one process
 * map answering when a thread has none.
 */
#include "loc/TransMap.h"

#include "plat/Assert.h"

namespace loc {

namespace {
thread_local TransMap* tCurrent = nullptr;
}

TransMap::TransMap() : previous_(tCurrent) { tCurrent = this; }

TransMap::TransMap(ProcessTag) : isProcess_(true) {}

TransMap::~TransMap() {
  // The process map is never put in tCurrent, so there is nothing to unlink.
  if (isProcess_) return;
  TransMap* thrInst = tCurrent;
  PLAT_ASSERT(thrInst == this);
  tCurrent = previous_;
}

TransMap* TransMap::process() {
  // Lives until the process ends: lookups may come from late destructors.
  static TransMap* map = new TransMap(ProcessTag{});
  return map;
}

TransMap* TransMap::current() { return tCurrent ? tCurrent : process(); }

Translation* TransMap::find(const char* id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

}  // namespace loc
