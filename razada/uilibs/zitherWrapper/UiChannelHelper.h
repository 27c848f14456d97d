#pragma once

#include <memory>

#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"

namespace ztw {

// A feature's pair of channels to the main window: one for calls to the
// interface, one for calls from it.
class UiChannelHelper {
 public:
  UiChannelHelper(const plat::String& callableName, const plat::String& callbackName);
  UiChannelHelper(const UiChannelHelper&) = delete;
  UiChannelHelper& operator=(const UiChannelHelper&) = delete;
  // The callback channel goes first (members in reverse order), so no call
  // from the interface arrives while the pair is half gone.
  ~UiChannelHelper();

  void invoke(const char* methodName, const DataTypesVariant& args) {
    callable_->invoke(methodName, args);
  }
  void invoke(const plat::String& methodName, const DataTypesVariant& args) {
    callable_->invoke(methodName, args);
  }
  void addHandler(const char* methodName, CallbackChannel::Handler handler) {
    callback_->addHandler(methodName, std::move(handler));
  }
  void addSecretHandler(const char* methodName, CallbackChannel::SecretHandler handler) {
    callback_->addSecretHandler(methodName, std::move(handler));
  }
  void removeHandler(const char* methodName) { callback_->removeHandler(plat::String(methodName)); }

 private:
  std::unique_ptr<CallableChannel> callable_;
  std::unique_ptr<CallbackChannel> callback_;
};

}  // namespace ztw
