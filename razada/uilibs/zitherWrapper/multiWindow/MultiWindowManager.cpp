#include "zitherWrapper/multiWindow/MultiWindowManager.h"

#include <algorithm>

#include "plat/Assert.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace ztw {

namespace {

MultiWindowManager* installed = nullptr;

using V = DataTypesVariant;

Pair pairOf(const V& list, int32_t min = INT32_MIN, int32_t max = INT32_MAX) {
  const V::List& l = listOf(list, 2);
  return Pair{truncated(l[0], min, max), truncated(l[1], min, max)};
}

V entry(int64_t id, std::initializer_list<int32_t> values) {
  V::List l;
  l.reserve(values.size() + 1);
  l.emplace_back(id);
  for (int32_t v : values) l.emplace_back(v);
  return V(std::move(l));
}

}  // namespace

MultiWindowManager& MultiWindowManager::inst() {
  MultiWindowManager* inst = installed;
  PLAT_ASSERT(inst);
  return *inst;
}

void MultiWindowManager::setInst(MultiWindowManager* manager) { installed = manager; }

bool MultiWindowManager::hasInst() { return installed != nullptr; }

MultiWindowManager::MultiWindowManager() = default;

MultiWindowManager::~MultiWindowManager() {
  // A manager that goes (in tests) leaves none behind rather than a dangling one.
  if (installed == this) installed = nullptr;
  dropChannels();
}

void MultiWindowManager::start() {
  createManagerChannels(0);
  focusWindow(0);
}

void MultiWindowManager::dropChannels() {
  // Calls from the interface go first, as everywhere.
  creation_.clear();
  callbacks_.clear();
  callables_.clear();
}

void MultiWindowManager::createManagerChannels(int64_t id) {
  // An earlier callback channel unhooks its name as it goes, so it goes first.
  callbacks_.erase(id);
  auto callback = ZitherWrapper::inst().makeCallbackChannel(plat::String(kManagerChannel), id);
  callback->addHandler("createWindow", [this](const V& args) {
    plat::String entryPoint = member(args, "entryPoint").getString();
    Pair position = pairOf(member(args, "position"), -kMaxCoordinate, kMaxCoordinate);
    Pair size = pairOf(member(args, "size"), 1, kMaxSide);
    createWindow(entryPoint, position, size);
    return V();
  });
  callback->addHandler("closeWindow", [this](const V& args) {
    closeWindow(windowIdOf(args));
    return V();
  });
  callback->addHandler("updateWindowData", [this](const V& args) {
    onUpdateWindowData(args);
    return V();
  });
  callback->addHandler("updateScrollOffset", [this](const V& args) {
    const V::List& l = listOf(args, 3);
    int64_t id = windowIdOf(l[0]);
    setScrollOffset(id, Pair{truncated(l[1]), truncated(l[2])});
    return V();
  });
  callback->addHandler("updateExtraDecorationSize", [this](const V& args) {
    const V::List& l = listOf(args, 3);
    int64_t id = windowIdOf(l[0]);
    const Pair extra{truncated(l[1]), truncated(l[2])};
    auto it = extraDecoration_.find(id);
    const bool changed = it == extraDecoration_.end() || !(it->second == extra);
    extraDecoration_[id] = extra;
    if (changed) decorationListeners_.notify(id);
    return V();
  });
  callbacks_[id] = std::move(callback);
  callables_[id] = ZitherWrapper::inst().makeCallableChannel(plat::String(kBroadcastChannel), id);
}

void MultiWindowManager::createWindowCreationChannel(int64_t id) {
  creation_.erase(id);
  auto channel = ZitherWrapper::inst().makeCallbackChannel(plat::String(kCreationChannel), id);
  channel->addHandler("windowCreated", [this](const V& args) {
    onWindowCreated(windowIdOf(args));
    return V();
  });
  creation_[id] = std::move(channel);
  createManagerChannels(id);
}

void MultiWindowManager::onWindowCreated(int64_t id) {
  if (id == 0) return;
  createdChannelListeners_.notify(id);
  createdListeners_.notify(id);
  focusWindow(id);
  synchroniseWindowData();
}

