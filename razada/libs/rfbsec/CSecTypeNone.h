#pragma once

#include <memory>

#include "rfb/SecVerifier.h"
#include "rfb/Security.h"

namespace rfbsec {

// Type 1: no exchange. The session's verifier is still asked (the server
// has no identity and the connection no encryption, which it may warn
// about) before anything else is sent; without one the type refuses.
class CSecTypeNone : public rfb::CSecType, private rfb::SecVerifierCallback {
 public:
  CSecTypeNone(rfb::CConnection& conn, rfb::SecVerifier* verifier)
      : CSecType(1, conn), verifier_(verifier) {}
  bool processMsg() override;

 private:
  enum class State { kVerify, kVerifying, kDone };
  void verified() override;

  rfb::SecVerifier* verifier_;
  State state_ = State::kVerify;
};

// Made with the session's security verifier, not owned.
class CSecTypeNoneFactory : public rfb::CSecTypeFactory {
 public:
  explicit CSecTypeNoneFactory(rfb::SecVerifier* verifier) : verifier_(verifier) {}
  std::unique_ptr<rfb::CSecType> create(uint32_t number, rfb::CConnection& conn) override {
    return std::make_unique<CSecTypeNone>(conn, verifier_);
  }

 private:
  rfb::SecVerifier* verifier_;
};

}  // namespace rfbsec
