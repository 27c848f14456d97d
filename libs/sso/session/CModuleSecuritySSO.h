#pragma once

#include "plat/ConfigParameter.h"
#include "sso/CAuthSSO.h"
#include "vwr/CModule.h"

namespace sso {

// A session's single sign-on: authentication method 4 is registered with
// the session while the switch is on, and unregistered when it goes off.
class CModuleSecuritySSO : public vwr::CModule, private plat::ParameterChangedCallback {
 public:
  CModuleSecuritySSO(vwr::CSession* session, InitiatorFactory* initiators,
                     plat::BoolParameter* enabled);
  ~CModuleSecuritySSO() override;

  bool registered() const { return registered_; }

 private:
  void parameterChanged(plat::ConfigParameter* param, int priority) override;
  void apply();

  plat::BoolParameter* enabled_;
  CAuthSSOFactory method_;
  bool registered_ = false;
};

}  // namespace sso
