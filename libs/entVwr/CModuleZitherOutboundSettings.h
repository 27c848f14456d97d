#pragma once

#include <memory>

#include "entVwr/ZitherFeatures.h"
#include "orrinSettings/OrrinConnSettings.h"
#include "vwr/CModule.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace entVwr {

// The running connection's settings in its session window: "initConfig" on
// "com.tessaly.connect/connSettingsCb" builds a settings bridge over the
// session's record and settings, and what the interface changes there goes
// back into the record and the session, which applies it at once.
class CModuleZitherOutboundSettings : public vwr::CModule,
                                      public orrinSettings::OrrinSaveSettingsCb {
 public:
  static constexpr const char* kChannel = "com.tessaly.connect/connSettings";
  static constexpr const char* kCallbackChannel = "com.tessaly.connect/connSettingsCb";

  explicit CModuleZitherOutboundSettings(vwr::CSession* session);
  ~CModuleZitherOutboundSettings() override;

  void saveSettings(plat::Configuration& config) override;

  // Null until the first "initConfig".
  orrinSettings::OrrinConnSettings* connSettings() const { return connSettings_.get(); }

 private:
  ztw::DataTypesVariant initConfig();

  std::unique_ptr<ztw::UiChannelHelper> channels_;
  std::unique_ptr<orrinSettings::OrrinConnSettings> connSettings_;
};

// "ZitherOutboundSettings": one settings module per session.
using CFeatureZitherOutboundSettings = CFeatureZitherModule<CModuleZitherOutboundSettings>;

}  // namespace entVwr
