/*
 * Opens and closes sub-windows, each with an engine of its own, and keeps the base class's
 * bookkeeping, the wrapper's record and the map of engines in step. A new window is filed with the
 * wrapper and given its creation channel before its engine runs. A closed one leaves the map
 * first, is shut down, then waits among the retired engines until a timer turn deletes it.
 */
#include "zitherWrapper/multiWindow/MultiWindowManagerImpl.h"

#include <algorithm>
#include <string>

#include "plat/LogSrc.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace ztw {

static plat::LogSrc vlog("MultiWindowManager");

SubWindowFactory::~SubWindowFactory() = default;

MultiWindowManagerImpl::MultiWindowManagerImpl(ZitherWrapperImpl& wrapper,
                                               SubWindowFactory& factory)
    : wrapper_(wrapper), factory_(factory) {
  setInst(this);
  start();
}

MultiWindowManagerImpl::~MultiWindowManagerImpl() {
  reaper_.cancel();
  // Forgotten first, so the channels that go with the base find no engine
  // to unhook from.
  for (auto& [id, engine] : windows_) {
    wrapper_.removeWindow(id);
    engine->shutdown();
  }
  windows_.clear();
  retired_.clear();
}

int64_t MultiWindowManagerImpl::createWindow(const plat::String& entryPoint, Pair position,
                                             Pair size) {
  int64_t id = static_cast<int64_t>(++nextId_);
  std::unique_ptr<Engine> engine = factory_.makeWindow(id, position, size);
  Engine& e = *engine;
  wrapper_.addWindow(id, &e.messenger(), &e.textureRegistry());
  windows_[id] = std::move(engine);
  createWindowCreationChannel(id);
  // Started once its channels exist, so nothing it sends finds none.
  if (!e.run({entryPoint, plat::String(std::to_string(id).c_str())}))
    vlog.error("The interface of window %lld did not start", static_cast<long long>(id));
  vlog.debug("window %lld created", static_cast<long long>(id));
  return id;
}

void MultiWindowManagerImpl::closeWindow(int64_t id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return;
  // Taken out of the map before the base class tells the listeners, so one that closes the same id
  // again finds nothing and returns.
  std::unique_ptr<Engine> engine = std::move(it->second);
  windows_.erase(it);
  MultiWindowManager::closeWindow(id);
  wrapper_.removeWindow(id);
  engine->shutdown();
  retired_.push_back(std::move(engine));
  // With no current timer manager the engine stays retired until a later sweep or the destructor.
  if (plat::TimerManager::currentOrNull()) reaper_.start(0);
  vlog.debug("window %lld closed", static_cast<long long>(id));
}

void MultiWindowManagerImpl::closeAllWindows() {
  // The ids are copied first because closeWindow erases from the map being walked.
  std::vector<int64_t> ids;
  for (const auto& [id, engine] : windows_) ids.push_back(id);
  for (int64_t id : ids) closeWindow(id);
}

Pair MultiWindowManagerImpl::addExtraDecoration(int64_t id, Pair size) {
  Pair extra = getExtraDecorationSize(id);
  auto add = [](int32_t a, int32_t b) {
    // Summed in 64 bits, then clamped: 2147483647 plus 10 stays 2147483647 instead of overflowing.
    int64_t sum = int64_t(a) + int64_t(b);
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  };
  return Pair{add(size.first, extra.first), add(size.second, extra.second)};
}

// The lookup itself files (0, 0) for an id that has no entry yet.
Pair MultiWindowManagerImpl::getExtraDecorationSize(int64_t id) { return extraDecoration_[id]; }

Engine* MultiWindowManagerImpl::engine(int64_t id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool MultiWindowManagerImpl::timerExpired(plat::Timer*) {
  // Swapped out first, so the engines die with the local vector while retired_ is already empty
  // and can take new entries.
  std::vector<std::unique_ptr<Engine>> gone;
  gone.swap(retired_);
  return false;
}

}  // namespace ztw
