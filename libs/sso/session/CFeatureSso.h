#pragma once

#include "plat/ConfigParameter.h"
#include "vwr/CFeature.h"

namespace cmisc {
class CFeatureRsaKeyEnt;
class CFeatureUserPasswd;
}  // namespace cmisc

namespace sso {

class InitiatorFactory;

// "Sso": single sign-on in every session through a CModuleSecuritySSO,
// following the parameter `SingleSignOn` (on by default). Made after
// "RsaKeyEnt" and "UserPasswd": the security types of versions 3 and 4 use
// the viewer's RA2 key and fall back to the session's password prompt.
class CFeatureSso : public vwr::CFeature {
 public:
  // initiators: the process's Kerberos initiator factory unless given.
  CFeatureSso(vwr::CFeatureMgr* manager, cmisc::CFeatureRsaKeyEnt* keys,
              cmisc::CFeatureUserPasswd* prompts, InitiatorFactory* initiators = nullptr);
  ~CFeatureSso() override;

  static plat::BoolParameter& singleSignOnParam();

 protected:
  void createModule(vwr::CSession* session) override;

 private:
  cmisc::CFeatureRsaKeyEnt* keys_;
  cmisc::CFeatureUserPasswd* prompts_;
  InitiatorFactory* initiators_;
};

}  // namespace sso
