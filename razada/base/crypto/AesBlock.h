#pragma once

#include <cstddef>
#include <cstdint>

namespace crypto {

// Encrypts one 16-byte block with AES (ECB) under a 16, 24 or 32-byte key.
// The key schedule is wiped before returning.
void aesEncryptBlock(const uint8_t* key, size_t keyLength, const uint8_t* in, uint8_t* out);

}  // namespace crypto
