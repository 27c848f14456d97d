#pragma once

#include "plat/ConfigParameter.h"
#include "vwr/CFeature.h"

namespace sso {

class InitiatorFactory;

// "Sso": single sign-on in every session through a CModuleSecuritySSO,
// following the parameter `SingleSignOn` (on by default).
class CFeatureSso : public vwr::CFeature {
 public:
  // initiators: the process's Kerberos initiator factory unless given.
  explicit CFeatureSso(vwr::CFeatureMgr* manager, InitiatorFactory* initiators = nullptr);
  ~CFeatureSso() override;

  static plat::BoolParameter& singleSignOnParam();

 protected:
  void createModule(vwr::CSession* session) override;

 private:
  InitiatorFactory* initiators_;
};

}  // namespace sso
