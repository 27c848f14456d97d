#include "zitherWrapper/CallbackChannel.h"

namespace ztw {

CallbackChannel::~CallbackChannel() = default;

void CallbackChannel::addHandler(const plat::String& methodName, Handler handler) {
  handlers_[methodName] = std::move(handler);
}

void CallbackChannel::removeHandler(const plat::String& methodName) { handlers_.erase(methodName); }

const CallbackChannel::Handler* CallbackChannel::findHandler(const plat::String& methodName) const {
  auto it = handlers_.find(methodName);
  return it == handlers_.end() ? nullptr : &it->second;
}

}  // namespace ztw