void MultiWindowManager::onUpdateWindowData(const V& args) {
  // Checked as used: what was stored before a bad value stays stored.
  int64_t id = windowIdOf(member(args, "windowId"));
  setWindowSize(id, pairOf(member(args, "size")));
  setWindowPosition(id, pairOf(member(args, "position")));
  scrollOffsets_[id] = pairOf(member(args, "scrollOffset"));
  broadcastScrollOffsets();
  broadcastTextureInfo();
  broadcastFocus();
}

void MultiWindowManager::closeWindow(int64_t id) {
  if (id == 0) return;
  focusOrder_.remove(id);
  if (callables_.count(id)) {
    // The channel running this call (if any) may go: channels survive that.
    creation_.erase(id);
    callables_.erase(id);
    callbacks_.erase(id);
  }
  extraDecoration_.erase(id);
  closedListeners_.notify(id);
}

void MultiWindowManager::focusWindow(int64_t id) {
  focusOrder_.remove(id);
  focusOrder_.push_front(id);
  broadcastFocus();
  focusListeners_.notify(id, true);
}

void MultiWindowManager::blurWindow(int64_t id) { focusListeners_.notify(id, false); }

void MultiWindowManager::setWindowSize(int64_t id, Pair size) {
  sizes_[id] = size;
  broadcastSizes();
}

void MultiWindowManager::setWindowPosition(int64_t id, Pair position) {
  positions_[id] = position;
  broadcastPositions();
}

Pair MultiWindowManager::getWindowPosition(int64_t id) const {
  auto it = positions_.find(id);
  return it == positions_.end() ? Pair{-1, -1} : it->second;
}

void MultiWindowManager::setTextureInfo(int64_t id, Pair textureSize, Pair visibleSize,
                                        Pair offset) {
  textures_[id] = TextureInfo{textureSize, visibleSize, offset};
  broadcastTextureInfo();
}

void MultiWindowManager::setScrollOffset(int64_t id, Pair offset) {
  scrollOffsets_[id] = offset;
  broadcastScrollOffsets();
}

std::vector<int64_t> MultiWindowManager::getWindowIds() const {
  std::vector<int64_t> ids;
  for (const auto& [id, channel] : callables_) ids.push_back(id);
  return ids;
}

void MultiWindowManager::synchroniseWindowData() { broadcast("synchroniseWindowData", V()); }

Subscription MultiWindowManager::addWindowCreatedChannelListener(IdListener listener) {
  return createdChannelListeners_.add(std::move(listener));
}

Subscription MultiWindowManager::addWindowCreatedListener(IdListener listener) {
  return createdListeners_.add(std::move(listener));
}

Subscription MultiWindowManager::addWindowClosedListener(IdListener listener) {
  return closedListeners_.add(std::move(listener));
}

Subscription MultiWindowManager::addWindowFocusListener(FocusListener listener) {
  return focusListeners_.add(std::move(listener));
}

Subscription MultiWindowManager::addExtraDecorationListener(IdListener listener) {
  return decorationListeners_.add(std::move(listener));
}

void MultiWindowManager::broadcast(const char* method, const V& args) {
  for (auto& [id, channel] : callables_) channel->invoke(method, args);
}

void MultiWindowManager::broadcastSizes() {
  for (const auto& [id, s] : sizes_)
    broadcast("clientSurfaceResized", entry(id, {s.first, s.second}));
}

void MultiWindowManager::broadcastPositions() {
  for (const auto& [id, p] : positions_) broadcast("windowMoved", entry(id, {p.first, p.second}));
}

void MultiWindowManager::broadcastScrollOffsets() {
  for (const auto& [id, o] : scrollOffsets_)
    broadcast("updateScrollOffset", entry(id, {o.first, o.second}));
}

void MultiWindowManager::broadcastTextureInfo() {
  for (const auto& [id, t] : textures_)
    broadcast("updateTextureInfo",
              entry(id, {t.textureSize.first, t.textureSize.second, t.visibleSize.first,
                         t.visibleSize.second, t.offset.first, t.offset.second}));
}

void MultiWindowManager::broadcastFocus() {
  V::List ids;
  for (int64_t id : focusOrder_) ids.emplace_back(id);
  broadcast("windowFocused", V(std::move(ids)));
}

}  // namespace ztw
