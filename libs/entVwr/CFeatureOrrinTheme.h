#pragma once

#include <memory>

#include "plat/ConfigParameter.h"
#include "vwr/CFeature.h"

namespace ztw {
class CallableChannel;
}

namespace entVwr {

// "OrrinTheme": the window's colour theme follows the parameter `Theme`
// ("System", "Light", "Dark"), told to the page as "updateTheme" with its
// index on "com.tessaly.connect/themeCh" at start and at every change.
class CFeatureOrrinTheme : public vwr::CFeature, private plat::ParameterChangedCallback {
 public:
  static constexpr const char* kChannel = "com.tessaly.connect/themeCh";
  explicit CFeatureOrrinTheme(vwr::CFeatureMgr* manager);
  ~CFeatureOrrinTheme() override;

  void start() override;
  static plat::EnumParameter& themeParam();

 private:
  void parameterChanged(plat::ConfigParameter*, int) override { send(); }
  void send();

  std::unique_ptr<ztw::CallableChannel> channel_;
};

}  // namespace entVwr
