#pragma once

#include <memory>

#include "entVwr/AbModule.h"
#include "plat/ConfigParameter.h"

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

// A connection switch ("AllowOutboundConnections", "AllowInboundConnections")
// that only a policy may turn off: unless a policy sets it, the module sets
// it to true at policy priority (for this process, and takes that back when
// it goes), and tells the main window the effective value as "paramChanged"
// (bool) when made and at every change.
class FabModuleConnsSwitch : public AbModule, private plat::ParameterChangedCallback {
 public:
  FabModuleConnsSwitch(AbApp* app, plat::BoolParameter& param, const char* channel);
  ~FabModuleConnsSwitch() override;

 private:
  void parameterChanged(plat::ConfigParameter*, int) override { send(); }
  void send();

  plat::BoolParameter& param_;
  std::unique_ptr<ztw::CallableChannel> channel_;
  bool setByUs_ = false;
};

// "com.tessaly.connect/obConns".
class FabModuleObConns : public FabModuleConnsSwitch {
 public:
  static constexpr const char* kChannel = "com.tessaly.connect/obConns";
  explicit FabModuleObConns(AbApp* app);
};

// "com.tessaly.connect/ibConns".
class FabModuleIbConns : public FabModuleConnsSwitch {
 public:
  static constexpr const char* kChannel = "com.tessaly.connect/ibConns";
  explicit FabModuleIbConns(AbApp* app);
  static plat::BoolParameter& allowInboundParam();
};

}  // namespace entVwr
