#pragma once

#include <cstdint>

#include "rfb/Security.h"

namespace rfbsec {

class UserPasswdSource;

// Type 30: the server sends Diffie-Hellman parameters and its public value;
// the client answers with its user name and password, AES-128 encrypted
// under MD5 of the shared secret, and its own public value.
class CSecTypeArd : public rfb::CSecType {
 public:
  // Bounds the prime the server may choose (bytes).
  static constexpr uint16_t kMinKeyLength = 32;
  static constexpr uint16_t kMaxKeyLength = 512;

  CSecTypeArd(rfb::CConnection& conn, UserPasswdSource* credentials)
      : CSecType(30, conn), credentials_(credentials) {}
  bool processMsg() override;

 private:
  UserPasswdSource* credentials_;
};

class CSecTypeArdFactory : public rfb::CSecTypeFactory {
 public:
  explicit CSecTypeArdFactory(UserPasswdSource* credentials) : credentials_(credentials) {}
  std::unique_ptr<rfb::CSecType> create(uint32_t, rfb::CConnection& conn) override {
    return std::make_unique<CSecTypeArd>(conn, credentials_);
  }

 private:
  UserPasswdSource* credentials_;
};

}  // namespace rfbsec
