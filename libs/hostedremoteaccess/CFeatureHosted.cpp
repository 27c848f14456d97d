#include "hostedremoteaccess/CFeatureHosted.h"

#include <cassert>
#include <memory>

#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureSecVerify.h"
#include "cmisc/CModuleSecVerify.h"
#include "cmisc/CModuleSecurityRA4Psk.h"
#include "hostedremoteaccess/CModuleHosted.h"
#include "vwr/CFeatureMgr.h"

namespace hostedremoteaccess {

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

void CFeatureHosted::createModule(vwr::CSession* session) {
  assert(credStore_ && "credStore");
  auto* verify =
      secVerify_ ? dynamic_cast<cmisc::CModuleSecVerify*>(secVerify_->findModule(session)) : nullptr;
  registerModule(std::make_unique<CModuleHosted>(
      session, keys_ ? keys_->publicKeyGetter(session) : nullptr, verify, credStore_));
  registerModule(std::make_unique<cmisc::CModuleSecurityRA4Psk>(
      session, keys_ ? keys_->privateKeyGetter(session) : nullptr));
}

}  // namespace hostedremoteaccess
