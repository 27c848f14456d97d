#pragma once

#include <cstdint>
#include <memory>

#include "crypto/RsaPrivateKey.h"
#include "plat/SecureString.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rfb/SecVerifier.h"
#include "rfb/Security.h"
#include "rfbsec/SecTypeRA2.h"

namespace crypto {
class RsaPrivateKeyGetter;
}
namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfbsec {

// The client of the RA2 types 5, 6, 13, 129, 130 and 133: the RA2 key
// exchange, then everything under the session streams: the session's check
// of the server's key, the credentials the server asks for and, for the "r"
// types, the fresh-key step. The "ne" types go back to the plain streams
// before the security result.
//
// Nothing is sent under the session keys before the verifier accepted the
// server. Without a verifier the server's key cannot be checked, so the type
// refuses to go on ("NoSecVerifier") rather than trust any key. While the
// viewer's key is not ready (it may be being generated) or the verifier or
// the prompt has not answered, the connection's message processing is
// suspended; their answers resume it on the next loop turn.
class CSecTypeRA2 : public rfb::CSecType,
                    private crypto::RsaPrivateKeyReady,
                    private rfb::SecVerifierCallback,
                    private qvauth::UserPasswdPromptCallback {
 public:
  CSecTypeRA2(uint32_t number, rfb::CConnection& conn, rfb::SecVerifier* verifier,
              crypto::RsaPrivateKeyGetter* keySource, qvauth::UserPasswdPrompt* prompt);
  ~CSecTypeRA2() override;

  bool processMsg() override;
  // The server's RSA public key in its fixed-width wire form.
  std::vector<uint8_t> getPeerId() const override;

 private:
  enum class State {
    kOwnKey,
    kWaitingKey,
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
  void privateKeyReady(crypto::RsaPrivateKey& key) override;
  void verified() override;
  void userPasswd(const char* user, const char* password) override;
  void cancelled() override;

  // Made once the viewer's key is there.
  std::unique_ptr<SecTypeRA2> ra2_;
  rfb::SecVerifier* verifier_;
  crypto::RsaPrivateKeyGetter* keySource_;
  qvauth::UserPasswdPrompt* prompt_;
  rdr::InStream* plainIn_ = nullptr;
  rdr::OutStream* plainOut_ = nullptr;
  State state_ = State::kOwnKey;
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
