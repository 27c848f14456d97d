/*
 * Puts two questions in a fixed order, the server check and then the credential prompt, as a state
 * machine that run() drives. An answer may come inside the call that asks or later. Either way a
 * callback moves the state on and lifts the suspension of messages; after a late answer run() must
 * be called again to continue.
 */
#include "rfbsec/CredentialSteps.h"

#include "qvauth/AuthExceptions.h"
#include "rfb/CConnection.h"
#include "rfb/ConnClose.h"

namespace rfbsec {

CredentialSteps::CredentialSteps(rfb::CConnection& conn, rfb::SecVerifier* verifier,
                                 qvauth::UserPasswdPrompt* prompt, bool wantUser)
    : conn_(conn), verifier_(verifier), prompt_(prompt), wantUser_(wantUser) {}

CredentialSteps::~CredentialSteps() {
  // A prompt still open would otherwise answer into a destroyed object.
  if (state_ == State::kAsking && prompt_) prompt_->abandon(this);
}

void CredentialSteps::verified() {
  if (state_ != State::kVerifying) return;
  state_ = State::kAsk;
  conn_.suspendMsgs(false);
}

void CredentialSteps::userPasswd(const char* u, const char* password) {
  if (state_ != State::kAsking) return;
  user = plat::SecureString(plat::String(u ? u : ""));
  passwd = plat::SecureString(plat::String(password ? password : ""));
  state_ = State::kDone;
  conn_.suspendMsgs(false);
}

void CredentialSteps::cancelled() {
  if (state_ != State::kAsking) return;
  state_ = State::kCancelled;
  conn_.suspendMsgs(false);
}

bool CredentialSteps::run() {
  while (state_ != State::kDone)
    if (!runStep()) return false;
  return true;
}

bool CredentialSteps::runStep() {
  switch (state_) {
    case State::kVerify:
      if (!verifier_)
        throw rfb::ConnClose("The server's identity cannot be checked", "NoSecVerifier", 1);
      // Set before the call, because verified() drops an answer that arrives in any other state.
      state_ = State::kVerifying;
      verifier_->verify(conn_, this);
      if (state_ != State::kVerifying) return true;
      conn_.suspendMsgs(true);
      return false;

    case State::kAsk:
      if (!prompt_) throw qvauth::AuthCancelled();
      state_ = State::kAsking;
      prompt_->ask(this, wantUser_, true);
      // An answer given inside ask() has already moved the state on; suspending now would leave
      // nothing to resume the connection.
      if (state_ != State::kAsking) return true;
      conn_.suspendMsgs(true);
      return false;

    case State::kVerifying:
    case State::kAsking:
      return false;

    case State::kCancelled:
      throw qvauth::AuthCancelled();

    case State::kDone:
      return true;
  }
  return true;
}

}  // namespace rfbsec
