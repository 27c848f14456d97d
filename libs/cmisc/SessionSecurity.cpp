/*
 * Forwards identity checks and credential questions to whatever the session has at the moment of
 * the call. No lookup result is kept, so a verifier set after construction is still found.
 */
#include "cmisc/SessionSecurity.h"

#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleUserPasswd.h"
#include "rfb/ConnClose.h"
#include "vwr/CSession.h"

namespace cmisc {

void SessionSecurity::verify(rfb::Connection& conn, rfb::SecVerifierCallback* callback) {
  rfb::SecVerifier* verifier = session_->verifier();
  // Were this object the session's own verifier, verify would call itself without end.
  if (!verifier || verifier == this)
    throw rfb::ConnClose("The server's identity cannot be checked", "NoSecVerifier", 1);
  verifier->verify(conn, callback);
}

void SessionSecurity::ask(qvauth::UserPasswdPromptCallback* callback, bool wantUser,
                          bool wantPasswd) {
  CModuleUserPasswd* prompt = prompts_ ? prompts_->prompt(session_) : nullptr;
  if (!prompt) {
    // The asker gets its answer at once rather than waiting for a prompt that cannot appear.
    callback->cancelled();
    return;
  }
  prompt->ask(callback, wantUser, wantPasswd);
}

void SessionSecurity::abandon(qvauth::UserPasswdPromptCallback* callback) {
  CModuleUserPasswd* prompt = prompts_ ? prompts_->prompt(session_) : nullptr;
  if (prompt) prompt->abandon(callback);
}

}  // namespace cmisc
