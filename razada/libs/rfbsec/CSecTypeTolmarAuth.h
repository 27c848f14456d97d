#pragma once

#include <cstdint>
#include <memory>

#include "qvauth/CAuthUserPasswd.h"
#include "rfb/SecVerifier.h"
#include "rfb/Security.h"
#include "rfbsec/CredentialSteps.h"

namespace rfbsec {

// Type 2, the server-password challenge: the server sends 16 random bytes
// and the client answers them DES-encrypted, 8 bytes at a time, under the
// first 8 bytes of the password.
//
// As with type 30, the session's verifier is asked first (the connection is
// unencrypted and the server has no identity), then the session's prompt for
// a password only; while either has not answered the connection's message
// processing is suspended. A type made without a verifier refuses.
class CSecTypeTolmarAuth : public rfb::CSecType {
 public:
  CSecTypeTolmarAuth(rfb::CConnection& conn, rfb::SecVerifier* verifier,
                     qvauth::UserPasswdPrompt* prompt)
      : CSecType(2, conn), steps_(conn, verifier, prompt, false) {}
  bool processMsg() override;

  // The 16-byte response to a challenge.
  static void encryptChallenge(const char* password, const uint8_t challenge[16],
                               uint8_t response[16]);

 private:
  CredentialSteps steps_;
  bool done_ = false;
};

// Made with the session's security verifier and credential prompt, not owned.
class CSecTypeTolmarAuthFactory : public rfb::CSecTypeFactory {
 public:
  CSecTypeTolmarAuthFactory(rfb::SecVerifier* verifier, qvauth::UserPasswdPrompt* prompt)
      : verifier_(verifier), prompt_(prompt) {}
  std::unique_ptr<rfb::CSecType> create(uint32_t number, rfb::CConnection& conn) override {
    return std::make_unique<CSecTypeTolmarAuth>(conn, verifier_, prompt_);
  }

 private:
  rfb::SecVerifier* verifier_;
  qvauth::UserPasswdPrompt* prompt_;
};

}  // namespace rfbsec
