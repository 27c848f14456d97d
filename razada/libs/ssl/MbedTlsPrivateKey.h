#pragma once

#include <mbedtls/pk.h>

#include <cstddef>
#include <cstdint>

#include "ssl/SslPrivateKey.h"

namespace ssl {

// A private key from PEM or DER text: PKCS #1, SEC 1, PKCS #8 and encrypted
// PKCS #8 (the library's schemes and PBES2 with AES-CBC).
class MbedTlsPrivateKey : public SslPrivateKey {
 public:
  enum KeyType { kRsa = 0, kEc = 1, kOtherKey = 2 };

  // A PEM text, or DER bytes with their length. SslException code 17 when
  // the key cannot be read; its type name is "BadPassword" when a password
  // is missing or wrong.
  MbedTlsPrivateKey(const char* text, const char* password);
  MbedTlsPrivateKey(const uint8_t* data, size_t length, const char* password);
  ~MbedTlsPrivateKey() override;
  MbedTlsPrivateKey(const MbedTlsPrivateKey&) = delete;
  MbedTlsPrivateKey& operator=(const MbedTlsPrivateKey&) = delete;

  // Null when the password does not open the key; other failures throw.
  static SslPrivateKeyPtr load(const char* text, const char* password);

  std::unique_ptr<crypto::RsaPrivateKey> rsaPrivateKey() const override;
  std::unique_ptr<crypto::EcKey> ecPrivateKey() const override;

  int keyType() const { return keyType_; }
  const mbedtls_pk_context& context() const { return pk_; }

 private:
  void parse(const uint8_t* data, size_t length, const char* password);

  int keyType_ = kOtherKey;
  mbedtls_pk_context pk_;
};

}  // namespace ssl
