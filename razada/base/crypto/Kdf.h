#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/Sha.h"
#include "plat/MBuf.h"

namespace crypto {

// HKDF (RFC 5869) with HMAC-SHA-digestBits; label is RFC 5869's info.
// result becomes a secure buffer of exactly outLen bytes (at most 255
// digest lengths).
void hkdfSha(plat::MBuf& result, int digestBits, size_t outLen, Bytes salt, Bytes keyMaterial,
             Bytes label);

struct Pbkdf2Key {
  plat::MBuf key;  // secure
  uint32_t iterations = 0;
  plat::MBuf salt;  // secure
  uint32_t digestLen = 0;

  Pbkdf2Key() {
    key.setSecure(true);
    salt.setSecure(true);
  }
};

// PBKDF2 (RFC 8018) with HMAC-SHA-digestBits keyed with the password text.
Pbkdf2Key pbkdf2Sha(const char* password, Bytes salt, uint32_t iterations, size_t keyLen,
                    int digestBits);

// As pbkdf2Sha with a fresh random salt of saltLen bytes and as many rounds
// (in steps of 10000, at least minIterations rounded up to a step and at
// least 10000, at most 10000000) as fit in the time, counted in the calling
// thread's processor time.
Pbkdf2Key pbkdf2ShaTimed(const char* password, size_t keyLen, size_t saltLen, int milliseconds,
                         int digestBits, uint32_t minIterations = 10000);

}  // namespace crypto
