#pragma once

#include <functional>
#include <memory>

#include "zitherWrapper/CallbackChannel.h"

namespace host {

// The "startApp" channel of the main window: the interface calls it once,
// when it is ready for the native application to start.
class StartApp {
 public:
  static constexpr const char* kChannel = "com.tessaly.connect/startApp";

  // start runs on the first call only; every call is answered with null.
  explicit StartApp(std::function<void()> start);
  ~StartApp();

  bool started() const { return started_; }
  // Starts now, before the interface asks (which it then does in vain).
  void start();

 private:
  std::function<void()> start_;
  bool started_ = false;
  std::unique_ptr<ztw::CallbackChannel> channel_;
};

}  // namespace host
