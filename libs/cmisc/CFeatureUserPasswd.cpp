/*
 * Makes one password prompt module per session and finds it again for the features that need it.
 */
#include "cmisc/CFeatureUserPasswd.h"

#include <memory>

#include "cmisc/CModuleUserPasswd.h"

namespace cmisc {

CFeatureUserPasswd::CFeatureUserPasswd(vwr::CFeatureMgr* manager)
    : CFeature("UserPasswd", manager) {}

CFeatureUserPasswd::~CFeatureUserPasswd() = default;

CModuleUserPasswd* CFeatureUserPasswd::prompt(vwr::CSession* session) const {
  // The cast relies on createModule registering no other type.
  return static_cast<CModuleUserPasswd*>(findModule(session));
}

void CFeatureUserPasswd::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleUserPasswd>(session));
}

}  // namespace cmisc
