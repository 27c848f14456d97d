#pragma once

#include "sysauth/SecurityPrincipal.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {
class UiChannelHelper;
}

namespace zitherSui {

class ConfigHelper;
class ZitherServerFeatures;

// The system users and groups of the server's `Permissions` parameter, for
// every scheme but TolmarAuth: listed for the interface, and each change
// written back to `Permissions` and saved to the server at once. The list
// is read again whenever `Permissions` holds other text than the list would
// write, so an edit made meanwhile elsewhere (the advanced page) is not
// overwritten by the next change here. While that text does not read (an
// entry such as "bob:-k"), the list and every change are refused with an
// error and nothing is written, so that no entry is lost.
class ZitherServerSystemAuthPermissions {
 public:
  static constexpr const char* kParam = "Permissions";

  ZitherServerSystemAuthPermissions(ZitherServerFeatures* features, ConfigHelper* helper,
                                    ztw::UiChannelHelper* channels);
  ZitherServerSystemAuthPermissions(const ZitherServerSystemAuthPermissions&) = delete;
  ZitherServerSystemAuthPermissions& operator=(const ZitherServerSystemAuthPermissions&) = delete;

  // "updateSystemAuthPrincipals": the global entry, one map per principal
  // (with its "index"), then the guest entry unless it is null.
  void sendPrincipals(const ztw::DataTypesVariant& globalEntry,
                      const ztw::DataTypesVariant& guestEntry);
  // The "setPermission" and "setPermissionGroup" maps and "remove"'s index.
  // An index outside the list, a code outside a to z or a permission text
  // that does not read is refused with an error and changes nothing.
  void setPermission(const ztw::DataTypesVariant& map);
  void setPermissionGroup(const ztw::DataTypesVariant& map);
  void remove(int32_t index);
  // "addSystemAuthPrincipal": [account name, is a group], added with the
  // standard permissions under the account's canonical name. A failed save
  // takes it out again and fails the call; an account already listed is
  // refused.
  ztw::DataTypesVariant addPrincipal(const ztw::DataTypesVariant& args);

  sysauth::SecurityPrincipalList& principals() { return principals_; }

 private:
  void readPrincipals();
  sysauth::SecurityPrincipal& principalAt(const ztw::DataTypesVariant& index);
  void savePrincipals();

  ZitherServerFeatures* features_;
  ConfigHelper* helper_;
  ztw::UiChannelHelper* channels_;
  sysauth::SecurityPrincipalList principals_;
};

}  // namespace zitherSui
