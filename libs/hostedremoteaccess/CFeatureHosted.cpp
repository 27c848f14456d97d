#include "hostedremoteaccess/CFeatureHosted.h"

#include <cassert>
#include <memory>
#include <utility>

#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CModuleSecurityRA4Psk.h"
#include "hosted/HostedConfig.h"
#include "hostedremoteaccess/CModuleHosted.h"
#include "hostedremoteaccess/CloudConfig.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "vwr/CFeatureMgr.h"

namespace hostedremoteaccess {

namespace {
plat::LogSrc vlog("CFeatureHosted");
}  // namespace

CFeatureHosted::CFeatureHosted(vwr::CFeatureMgr* manager, cmisc::CFeatureSecVerify* secVerify,
                               cmisc::CFeatureRsaKeyEnt* keys)
    : CFeature("Hosted", manager), secVerify_(secVerify), keys_(keys) {}

CFeatureHosted::~CFeatureHosted() = default;

CModuleHosted* CFeatureHosted::findModule(vwr::CSession* session) const {
  // A session's cloud module is made first, so the base finds it first.
  return dynamic_cast<CModuleHosted*>(vwr::CFeature::findModule(session));
}

void CFeatureHosted::sessionChanged(vwr::CSession* session, bool added) {
  if (added) {
    vwr::CFeature::sessionChanged(session, true);
    return;
  }
  dropModules(session);
}

void CFeatureHosted::enabledChanged() {
  if (!isEnabled() && vwrManager()) {
    std::vector<vwr::CSession*> sessions = vwrManager()->sessions();
    for (vwr::CSession* s : sessions) dropModules(s);
    return;
  }
  vwr::CFeature::enabledChanged();
}

void CFeatureHosted::dropModules(vwr::CSession* session) {
  // Two modules per session: the base would drop only the first.
  while (vwr::CModule* m = vwr::CFeature::findModule(session)) registerModule(m, false);
}

const plat::SharedPtr<hosted::HostedConfig>& CFeatureHosted::config() {
  if (!configRead_) {
    configRead_ = true;
    try {
      config_ = loadCloudConfig(&getCloudStore());
    } catch (const plat::Exception& e) {
      // A build without the cloud's configuration is no fault of a session.
      vlog.status("No cloud connections in this process: %s", e.msg());
    }
  }
  return config_;
}

void CFeatureHosted::createModule(vwr::CSession* session) {
  assert(credStore_ && "credStore");
  if (!config()) return;
  CHostedConnMgr::Options options;
  options.config.reset(new hosted::HostedConfig(*config_));
  registerModule(std::make_unique<CModuleHosted>(session,
                                                 keys_ ? keys_->publicKeyGetter(session) : nullptr,
                                                 secVerify_, credStore_, std::move(options)));
  registerModule(std::make_unique<cmisc::CModuleSecurityRA4Psk>(
      session, keys_ ? keys_->privateKeyGetter(session) : nullptr));
}

}  // namespace hostedremoteaccess
