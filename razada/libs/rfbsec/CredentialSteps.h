#pragma once

#include "plat/SecureString.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rfb/SecVerifier.h"

namespace rfb {
class CConnection;
}

namespace rfbsec {

// What a type without its own key exchange does before its credentials
// leave: the session's verifier first, then the session's prompt. While
// either has not answered, the connection's message processing is
// suspended and their answers resume it. Without a verifier the server
// cannot be checked, and the type refuses ("NoSecVerifier").
class CredentialSteps : private rfb::SecVerifierCallback, private qvauth::UserPasswdPromptCallback {
 public:
  CredentialSteps(rfb::CConnection& conn, rfb::SecVerifier* verifier,
                  qvauth::UserPasswdPrompt* prompt, bool wantUser);
  ~CredentialSteps() override;

  // True once the credentials are in; false while waiting. Throws
  // qvauth::AuthCancelled when the user cancelled.
  bool run();

  // Held from the prompt's answer until the caller wipes them.
  plat::SecureString user;
  plat::SecureString passwd;

 private:
  enum class State { kVerify, kVerifying, kAsk, kAsking, kCancelled, kDone };
  bool runStep();
  void verified() override;
  void userPasswd(const char* user, const char* password) override;
  void cancelled() override;

  rfb::CConnection& conn_;
  rfb::SecVerifier* verifier_;
  qvauth::UserPasswdPrompt* prompt_;
  bool wantUser_;
  State state_ = State::kVerify;
};

}  // namespace rfbsec
