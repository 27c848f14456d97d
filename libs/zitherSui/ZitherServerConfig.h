#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orrinSettings/OrrinLogSettings.h"
#include "orrinSettings/OrrinSettings.h"
#include "score/ConfigHelperClient.h"
#include "zitherSui/ZitherServerAuth.h"
#include "zitherSui/ZitherServerUsersAndPermissions.h"

namespace io {
class MsgIpc;
}
namespace ztw {
class UiChannelHelper;
}

namespace zitherSui {

class ZitherServerFeatures;

// The server's configuration, read once through the configuration helper
// (which in service mode asks for the user's authorisation, and so may raise
// os::ElevateCancelled) and kept while the helper lives.
class ConfigHelper : public score::ConfigHelperClient {
 public:
  ConfigHelper();
  plat::Configuration& config() { return *config_; }
  // The whole configuration goes to the server, which stores it.
  void save() { setXML(); }

 private:
  plat::Configuration* config_ = nullptr;
};

// The log file's place for the troubleshooting page. A service-mode server
// runs as the superuser, so its log folder's USER and HOME are that
// account's, not this user's.
class ZitherServerLogSettings {
 public:
  ZitherServerLogSettings(plat::Configuration* config, ztw::UiChannelHelper* channels);
  orrinSettings::OrrinLogSettings& settings() { return settings_; }

 private:
  orrinSettings::OrrinLogSettings settings_;
};

// The local server's settings while the interface shows them: every
// parameter offered on the serverUi pair, each change saved through the
// helper and followed by "reload". It tells the interface "settingsClosed"
// as it goes, and its channel methods go with it.
class ZitherServerConfig : public orrinSettings::OrrinSaveSettingsCb,
                           public orrinSettings::IgnoreSettingCb {
 public:
  static constexpr int kPriority = 10;

  ZitherServerConfig(io::MsgIpc* channel, ztw::UiChannelHelper* channels,
                     ZitherServerFeatures* features);
  ~ZitherServerConfig() override;
  ZitherServerConfig(const ZitherServerConfig&) = delete;
  ZitherServerConfig& operator=(const ZitherServerConfig&) = delete;

  void saveSettings(plat::Configuration& config) override;
  bool ignore(const plat::ConfigParameter* param) override;

  ConfigHelper& helper() { return *helper_; }
  ZitherServerAuth& auth() { return auth_; }
  ZitherServerLogSettings& logSettings() { return log_; }
  ZitherServerUsersAndPermissions& usersAndPermissions() { return users_; }

 private:
  // Unregisters the pair's methods of this object when it goes, also when
  // a later member's construction fails, so that a late call gets the
  // channel's error reply instead of reaching a deleted object.
  class Registrations {
   public:
    explicit Registrations(ztw::UiChannelHelper* channels) : channels_(channels) {}
    ~Registrations();
    Registrations(const Registrations&) = delete;
    Registrations& operator=(const Registrations&) = delete;

   private:
    ztw::UiChannelHelper* channels_;
  };

  void writeMsg(const char* name);

  io::MsgIpc* channel_;
  std::unique_ptr<ConfigHelper> helper_;
  ztw::UiChannelHelper* channels_;
  Registrations registrations_;
  orrinSettings::OrrinSettings settings_;
  ZitherServerAuth auth_;
  ZitherServerLogSettings log_;
  // Goes first of the members, as it came last.
  ZitherServerUsersAndPermissions users_;
};

}  // namespace zitherSui
