#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/MBuf.h"

namespace ssl {

// Decrypts a PKCS #8 EncryptedPrivateKeyInfo protected by PBES2 with PBKDF2
// (HMAC-SHA-1 or SHA-2) and AES-CBC, which the key parser of mbedtls 2.28
// does not know. Answers 0 with the PrivateKeyInfo in `out` (secure), the
// library's password-mismatch code when the padding or the result is wrong,
// or another library code when the structure is not one of these.
int decryptPbes2Aes(const uint8_t* der, size_t length, const char* password, plat::MBuf& out);

// The DER of the first "ENCRYPTED PRIVATE KEY" PEM block of a text, or the
// bytes themselves when they are not PEM; 0 or a library code.
int encryptedKeyDer(const uint8_t* data, size_t length, plat::MBuf& out);

}  // namespace ssl
