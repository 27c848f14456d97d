#include "zitherWrapper/CallbackChannel.h"

namespace ztw {

CallbackChannel::~CallbackChannel() = default;

void CallbackChannel::addHandler(const plat::String& methodName, Handler handler) {
  if (secretHandlers_.erase(methodName)) secretMethodChanged(methodName, false);
  handlers_[methodName] = std::move(handler);
}

void CallbackChannel::addSecretHandler(const char* methodName, SecretHandler handler) {
  plat::String name(methodName);
  handlers_.erase(name);
  secretHandlers_[name] = std::move(handler);
  secretMethodChanged(name, true);
}

void CallbackChannel::removeHandler(const plat::String& methodName) {
  handlers_.erase(methodName);
  if (secretHandlers_.erase(methodName)) secretMethodChanged(methodName, false);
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
