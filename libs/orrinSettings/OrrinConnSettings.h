#pragma once

#include <memory>

#include "orrinSettings/OrrinSettings.h"
#include "plat/Configuration.h"
#include "plat/SharedPtr.h"
#include "vwr/ScalingParams.h"
#include "vwr/ServerRec.h"

namespace orrinSettings {

// The settings of one server record for the interface, on the pair
// "com.tessaly.connect/connSettings" / "com.tessaly.connect/connSettingsCb":
// the record's own fields ("fetchDeviceData", "setScreenPreview",
// "setFriendlyName", "setHost", "setScaling") and, through an OrrinSettings
// at the per-connection priority 20, every connection parameter of a copy
// of the base configuration that holds the record's settings.
class OrrinConnSettings : public IgnoreSettingCb {
 public:
  static constexpr int kPriority = 20;

  // Registers its handlers and the bridge's and sends "configReady".
  OrrinConnSettings(plat::SharedPtr<vwr::ServerRec> record, ztw::UiChannelHelper* channel,
                    const plat::Configuration& base, OrrinSaveSettingsCb* saver,
                    bool isCurrentSession);
  ~OrrinConnSettings() override;
  OrrinConnSettings(const OrrinConnSettings&) = delete;
  OrrinConnSettings& operator=(const OrrinConnSettings&) = delete;

  // Left out of whole lists: the proxy settings and "notPerConn" ones.
  bool ignore(const plat::ConfigParameter* param) override;

  plat::Configuration& config() { return config_; }
  OrrinSettings& bridge() { return *bridge_; }
  // The device data that "fetchDeviceDataResult" carries.
  ztw::DataTypesVariant deviceData() const;
  // Only a record of the user's own address book, outside its running
  // session, takes a new host; "setHost" on any other fails.
  bool editableHost() const;

 private:
  void save();
  void sendDeviceData();

  plat::SharedPtr<vwr::ServerRec> record_;
  ztw::UiChannelHelper* channel_;
  OrrinSaveSettingsCb* saver_;
  bool isCurrentSession_;
  plat::Configuration config_;
  vwr::ScalingParams scaling_;
  std::unique_ptr<OrrinSettings> bridge_;
};

}  // namespace orrinSettings
