#pragma once

#include "qvauth/Permissions.h"
#include "smisc/NameResolverSystemAuth.h"
#include "zitherSui/ZitherServerFeatures.h"
#include "zitherSui/ZitherServerSystemAuthPermissions.h"
#include "zitherSui/ZitherServerTolmarAuthPermissions.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {
class UiChannelHelper;
}

namespace zitherSui {

class ConfigHelper;

// The users-and-permissions page of the local server's settings: the
// global permissions (the parameters that switch an ability for everyone),
// the guest, and the principals of the current scheme: the password users
// under TolmarAuth, else the system users and groups of `Permissions`.
// Every change is saved to the server at once, the guest's too. While it
// lives, account names are shown through the system's account databases.
class ZitherServerUsersAndPermissions : public ServerFeaturesListener {
 public:
  ZitherServerUsersAndPermissions(ZitherServerFeatures* features, ConfigHelper* helper,
                                  ztw::UiChannelHelper* channels);
  ~ZitherServerUsersAndPermissions() override;
  ZitherServerUsersAndPermissions(const ZitherServerUsersAndPermissions&) = delete;
  ZitherServerUsersAndPermissions& operator=(const ZitherServerUsersAndPermissions&) = delete;

  void featuresUpdated(ZitherServerFeatures* features) override;

  // The policy flags, then the scheme's principal list.
  void requestUsersAndPermissions();
  ztw::DataTypesVariant setPermission(const ztw::DataTypesVariant& map);
  ztw::DataTypesVariant setPermissionGroup(const ztw::DataTypesVariant& map);
  ztw::DataTypesVariant remove(const ztw::DataTypesVariant& index);

  // Per permission definition: granted without parameters or with all of
  // them on (a missing one counts as on), denied with all off, else unset.
  qvauth::Permissions globalPermissions() const;
  // `GuestPermissions` as read; empty when missing or not readable.
  qvauth::Permissions guestPermissions() const;

  ZitherServerSystemAuthPermissions& systemAuth() { return system_; }
  ZitherServerTolmarAuthPermissions& tolmarAuth() { return tolmar_; }

 private:
  bool tolmarScheme() const;
  void storeGuest(const qvauth::Permissions& set);

  ZitherServerFeatures* features_;
  ConfigHelper* helper_;
  ztw::UiChannelHelper* channels_;
  smisc::NameResolverSystemAuth resolver_;
  qvauth::Permissions global_;
  ZitherServerSystemAuthPermissions system_;
  ZitherServerTolmarAuthPermissions tolmar_;
  bool requested_ = false;
};

}  // namespace zitherSui
