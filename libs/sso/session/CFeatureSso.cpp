#include "sso/session/CFeatureSso.h"

#include <memory>

#include "sso/GssInitiator.h"
#include "sso/SsoStrings.h"
#include "sso/session/CModuleSecuritySSO.h"

namespace sso {

namespace {

RegisterStrings gStrings;
plat::BoolParameter gSingleSignOn("SingleSignOn", plat::LocDesc("sso_c_param_singlesignon"), true);

}  // namespace

CFeatureSso::CFeatureSso(vwr::CFeatureMgr* manager, InitiatorFactory* initiators)
    : vwr::CFeature("Sso", manager),
      initiators_(initiators ? initiators : &GssInitiatorFactory::instance()) {}

CFeatureSso::~CFeatureSso() = default;

plat::BoolParameter& CFeatureSso::singleSignOnParam() { return gSingleSignOn; }

void CFeatureSso::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleSecuritySSO>(session, initiators_, &gSingleSignOn));
}

}  // namespace sso
