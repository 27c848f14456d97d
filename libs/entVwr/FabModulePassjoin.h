#pragma once

#include <memory>

#include "entVwr/AbModule.h"
#include "plat/ConfigParameter.h"

namespace ztw {
class CallableChannel;
class CallbackChannel;
}  // namespace ztw

namespace entVwr {

// The main window's Passjoin page: "passjoin" on
// "com.tessaly.viewer/passjoinCb" connects to the computer a typed code
// names, in a connection process of its own, with a record that is never
// saved ("[passjoin:CODE]": every name and log line masks the code, which
// travels only in the record over the launch pipe); refused while
// `PassjoinOutboundEnable` is off. "outboundEnableChanged" [value, set by a
// policy] on "com.tessaly.viewer/passjoin" when made and at every change.
class FabModulePassjoin : public AbModule, private plat::ParameterChangedCallback {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/passjoin";
  static constexpr const char* kCbChannel = "com.tessaly.viewer/passjoinCb";

  explicit FabModulePassjoin(AbApp* app);
  ~FabModulePassjoin() override;

  static plat::BoolParameter& outboundEnableParam();

 private:
  void parameterChanged(plat::ConfigParameter*, int) override { send(); }
  void send();

  std::unique_ptr<ztw::CallableChannel> channel_;
  std::unique_ptr<ztw::CallbackChannel> callback_;
};

}  // namespace entVwr
