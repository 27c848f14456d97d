#include "entVwr/AbAutoSignIn.h"

#include "hostedremoteaccess/SignInMgr.h"

namespace entVwr {

AutoSignInRequest& autoSignInRequest() {
  static AutoSignInRequest request;
  return request;
}

AbAutoSignIn::Callback::~Callback() = default;
AbFirstSignIn::Callback::~Callback() = default;

AbAutoSignIn::AbAutoSignIn(Callback* callback) : callback_(callback), timer_(this) {
  if (autoSignInRequest().requested) timer_.start(0);
}

AbAutoSignIn::~AbAutoSignIn() = default;

bool AbAutoSignIn::timerExpired(plat::Timer*) {
  AutoSignInRequest& r = autoSignInRequest();
  if (r.first && r.second) {
    callback_->signInWithPassword(r.first.c_str());
  } else if (!r.token.isNull()) {
    callback_->signInWithToken(r.token.c_str());
  } else {
    callback_->signInInteractive();
  }
  // The token is good for one sign-in: it goes whichever branch ran.
  r.token.reset();
  return false;
}

AbFirstSignIn::AbFirstSignIn(Callback* callback, hostedremoteaccess::AbHosted& account)
    : callback_(callback), account_(account) {
  account_.addRemSignInChangedListener(this, true);
}

AbFirstSignIn::~AbFirstSignIn() { account_.addRemSignInChangedListener(this, false); }

void AbFirstSignIn::check() {
  AutoSignInRequest& r = autoSignInRequest();
  if (!r.firstSignInPending || !callback_->wanted()) return;
  if (account_.signInMgr().getSignInStatus() != hostedremoteaccess::SignInUi::SIGNED_IN) return;
  r.firstSignInPending = false;
  callback_->firstSignIn();
}

}  // namespace entVwr
