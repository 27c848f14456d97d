#pragma once

#include <cstdint>
#include <memory>

#include "crypto/RsaPrivateKey.h"
#include "plat/SecureString.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rfb/SecVerifier.h"
#include "rfb/Security.h"
#include "rfbsec/CSecTypeRA2Base.h"
#include "rfbsec/SecTypeRA2.h"

namespace crypto {
class RsaPrivateKeyGetter;
}
namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfbsec {

// The client of the RA2 types 5, 6, 13, 129, 130 and 133 on the RA2 base:
// under the session streams, once the server is verified, the credentials
// the server asks for.
//
// While the prompt has not answered, the connection's message processing
// is suspended; its answer resumes it on the next loop turn.
class CSecTypeRA2 : public CSecTypeRA2Base, private qvauth::UserPasswdPromptCallback {
 public:
  CSecTypeRA2(uint32_t number, rfb::CConnection& conn, rfb::SecVerifier* verifier,
              crypto::RsaPrivateKeyGetter* keySource, qvauth::UserPasswdPrompt* prompt);
  ~CSecTypeRA2() override;

 private:
  enum class State { kCredentials, kAsking, kSending, kCancelled };
  void ra2Complete() override;
  bool typeStep() override;
  void userPasswd(const char* user, const char* password) override;
  void cancelled() override;

  qvauth::UserPasswdPrompt* prompt_;
  State state_ = State::kCredentials;
  bool wantUser_ = false;
  bool wantPasswd_ = false;
  // Held only between the prompt's answer and their sending.
  plat::SecureString user_;
  plat::SecureString passwd_;
};

// Made with the session's security verifier, the source of the viewer's
// key and the session's credential prompt; none of them owned.
class CSecTypeRA2Factory : public rfb::CSecTypeFactory {
 public:
  CSecTypeRA2Factory(rfb::SecVerifier* verifier, crypto::RsaPrivateKeyGetter* keySource,
                     qvauth::UserPasswdPrompt* prompt)
      : verifier_(verifier), keySource_(keySource), prompt_(prompt) {}
  std::unique_ptr<rfb::CSecType> create(uint32_t number, rfb::CConnection& conn) override {
    return std::make_unique<CSecTypeRA2>(number, conn, verifier_, keySource_, prompt_);
  }

 private:
  rfb::SecVerifier* verifier_;
  crypto::RsaPrivateKeyGetter* keySource_;
  qvauth::UserPasswdPrompt* prompt_;
};

}  // namespace rfbsec
