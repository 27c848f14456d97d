#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

#include "crypto/Sha.h"

namespace crypto {

// AES-GCM (128- or 256-bit key, 16-byte tags) on OpenSSL's EVP interface:
// the one primitive under the GCM record streams, datagrams and single
// messages. One object seals or opens, as made; the key stays set across
// messages and each message names its nonce. Failed library calls throw
// OpenSslException; a wrong tag is a false result, not an exception.
class AesGcmCipher {
 public:
  static constexpr size_t kTagLen = 16;

  explicit AesGcmCipher(bool encrypt);
  ~AesGcmCipher();
  AesGcmCipher(const AesGcmCipher&) = delete;
  AesGcmCipher& operator=(const AesGcmCipher&) = delete;

  // A 16- or 32-byte key.
  void setKey(Bytes key);
  // Forgets the key (the library wipes it).
  void clearKey();
  bool keyed() const { return keyed_; }
  bool encrypting() const { return encrypt_; }

  // One whole message; in and out may be the same.
  void seal(Bytes nonce, Bytes aad, const uint8_t* in, size_t len, uint8_t* out, uint8_t* tag);
  bool open(Bytes nonce, Bytes aad, const uint8_t* in, size_t len, uint8_t* out,
            const uint8_t* tag);

  // A message in pieces of any length: start, update..., then finish (sealing)
  // or finishCheck (opening).
  void start(Bytes nonce, Bytes aad);
  void update(const uint8_t* in, size_t len, uint8_t* out);
  void finish(uint8_t* tag);
  bool finishCheck(const uint8_t* tag);

 private:
  EVP_CIPHER_CTX* ctx_;
  bool encrypt_;
  bool keyed_ = false;
  size_t nonceLen_ = 12;
};

}  // namespace crypto
