#pragma once

#include "cmisc/SessionSecurity.h"
#include "plat/ConfigParameter.h"
#include "sso/CAuthSSO.h"
#include "sso/CSecTypeSSO.h"
#include "vwr/CModule.h"

namespace crypto {
class RsaPrivateKeyGetter;
}

namespace sso {

// A session's single sign-on: while the switch is on, authentication
// method 4 and the security types of the families "SSO" and "SSOne" are
// registered with the session; when it goes off both are unregistered.
class CModuleSecuritySSO : public vwr::CModule, private plat::ParameterChangedCallback {
 public:
  CModuleSecuritySSO(vwr::CSession* session, InitiatorFactory* initiators,
                     crypto::RsaPrivateKeyGetter* keys, cmisc::CFeatureUserPasswd* prompts,
                     plat::BoolParameter* enabled);
  ~CModuleSecuritySSO() override;

  bool registered() const { return registered_; }

 private:
  void parameterChanged(plat::ConfigParameter* param, int priority) override;
  void apply();

  plat::BoolParameter* enabled_;
  cmisc::SessionSecurity security_;
  CAuthSSOFactory method_;
  CSecTypeSSOFactory types_;
  bool registered_ = false;
};

}  // namespace sso
