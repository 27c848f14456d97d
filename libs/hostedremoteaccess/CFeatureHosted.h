#pragma once

#include "plat/SharedPtr.h"
#include "vwr/CFeature.h"

namespace hosted {
class HostedConfig;
}

namespace cmisc {
class CFeatureRsaKeyEnt;
class CFeatureSecVerify;
}  // namespace cmisc
namespace os {
class PersistentStore;
}

namespace hostedremoteaccess {

class CModuleHosted;

// "Hosted": cloud connections for every session: its CModuleHosted, which
// holds the session's own connection manager, and the pre-shared-key
// suites (cmisc::CModuleSecurityRA4Psk) those connections are secured with.
// The cloud configuration is read at the first session and each session
// gets a copy; a process without one makes no modules and says so once.
class CFeatureHosted : public vwr::CFeature {
 public:
  // Neither feature is owned; both are made before this one.
  CFeatureHosted(vwr::CFeatureMgr* manager, cmisc::CFeatureSecVerify* secVerify,
                 cmisc::CFeatureRsaKeyEnt* keys);
  ~CFeatureHosted() override;

  // Where "CloudCredentials.bed" is read; set once, before any session.
  void setCredStore(os::PersistentStore* store) { credStore_ = store; }
  os::PersistentStore* credStore() const { return credStore_; }

  // The session's cloud module of this feature, or null.
  CModuleHosted* findModule(vwr::CSession* session) const;

  void sessionChanged(vwr::CSession* session, bool added) override;

 protected:
  void enabledChanged() override;
  void createModule(vwr::CSession* session) override;

 private:
  void dropModules(vwr::CSession* session);
  // The process's configuration, read on the first call; null without one.
  const plat::SharedPtr<hosted::HostedConfig>& config();

  cmisc::CFeatureSecVerify* secVerify_;
  cmisc::CFeatureRsaKeyEnt* keys_;
  os::PersistentStore* credStore_ = nullptr;
  bool configRead_ = false;
  plat::SharedPtr<hosted::HostedConfig> config_;
};

}  // namespace hostedremoteaccess
