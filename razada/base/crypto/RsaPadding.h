#pragma once

#include <mbedtls/md.h>
#include <mbedtls/rsa.h>

#include <cstddef>
#include <cstdint>

namespace crypto {

// The library identifier of a SHA digest size (0: none).
mbedtls_md_type_t rsaDigestType(int digestBits);
// The digest of the data into out (64 bytes of room); answers its length.
// SHA-1 is allowed: old peers sign with it.
size_t rsaDigest(int digestBits, size_t length, const void* data, uint8_t* out);

// Sets a context's padding and digest for one operation and clears them
// when the operation ends, however it ends.
class PaddingScope {
 public:
  PaddingScope(mbedtls_rsa_context& ctx, int padding, int digestBits);
  ~PaddingScope();
  PaddingScope(const PaddingScope&) = delete;
  PaddingScope& operator=(const PaddingScope&) = delete;

 private:
  mbedtls_rsa_context& ctx_;
};

}  // namespace crypto
