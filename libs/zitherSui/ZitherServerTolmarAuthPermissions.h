#pragma once

#include "zitherSui/ZitherServerFeatures.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace plat {
class BinaryParameter;
}
namespace ztw {
class UiChannelHelper;
}

namespace zitherSui {

class ConfigHelper;

// The server's password users under the TolmarAuth scheme: the standard
// user (index 0) always, the view-only (1) and administrator (2) users when
// the server offers "ExtendedTolmarAuth". Each has a fixed permission group
// and a password parameter; typed passwords are kept only as a salted hash,
// and held in wiped strings until then. A user's map carries its fixed
// "index", which need not be its row: users without a password beyond the
// standard one are not listed.
class ZitherServerTolmarAuthPermissions : public ServerFeaturesListener {
 public:
  ZitherServerTolmarAuthPermissions(ZitherServerFeatures* features, ConfigHelper* helper,
                                    ztw::UiChannelHelper* channels);
  ~ZitherServerTolmarAuthPermissions() override;
  ZitherServerTolmarAuthPermissions(const ZitherServerTolmarAuthPermissions&) = delete;
  ZitherServerTolmarAuthPermissions& operator=(const ZitherServerTolmarAuthPermissions&) = delete;

  void featuresUpdated(ZitherServerFeatures* features) override;

  // "setAvailableTolmarUsers", then "updateTolmarAuthPrincipals": the global
  // entry, the standard user, each further user with a password, then the
  // guest entry unless it is null.
  void sendPrincipals(const ztw::DataTypesVariant& globalEntry,
                      const ztw::DataTypesVariant& guestEntry);
  // Removes one user's password and saves; the standard user and users set
  // by policy keep theirs. An index that names no user is refused.
  void remove(int32_t index);

  // "setTolmarAuthPassword": [index, password, confirmation]. The strings of
  // the decoded call are moved into wiped ones.
  ztw::DataTypesVariant setPassword(const ztw::DataTypesVariant& args);
  bool hasPassword(int index);
  bool hasPasswords();
  // Without saving: the next save (the scheme's change) carries it.
  void removePasswords();

  int userCount();

 private:
  void loadUsers();
  plat::BinaryParameter* passwordParam(int index);
  bool policyLocked(int index);
  ztw::DataTypesVariant userMap(int index);

  ZitherServerFeatures* features_;
  ConfigHelper* helper_;
  ztw::UiChannelHelper* channels_;
  // 0 until first needed: the users are fixed by kind, their passwords live
  // in the configuration.
  int count_ = 0;
};

}  // namespace zitherSui
