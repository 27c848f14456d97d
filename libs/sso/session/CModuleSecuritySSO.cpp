/*
 * Keeps a session's registered single sign-on factories in step with a switch: the constructor and
 * each parameter change lead to apply(), which compares the switch with registered_ and acts on a
 * difference.
 */
#include "sso/session/CModuleSecuritySSO.h"

#include "plat/LogSrc.h"
#include "qvauth/AuthMethods.h"
#include "vwr/CSession.h"

namespace sso {

namespace {
plat::LogSrc vlog("CModuleSecuritySSO");
}  // namespace

CModuleSecuritySSO::CModuleSecuritySSO(vwr::CSession* session, InitiatorFactory* initiators,
                                       crypto::RsaPrivateKeyGetter* keys,
                                       cmisc::CFeatureUserPasswd* prompts,
                                       plat::BoolParameter* enabled)
    : CModule(session),
      enabled_(enabled),
      security_(session, prompts),
      method_(nullptr, initiators),
      types_(initiators, &security_, &security_, keys) {
  enabled_->addCallback(this);
  apply();
}

CModuleSecuritySSO::~CModuleSecuritySSO() {
  // Goes first, so that a later change of the parameter cannot call apply() on a module being
  // destroyed.
  enabled_->removeCallback(this);
  // The session was given addresses of members, so both factories are withdrawn before those
  // members go.
  session_->authFactories().unregisterFactory(&method_);
  session_->secTypeFactories().unregisterFactory(&types_);
}

void CModuleSecuritySSO::parameterChanged(plat::ConfigParameter*, int) { apply(); }

void CModuleSecuritySSO::apply() {
  const bool on = enabled_->value();
  // A repeated notification with the same value stops here, so nothing is registered twice.
  if (on == registered_) return;
  qvauth::CAuthFactoryMgr& auths = session_->authFactories();
  rfbsec::CSecTypeFactoryMgr& types = session_->secTypeFactories();
  if (on) {
    auths.registerFactory(qvauth::authMethodSingleSignOn, &method_);
    for (uint32_t n : CSecTypeSSOFactory::numbers()) types.registerFactory(n, &types_);
  } else {
    auths.unregisterFactory(&method_);
    types.unregisterFactory(&types_);
  }
  registered_ = on;
  vlog.debug("Single sign-on %s", on ? "offered" : "not offered");
}

}  // namespace sso
