#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace ztw {

MultiWindowCallableChannel::MultiWindowCallableChannel(const plat::String& name) : name_(name) {
  channels_[0] = ZitherWrapper::inst().makeCallableChannel(name_, 0);
  MultiWindowManager& manager = MultiWindowManager::inst();
  created_ = manager.addWindowCreatedChannelListener(
      [this](int64_t id) { channels_[id] = ZitherWrapper::inst().makeCallableChannel(name_, id); });
  closed_ = manager.addWindowClosedListener([this](int64_t id) {
    if (id != 0) channels_.erase(id);
  });
}

MultiWindowCallableChannel::~MultiWindowCallableChannel() = default;

void MultiWindowCallableChannel::invoke(const plat::String& methodName,
                                        const DataTypesVariant& args) {
  for (auto& [id, channel] : channels_) channel->invoke(methodName, args);
}

void MultiWindowCallableChannel::invokeOnWindow(int64_t windowId, const plat::String& methodName,
                                                const DataTypesVariant& args) {
  auto it = channels_.find(windowId);
  if (it != channels_.end()) it->second->invoke(methodName, args);
}

MultiWindowCallbackChannel::MultiWindowCallbackChannel(const plat::String& name) : name_(name) {
  channels_[0] = ZitherWrapper::inst().makeCallbackChannel(name_, 0);
  MultiWindowManager& manager = MultiWindowManager::inst();
  created_ = manager.addWindowCreatedChannelListener([this](int64_t id) {
    // An earlier channel of the name goes first: its going unhooks the name.
    channels_.erase(id);
    auto channel = ZitherWrapper::inst().makeCallbackChannel(name_, id);
    for (const auto& [method, handler] : handlers_) channel->addHandler(method, handler);
    channels_[id] = std::move(channel);
  });
  closed_ = manager.addWindowClosedListener([this](int64_t id) {
    if (id != 0) channels_.erase(id);
  });
}

MultiWindowCallbackChannel::~MultiWindowCallbackChannel() = default;

void MultiWindowCallbackChannel::addHandler(const plat::String& methodName,
                                            CallbackChannel::Handler handler) {
  handlers_[methodName] = handler;
  channels_[0]->addHandler(methodName, std::move(handler));
}

}  // namespace ztw
