#pragma once

#include "vwr/CFeature.h"

namespace cmisc {

class CModuleUserPasswd;

// "UserPasswd": each session's user-name-and-password prompt, made before
// the features that authenticate and handed to them.
class CFeatureUserPasswd : public vwr::CFeature {
 public:
  explicit CFeatureUserPasswd(vwr::CFeatureMgr* manager);
  ~CFeatureUserPasswd() override;

  // Null when the session has none.
  CModuleUserPasswd* prompt(vwr::CSession* session) const;

 protected:
  void createModule(vwr::CSession* session) override;
};

}  // namespace cmisc
