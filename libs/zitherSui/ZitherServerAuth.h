#pragma once

#include "plat/String.h"
#include "zitherSui/ZitherServerFeatures.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {
class UiChannelHelper;
}

namespace zitherSui {

class ConfigHelper;

// The authentication page of the local server's settings: the schemes the
// server offers ("updateAuthMethods", again on each change of features) and
// the Duo settings, kept in the server's `DuoCredentials` parameter as one
// URL "https://<integration key>:<secret key>@<API host>" with both keys
// percent-encoded. The secret key never goes back to the interface: it
// learns only whether one is stored, and an empty one keeps it.
class ZitherServerAuth : public ServerFeaturesListener {
 public:
  static constexpr const char* kDuoParam = "DuoCredentials";

  // Throws when the configuration has no `DuoCredentials`.
  ZitherServerAuth(ZitherServerFeatures* features, ztw::UiChannelHelper* channels,
                   ConfigHelper* helper);
  ~ZitherServerAuth() override;
  ZitherServerAuth(const ZitherServerAuth&) = delete;
  ZitherServerAuth& operator=(const ZitherServerAuth&) = delete;

  void featuresUpdated(ZitherServerFeatures* features) override;

  void sendAuthMethods();
  void sendDuoSettings();
  ztw::DataTypesVariant setDuoParam(const ztw::DataTypesVariant& args);

  // The `DuoCredentials` text of the three settings.
  static plat::String duoCredentials(const char* integrationKey, const char* secretKey,
                                     const char* apiHost);

 private:
  ZitherServerFeatures* features_;
  ztw::UiChannelHelper* channels_;
  ConfigHelper* helper_;
};

}  // namespace zitherSui
