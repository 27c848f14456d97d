/*
 * Feeds the sign-in token given at program start to the cloud session owned by the hosted module,
 * which both modules here receive ready-made, so it has to be constructed before them.
 */
#include "entVwr/FabModuleAutoSignIn.h"

#include "entVwr/FabModuleHosted.h"
#include "hostedremoteaccess/SignInMgr.h"
#include "plat/LogSrc.h"

namespace entVwr {

namespace {
plat::LogSrc vlog("FabModuleAutoSignIn");
}  // namespace

FabModuleAutoSignIn::FabModuleAutoSignIn(AbApp* app, FabModuleHosted* hosted)
    : AbModule(app), hosted_(hosted), autoSignIn_(this) {}

FabModuleAutoSignIn::~FabModuleAutoSignIn() = default;

void FabModuleAutoSignIn::signInWithToken(const char* token) {
  hostedremoteaccess::SignInMgr& mgr = hosted_->cloud().signInMgr();
  // Any status but NOT_SIGNED_IN drops the token, so a session that is already there stays as it
  // is.
  if (mgr.getSignInStatus() != hostedremoteaccess::SignInUi::NOT_SIGNED_IN) {
    vlog.info("Signed in already: the sign-in token is not used");
    return;
  }
  vlog.info("Signing in with the sign-in token");
  mgr.signInWithPartialToken(token);
}

FabModuleFirstSignIn::FabModuleFirstSignIn(AbApp* app, FabModuleHosted* hosted)
    : AbModule(app), firstSignIn_(this, hosted->cloud()) {}

FabModuleFirstSignIn::~FabModuleFirstSignIn() = default;

}  // namespace entVwr
