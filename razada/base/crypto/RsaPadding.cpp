/*
 * Turns digest sizes in bits into mbedtls identifiers, hashes data for the signature code, and
 * gives a context its padding for the length of one scope.
 */
#include "crypto/RsaPadding.h"

#include "crypto/Sha.h"
#include "plat/Assert.h"

namespace crypto {

mbedtls_md_type_t rsaDigestType(int digestBits) {
  switch (digestBits) {
    case 0:
      return MBEDTLS_MD_NONE;
    case 160:
      return MBEDTLS_MD_SHA1;
    case 256:
      return MBEDTLS_MD_SHA256;
    case 512:
      return MBEDTLS_MD_SHA512;
    default:
      PLAT_ASSERTF(false, "digest of %d bits", digestBits);
      return MBEDTLS_MD_NONE;
  }
}

size_t rsaDigest(int digestBits, size_t length, const void* data, uint8_t* out) {
  rsaDigestType(digestBits);
  Sha sha(digestBits, true);
  sha.update(length, data);
  sha.final(out, 64);
  return sha.digestLen();
}

PaddingScope::PaddingScope(mbedtls_rsa_context& ctx, int padding, int digestBits) : ctx_(ctx) {
  mbedtls_rsa_set_padding(&ctx_, padding, rsaDigestType(digestBits));
}

// Restores the fixed resting state, not the former one, so scopes on the same context must not be
// nested.
PaddingScope::~PaddingScope() {
  mbedtls_rsa_set_padding(&ctx_, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
}

}  // namespace crypto
