#pragma once

#include <cstdint>

#include "plat/SecureString.h"
#include "rfb/Security.h"

namespace rfbsec {

// Where the server password of type 2 comes from (the session asks the user).
class PasswordSource {
 public:
  virtual ~PasswordSource();
  // False when the user gave none.
  virtual bool getPassword(plat::SecureString& password) = 0;
};

// Type 2, the server-password challenge: the server sends 16 random bytes
// and the client answers them DES-encrypted, 8 bytes at a time, under the
// first 8 bytes of the password.
class CSecTypeTolmarAuth : public rfb::CSecType {
 public:
  CSecTypeTolmarAuth(rfb::CConnection& conn, PasswordSource* passwords)
      : CSecType(2, conn), passwords_(passwords) {}
  bool processMsg() override;

  // The 16-byte response to a challenge.
  static void encryptChallenge(const char* password, const uint8_t challenge[16],
                               uint8_t response[16]);

 private:
  PasswordSource* passwords_;
};

class CSecTypeTolmarAuthFactory : public rfb::CSecTypeFactory {
 public:
  explicit CSecTypeTolmarAuthFactory(PasswordSource* passwords) : passwords_(passwords) {}
  std::unique_ptr<rfb::CSecType> create(uint32_t number, rfb::CConnection& conn) override {
    return std::make_unique<CSecTypeTolmarAuth>(conn, passwords_);
  }

 private:
  PasswordSource* passwords_;
};

}  // namespace rfbsec
