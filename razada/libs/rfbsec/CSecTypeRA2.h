#pragma once

#include <cstdint>
#include <memory>

#include "plat/SecureString.h"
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

// Where an RA2 type gets the user name and password the server asks for.
class UserPasswdSource {
 public:
  virtual ~UserPasswdSource();
  // Fills what is asked for; false when the user cancelled.
  virtual bool getUserPasswd(bool wantUser, bool wantPasswd, plat::SecureString& user,
                             plat::SecureString& passwd) = 0;
};

// The client of the RA2 types 5, 6, 13, 129, 130 and 133: the RA2 key
// exchange, then everything under the session streams: the credentials the
// server asks for and, for the "r" types, the fresh-key step. The "ne" types
// go back to the plain streams before the security result.
class CSecTypeRA2 : public rfb::CSecType {
 public:
  CSecTypeRA2(uint32_t number, rfb::CConnection& conn, const crypto::RsaPrivateKey* ownKey,
              UserPasswdSource* credentials);
  ~CSecTypeRA2() override;

  bool processMsg() override;
  // The server's RSA public key in its fixed-width wire form.
  std::vector<uint8_t> getPeerId() const override;

 private:
  enum class State { kKeyExchange, kCredentials, kFreshKey, kFinish, kDone };
  bool runStep();

  std::unique_ptr<SecTypeRA2> ra2_;
  UserPasswdSource* credentials_;
  rdr::InStream* plainIn_ = nullptr;
  rdr::OutStream* plainOut_ = nullptr;
  State state_ = State::kKeyExchange;
};

class CSecTypeRA2Factory : public rfb::CSecTypeFactory {
 public:
  CSecTypeRA2Factory(const crypto::RsaPrivateKey* ownKey, UserPasswdSource* credentials)
      : ownKey_(ownKey), credentials_(credentials) {}
  std::unique_ptr<rfb::CSecType> create(uint32_t number, rfb::CConnection& conn) override {
    return std::make_unique<CSecTypeRA2>(number, conn, ownKey_, credentials_);
  }

 private:
  const crypto::RsaPrivateKey* ownKey_;
  UserPasswdSource* credentials_;
};

}  // namespace rfbsec
