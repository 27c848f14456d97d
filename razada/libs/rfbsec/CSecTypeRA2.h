#pragma once

#include <cstdint>
#include <memory>

#include "plat/SecureString.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rfb/SecVerifier.h"
#include "rfb/Security.h"
#include "rfbsec/SecTypeRA2.h"

namespace crypto {
class RsaPrivateKey;
}
namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfbsec {

// Where type 30 gets the user name and password, at once.
class UserPasswdSource {
 public:
  virtual ~UserPasswdSource();
  // Fills what is asked for; false when the user cancelled.
  virtual bool getUserPasswd(bool wantUser, bool wantPasswd, plat::SecureString& user,
                             plat::SecureString& passwd) = 0;
};

// The client of the RA2 types 5, 6, 13, 129, 130 and 133: the RA2 key
// exchange, then everything under the session streams: the session's check
// of the server's key, the credentials the server asks for and, for the "r"
// types, the fresh-key step. The "ne" types go back to the plain streams
// before the security result.
//
// Nothing is sent under the session keys before the verifier accepted the
// server. Without a verifier the server's key cannot be checked, so the type
// refuses to go on ("NoSecVerifier") rather than trust any key. While the
// verifier or the prompt has not answered, the connection's message
// processing is suspended; their answers resume it on the next loop turn.
class CSecTypeRA2 : public rfb::CSecType,
                    private rfb::SecVerifierCallback,
                    private qvauth::UserPasswdPromptCallback {
 public:
  CSecTypeRA2(uint32_t number, rfb::CConnection& conn, rfb::SecVerifier* verifier,
              const crypto::RsaPrivateKey* ownKey, qvauth::UserPasswdPrompt* prompt);
  ~CSecTypeRA2() override;

  bool processMsg() override;
  // The server's RSA public key in its fixed-width wire form.
  std::vector<uint8_t> getPeerId() const override;

 private:
  enum class State {
    kKeyExchange,
    kVerify,
    kVerifying,
    kCredentials,
    kAsking,
    kSending,
    kCancelled,
    kFreshKey,
    kFinish,
    kDone,
  };
  bool runStep();
  State afterCredentials() const;
  void verified() override;
  void userPasswd(const char* user, const char* password) override;
  void cancelled() override;

  std::unique_ptr<SecTypeRA2> ra2_;
  rfb::SecVerifier* verifier_;
  qvauth::UserPasswdPrompt* prompt_;
  rdr::InStream* plainIn_ = nullptr;
  rdr::OutStream* plainOut_ = nullptr;
  State state_ = State::kKeyExchange;
  bool wantUser_ = false;
  bool wantPasswd_ = false;
  // Held only between the prompt's answer and their sending.
  plat::SecureString user_;
  plat::SecureString passwd_;
};

// Made with the session's security verifier, the viewer's key and the
// session's credential prompt; none of them owned.
class CSecTypeRA2Factory : public rfb::CSecTypeFactory {
 public:
  CSecTypeRA2Factory(rfb::SecVerifier* verifier, const crypto::RsaPrivateKey* ownKey,
                     qvauth::UserPasswdPrompt* prompt)
      : verifier_(verifier), ownKey_(ownKey), prompt_(prompt) {}
  std::unique_ptr<rfb::CSecType> create(uint32_t number, rfb::CConnection& conn) override {
    return std::make_unique<CSecTypeRA2>(number, conn, verifier_, ownKey_, prompt_);
  }

 private:
  rfb::SecVerifier* verifier_;
  const crypto::RsaPrivateKey* ownKey_;
  qvauth::UserPasswdPrompt* prompt_;
};

}  // namespace rfbsec
