#pragma once

#include <memory>

#include "entVwr/AbModule.h"
#include "orrinSettings/OrrinSettings.h"
#include "plat/Configuration.h"
#include "plat/SharedPtr.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ab {
class ServerRecView;
}
namespace orrinSettings {
class OrrinConnSettings;
class OrrinLogSettings;
class OrrinOutboundPrinting;
class OrrinRecordingSettings;
}  // namespace orrinSettings
namespace vwr {
class ServerRec;
}
namespace ztw {
class UiChannelHelper;
}

namespace entVwr {

class OrrinMasterPassword;

// Keeps what the settings page changed: writes the edited configuration's
// values at priority 10 to the user's configuration file, then into the
// live configuration, whose parameters tell their owners (a new
// PasswordStore reaches the password-store manager that way).
class SaveAppSettings : public orrinSettings::OrrinSaveSettingsCb {
 public:
  explicit SaveAppSettings(plat::Configuration* live) : live_(live) {}
  void saveSettings(plat::Configuration& config) override;

 private:
  plat::Configuration* live_;
};

// Keeps what one device's settings dialog changed: the priority-20 values go
// into the record copy, which the record view saves as a user record.
class SaveConnSettings : public orrinSettings::OrrinSaveSettingsCb {
 public:
  SaveConnSettings(plat::SharedPtr<vwr::ServerRec> record, ab::ServerRecView* view)
      : record_(std::move(record)), view_(view) {}
  void saveSettings(plat::Configuration& config) override;

 private:
  plat::SharedPtr<vwr::ServerRec> record_;
  ab::ServerRecView* view_;
};

// The address book's owner of the settings pairs: the viewer's own settings
// page on "outboundSettings" (a working copy of the live configuration under
// a settings bridge, with the log, recording and printing facts) and one
// saved device's settings on "connSettings".
class FabModuleOutboundSettings : public AbModule, public orrinSettings::IgnoreSettingCb {
 public:
  static constexpr const char* kOutbound = "com.tessaly.connect/outboundSettings";
  static constexpr const char* kOutboundCb = "com.tessaly.connect/outboundSettingsCb";
  static constexpr const char* kConn = "com.tessaly.connect/connSettings";
  static constexpr const char* kConnCb = "com.tessaly.connect/connSettingsCb";

  // The live configuration (the global one when null) is not owned.
  explicit FabModuleOutboundSettings(AbApp* app, plat::Configuration* live = nullptr);
  ~FabModuleOutboundSettings() override;

  bool ignore(const plat::ConfigParameter*) override { return false; }

  plat::Configuration& edited() { return edited_; }
  ztw::UiChannelHelper& outbound() { return *outbound_; }

 private:
  ztw::DataTypesVariant initConfig();
  ztw::DataTypesVariant forgetAllSensitiveData();
  ztw::DataTypesVariant initConnConfig(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant forgetSensitiveData(const ztw::DataTypesVariant& args);
  // The record a UUID text names; throws for a text that is none or names
  // no record.
  plat::SharedPtr<vwr::ServerRec> recordOf(const ztw::DataTypesVariant& args);

  plat::Configuration* live_;
  plat::Configuration edited_;
  SaveAppSettings appSaver_;
  // Declared before what registers handlers on them, so they go last.
  std::unique_ptr<ztw::UiChannelHelper> outbound_;
  std::unique_ptr<ztw::UiChannelHelper> conn_;
  std::unique_ptr<SaveConnSettings> connSaver_;           // null before a device's "initConfig"
  std::unique_ptr<orrinSettings::OrrinSettings> bridge_;  // null before "initConfig"
  std::unique_ptr<orrinSettings::OrrinConnSettings> connBridge_;
  // Null when the configuration lacks their parameters (logged).
  std::unique_ptr<orrinSettings::OrrinLogSettings> logs_;
  std::unique_ptr<orrinSettings::OrrinRecordingSettings> recording_;
  std::unique_ptr<orrinSettings::OrrinOutboundPrinting> printing_;
  std::unique_ptr<OrrinMasterPassword> master_;
};

}  // namespace entVwr
