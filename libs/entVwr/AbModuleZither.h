#pragma once

#include <memory>

#include "entVwr/AbModule.h"

namespace ztw {
class CallableChannel;
class CallbackChannel;
}  // namespace ztw

namespace entVwr {

// The main window's focus and its closing, on "com.tessaly.viewer/abModule":
// "focusChanged" (bool) goes to every module, "windowClosed" ends the
// application loop with exit code 0, connection processes or not.
class AbModuleZither : public AbModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/abModule";

  explicit AbModuleZither(AbApp* app);
  ~AbModuleZither() override;

  void focusChanged(bool foreground) override { foreground_ = foreground; }
  bool foreground() const { return foreground_; }

 private:
  bool foreground_ = false;
  std::unique_ptr<ztw::CallbackChannel> channel_;
};

// Whether outbound, and inbound, connections are allowed, told to the main
// window as "paramChanged" (bool) on "com.tessaly.connect/obConns" and
// "com.tessaly.connect/ibConns" when the module is made (the parameters
// "AllowOutboundConnections" and "AllowInboundConnections").
class FabModuleObConns : public AbModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.connect/obConns";
  explicit FabModuleObConns(AbApp* app);
  ~FabModuleObConns() override;

 private:
  std::unique_ptr<ztw::CallableChannel> channel_;
};

class FabModuleIbConns : public AbModule {
 public:
  static constexpr const char* kChannel = "com.tessaly.connect/ibConns";
  explicit FabModuleIbConns(AbApp* app);
  ~FabModuleIbConns() override;

 private:
  std::unique_ptr<ztw::CallableChannel> channel_;
};

}  // namespace entVwr
