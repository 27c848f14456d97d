#pragma once

#include <memory>

#include "plat/ConfigParameter.h"
#include "vwr/CFeature.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace ztw {
class MultiWindowCallableChannel;
}

namespace entVwr {

// "OrrinTheme": the windows' colour theme follows the parameter `Theme`
// ("System", "Light", "Dark"), told to every window's page as "updateTheme"
// with its index on "com.tessaly.connect/themeCh" at start, at every change
// and to each window made later.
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

  std::unique_ptr<ztw::MultiWindowCallableChannel> channel_;
  ztw::Subscription created_;
};

}  // namespace entVwr
