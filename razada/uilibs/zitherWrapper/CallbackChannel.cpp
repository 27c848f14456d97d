#include "zitherWrapper/CallbackChannel.h"

namespace ztw {

CallbackChannel::~CallbackChannel() = default;

void CallbackChannel::addHandler(const plat::String& methodName, Handler handler) {
  secretHandlers_.erase(methodName);
  handlers_[methodName] = std::move(handler);
}

void CallbackChannel::addSecretHandler(const char* methodName, SecretHandler handler) {
  plat::String name(methodName);
  handlers_.erase(name);
  secretHandlers_[name] = std::move(handler);
}

void CallbackChannel::removeHandler(const plat::String& methodName) {
  handlers_.erase(methodName);
  secretHandlers_.erase(methodName);
}

const CallbackChannel::Handler* CallbackChannel::findHandler(const plat::String& methodName) const {
  auto it = handlers_.find(methodName);
  return it == handlers_.end() ? nullptr : &it->second;
}

const CallbackChannel::SecretHandler* CallbackChannel::findSecretHandler(
    const plat::String& methodName) const {
  auto it = secretHandlers_.find(methodName);
  return it == secretHandlers_.end() ? nullptr : &it->second;
}

}  // namespace ztw
