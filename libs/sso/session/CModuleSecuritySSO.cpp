#include "sso/session/CModuleSecuritySSO.h"

#include "plat/LogSrc.h"
#include "qvauth/AuthMethods.h"
#include "vwr/CSession.h"

namespace sso {

namespace {
plat::LogSrc vlog("CModuleSecuritySSO");
}  // namespace

CModuleSecuritySSO::CModuleSecuritySSO(vwr::CSession* session, InitiatorFactory* initiators,
                                       plat::BoolParameter* enabled)
    : CModule(session), enabled_(enabled), method_(nullptr, initiators) {
  enabled_->addCallback(this);
  apply();
}

CModuleSecuritySSO::~CModuleSecuritySSO() {
  enabled_->removeCallback(this);
  session_->authFactories().unregisterFactory(&method_);
}

void CModuleSecuritySSO::parameterChanged(plat::ConfigParameter*, int) { apply(); }

void CModuleSecuritySSO::apply() {
  const bool on = enabled_->value();
  if (on == registered_) return;
  qvauth::CAuthFactoryMgr& auths = session_->authFactories();
  if (on)
    auths.registerFactory(qvauth::authMethodSingleSignOn, &method_);
  else
    auths.unregisterFactory(&method_);
  registered_ = on;
  vlog.debug("Single sign-on %s", on ? "offered" : "not offered");
}

}  // namespace sso
