/*
 * Gives each session a CModuleSecuritySSO and hands all of them the same process-wide SingleSignOn
 * parameter, so one change of the switch concerns every session.
 */
#include "sso/session/CFeatureSso.h"

#include <memory>

#include "cmisc/CFeatureRsaKeyEnt.h"
#include "sso/GssInitiator.h"
#include "sso/SsoStrings.h"
#include "sso/session/CModuleSecuritySSO.h"

namespace sso {

namespace {

RegisterStrings gStrings;
plat::BoolParameter gSingleSignOn("SingleSignOn", plat::LocDesc("sso_c_param_singlesignon"), true);

}  // namespace

CFeatureSso::CFeatureSso(vwr::CFeatureMgr* manager, cmisc::CFeatureRsaKeyEnt* keys,
                         cmisc::CFeatureUserPasswd* prompts, InitiatorFactory* initiators)
    : vwr::CFeature("Sso", manager),
      keys_(keys),
      prompts_(prompts),
      initiators_(initiators ? initiators : &GssInitiatorFactory::instance()) {}

CFeatureSso::~CFeatureSso() = default;

plat::BoolParameter& CFeatureSso::singleSignOnParam() { return gSingleSignOn; }

void CFeatureSso::createModule(vwr::CSession* session) {
  // Without a key feature the module gets a null key getter. The parameter must outlive every
  // module, since the module's destructor still calls it.
  registerModule(std::make_unique<CModuleSecuritySSO>(
      session, initiators_, keys_ ? keys_->privateKeyGetter(session) : nullptr, prompts_,
      &gSingleSignOn));
}

}  // namespace sso
