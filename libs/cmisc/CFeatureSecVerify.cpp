/*
 * Gives each session its own verifier module, while the accepted identities and the extra are
 * shared through pointers to what this feature holds.
 */
#include "cmisc/CFeatureSecVerify.h"

#include "cmisc/CModuleSecVerify.h"
#include "vwr/CFeatureMgr.h"

namespace cmisc {

CFeatureSecVerify::CFeatureSecVerify(vwr::CFeatureMgr* manager, const char* identitiesPath)
    : CFeature("SecVerify", manager), identities_(identitiesPath) {}

CFeatureSecVerify::~CFeatureSecVerify() = default;

rfb::SecVerifier* CFeatureSecVerify::getVerifier(vwr::CSession* session) const {
  return static_cast<CModuleSecVerify*>(findModule(session));
}

// Each module holds its own copy of the pointer, so present ones are updated one by one.
void CFeatureSecVerify::setExtra(SecVerifierExtra* extra) {
  extra_ = extra;
  if (vwr::CFeatureMgr* mgr = vwrManager())
    for (vwr::CSession* s : mgr->sessions())
      if (auto* m = static_cast<CModuleSecVerify*>(findModule(s))) m->setExtra(extra);
}

void CFeatureSecVerify::createModule(vwr::CSession* session) {
  // The module points into this feature, which must outlive it.
  registerModule(std::make_unique<CModuleSecVerify>(session, &identities_, extra_));
}

}  // namespace cmisc
