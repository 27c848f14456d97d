#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/SecureString.h"
#include "qvauth/CAuthUserPasswd.h"
#include "rfb/SecVerifier.h"
#include "rfb/Security.h"
#include "rfbsec/CredentialSteps.h"

namespace rfbsec {

// Type 30: the server sends Diffie-Hellman parameters and its public value;
// the client answers with its user name and password, AES-128 encrypted
// under MD5 of the shared secret, and its own public value.
//
// The server has no identity here, so the session's verifier is asked before
// the credentials leave (a type made without one refuses, as RA2 does); the
// credentials come from the session's prompt. While either has not answered
// the connection's message processing is suspended.
class CSecTypeArd : public rfb::CSecType {
 public:
  // Bounds the prime the server may choose (bytes).
  static constexpr uint16_t kMinKeyLength = 32;
  static constexpr uint16_t kMaxKeyLength = 512;

  CSecTypeArd(rfb::CConnection& conn, rfb::SecVerifier* verifier, qvauth::UserPasswdPrompt* prompt);
  ~CSecTypeArd() override;
  bool processMsg() override;

 private:
  enum class State { kParams, kCredentials, kDone };
  void readParams();
  void send();

  CredentialSteps steps_;
  State state_ = State::kParams;
  // The AES key from the shared secret and our public value, kept from the
  // server's parameters until the credentials are sent.
  uint8_t key_[16] = {};
  std::vector<uint8_t> ownPublic_;
};

// Made with the session's security verifier and credential prompt, not owned.
class CSecTypeArdFactory : public rfb::CSecTypeFactory {
 public:
  CSecTypeArdFactory(rfb::SecVerifier* verifier, qvauth::UserPasswdPrompt* prompt)
      : verifier_(verifier), prompt_(prompt) {}
  std::unique_ptr<rfb::CSecType> create(uint32_t, rfb::CConnection& conn) override {
    return std::make_unique<CSecTypeArd>(conn, verifier_, prompt_);
  }

 private:
  rfb::SecVerifier* verifier_;
  qvauth::UserPasswdPrompt* prompt_;
};

}  // namespace rfbsec
