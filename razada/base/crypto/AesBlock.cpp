/*
 * Encrypts a single block through an mbedtls context that lives only for the call.
 */
#include "crypto/AesBlock.h"

#include <mbedtls/aes.h>

#include "crypto/MbedTls.h"
#include "plat/Assert.h"

namespace crypto {

void aesEncryptBlock(const uint8_t* key, size_t keyLength, const uint8_t* in, uint8_t* out) {
  PLAT_ASSERT(keyLength == 16 || keyLength == 24 || keyLength == 32);
  mbedtls_aes_context ctx;
  mbedtls_aes_init(&ctx);
  // mbedtls counts the key in bits, so 16 bytes become 128.
  int rc = mbedtls_aes_setkey_enc(&ctx, key, static_cast<unsigned>(keyLength * 8));
  if (rc == 0) rc = mbedtls_aes_crypt_ecb(&ctx, MBEDTLS_AES_ENCRYPT, in, out);
  // Freeing zeroes the round keys.
  mbedtls_aes_free(&ctx);
  // Checked after the free, so an error cannot leave the context behind.
  checkMbedTls(rc, "AES encrypt error");
}

}  // namespace crypto
