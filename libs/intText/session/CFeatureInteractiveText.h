#pragma once

#include "vwr/CFeature.h"

namespace cmisc {
class CFeatureUserPasswd;
}

namespace intText {

// "InteractiveText": authentication method 2 in every session, through a
// CModuleInteractiveText each. Made after "UserPasswd", which it is given.
class CFeatureInteractiveText : public vwr::CFeature {
 public:
  CFeatureInteractiveText(vwr::CFeatureMgr* manager, cmisc::CFeatureUserPasswd* userPasswd);
  ~CFeatureInteractiveText() override;

 protected:
  void createModule(vwr::CSession* session) override;

 private:
  cmisc::CFeatureUserPasswd* userPasswd_;
};

}  // namespace intText
