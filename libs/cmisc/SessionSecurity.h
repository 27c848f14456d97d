#pragma once

#include "qvauth/CAuthUserPasswd.h"
#include "rfb/SecVerifier.h"

namespace vwr {
class CSession;
}

namespace cmisc {

class CFeatureUserPasswd;

// What a session's security types and suites are given as their verifier
// and credential prompt: the session's own verifier, looked up when asked
// (without one the connection ends, "NoSecVerifier", rather than trust the
// server unchecked), and the "UserPasswd" module of the session (without
// one every question is cancelled).
class SessionSecurity : public rfb::SecVerifier, public qvauth::UserPasswdPrompt {
 public:
  SessionSecurity(vwr::CSession* session, CFeatureUserPasswd* prompts)
      : session_(session), prompts_(prompts) {}

  void verify(rfb::Connection& conn, rfb::SecVerifierCallback* callback) override;
  void ask(qvauth::UserPasswdPromptCallback* callback, bool wantUser, bool wantPasswd) override;
  void abandon(qvauth::UserPasswdPromptCallback* callback) override;

 private:
  vwr::CSession* session_;
  CFeatureUserPasswd* prompts_;
};

}  // namespace cmisc
