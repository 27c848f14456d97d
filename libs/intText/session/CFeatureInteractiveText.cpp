/*
 * Gives each session its own authentication module, built with the one stored userPasswd_ pointer,
 * which may be null and is not owned or deleted here.
 */
#include "intText/session/CFeatureInteractiveText.h"

#include <memory>

#include "intText/session/CModuleInteractiveText.h"

namespace intText {

CFeatureInteractiveText::CFeatureInteractiveText(vwr::CFeatureMgr* manager,
                                                 cmisc::CFeatureUserPasswd* userPasswd)
    : CFeature("InteractiveText", manager), userPasswd_(userPasswd) {}

CFeatureInteractiveText::~CFeatureInteractiveText() = default;

void CFeatureInteractiveText::createModule(vwr::CSession* session) {
  registerModule(std::make_unique<CModuleInteractiveText>(session, userPasswd_));
}

}  // namespace intText
