#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include "plat/String.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/ListenerList.h"

namespace ztw {

// One channel name in every window: the main window's channel from
// construction, and one for each sub-window announced while the object
// lives, until that window closes. Its registrations with the manager end
// with the object.
class MultiWindowCallableChannel {
 public:
  explicit MultiWindowCallableChannel(const plat::String& name);
  MultiWindowCallableChannel(const MultiWindowCallableChannel&) = delete;
  MultiWindowCallableChannel& operator=(const MultiWindowCallableChannel&) = delete;
  ~MultiWindowCallableChannel();

  // To every window's interface; no answer is awaited.
  void invoke(const plat::String& methodName, const DataTypesVariant& args);
  void invoke(const char* methodName, const DataTypesVariant& args) {
    invoke(plat::String(methodName), args);
  }
  // To that window only; a window without the channel is skipped.
  void invokeOnWindow(int64_t windowId, const plat::String& methodName,
                      const DataTypesVariant& args);
  void invokeOnWindow(int64_t windowId, const char* methodName, const DataTypesVariant& args) {
    invokeOnWindow(windowId, plat::String(methodName), args);
  }

  const plat::String& name() const { return name_; }
  bool hasWindow(int64_t windowId) const { return channels_.count(windowId) != 0; }

 private:
  plat::String name_;
  std::unordered_map<int64_t, std::unique_ptr<CallableChannel>> channels_;
  Subscription created_;
  Subscription closed_;
};

// The handlers of one channel name, installed in the main window and in
// every sub-window announced later, so a call from any of them reaches the
// same handler.
class MultiWindowCallbackChannel {
 public:
  explicit MultiWindowCallbackChannel(const plat::String& name);
  MultiWindowCallbackChannel(const MultiWindowCallbackChannel&) = delete;
  MultiWindowCallbackChannel& operator=(const MultiWindowCallbackChannel&) = delete;
  ~MultiWindowCallbackChannel();

  // Replaces a handler of the same name; reaches window 0 now and windows
  // announced from now on.
  void addHandler(const plat::String& methodName, CallbackChannel::Handler handler);
  void addHandler(const char* methodName, CallbackChannel::Handler handler) {
    addHandler(plat::String(methodName), std::move(handler));
  }

  const plat::String& name() const { return name_; }
  bool hasWindow(int64_t windowId) const { return channels_.count(windowId) != 0; }

 private:
  plat::String name_;
  std::map<plat::String, CallbackChannel::Handler> handlers_;
  std::unordered_map<int64_t, std::unique_ptr<CallbackChannel>> channels_;
  Subscription created_;
  Subscription closed_;
};

}  // namespace ztw
