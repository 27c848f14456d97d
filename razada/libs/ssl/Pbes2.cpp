#include "ssl/Pbes2.h"

#include <mbedtls/aes.h>
#include <mbedtls/asn1.h>
#include <mbedtls/md.h>
#include <mbedtls/pem.h>
#include <mbedtls/pk.h>
#include <mbedtls/pkcs5.h>

#include <cstring>
#include <utility>

#include "plat/StrUtil.h"

namespace ssl {

namespace {

// 1.2.840.113549.1.5.13, 1.2.840.113549.1.5.12
const uint8_t kPbes2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d};
const uint8_t kPbkdf2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c};
// 1.2.840.113549.2.{7,8,9,10,11}: HMAC with SHA-1, -224, -256, -384, -512.
const uint8_t kHmacPrefix[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02};
// 2.16.840.1.101.3.4.1.{2,22,42}: AES-128/192/256-CBC.
const uint8_t kAesPrefix[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01};
// More rounds than any key file needs; keeps a hostile file from stalling us.
constexpr int kMaxIterations = 10000000;

constexpr int kSeq = MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE;
constexpr int kUnsupported = MBEDTLS_ERR_PK_KEY_INVALID_FORMAT;

bool sameOid(const mbedtls_asn1_buf& oid, const uint8_t* want, size_t n) {
  return oid.len == n && std::memcmp(oid.p, want, n) == 0;
}

}  // namespace

int encryptedKeyDer(const uint8_t* data, size_t length, plat::MBuf& out) {
  if (length == 0 || data[length - 1] != 0) {
    out.assign(static_cast<int32_t>(length), data);
    return 0;
  }
  mbedtls_pem_context pem;
  mbedtls_pem_init(&pem);
  size_t used = 0;
  int rc = mbedtls_pem_read_buffer(&pem, "-----BEGIN ENCRYPTED PRIVATE KEY-----",
                                   "-----END ENCRYPTED PRIVATE KEY-----", data, nullptr, 0, &used);
  if (rc == 0) out.assign(static_cast<int32_t>(pem.buflen), pem.buf);
  mbedtls_pem_free(&pem);
  return rc;
}

int decryptPbes2Aes(const uint8_t* der, size_t length, const char* password, plat::MBuf& out) {
  unsigned char* p = const_cast<unsigned char*>(der);
  const unsigned char* end = der + length;
  size_t len;
  int rc;
  // EncryptedPrivateKeyInfo ::= SEQUENCE { AlgorithmIdentifier, OCTET STRING }
  if ((rc = mbedtls_asn1_get_tag(&p, end, &len, kSeq)) != 0) return rc;
  end = p + len;
  mbedtls_asn1_buf alg, params;
  if ((rc = mbedtls_asn1_get_alg(&p, end, &alg, &params)) != 0) return rc;
  if (!sameOid(alg, kPbes2, sizeof kPbes2) || params.tag != kSeq) return kUnsupported;
  unsigned char* data;
  size_t dataLen;
  if ((rc = mbedtls_asn1_get_tag(&p, end, &dataLen, MBEDTLS_ASN1_OCTET_STRING)) != 0) return rc;
  data = p;
  if (dataLen == 0 || dataLen % 16 != 0) return kUnsupported;

  // PBES2-params ::= SEQUENCE { keyDerivationFunc, encryptionScheme }
  unsigned char* q = params.p;
  const unsigned char* pend = params.p + params.len;
  mbedtls_asn1_buf kdf, kdfParams, enc, encParams;
  if ((rc = mbedtls_asn1_get_alg(&q, pend, &kdf, &kdfParams)) != 0) return rc;
  if ((rc = mbedtls_asn1_get_alg(&q, pend, &enc, &encParams)) != 0) return rc;
  if (!sameOid(kdf, kPbkdf2, sizeof kPbkdf2) || kdfParams.tag != kSeq) return kUnsupported;
  if (enc.len != sizeof kAesPrefix + 1 || std::memcmp(enc.p, kAesPrefix, sizeof kAesPrefix) != 0)
    return kUnsupported;
  size_t keyLen;
  switch (enc.p[sizeof kAesPrefix]) {
    case 2:
      keyLen = 16;
      break;
    case 22:
      keyLen = 24;
      break;
    case 42:
      keyLen = 32;
      break;
    default:
      return kUnsupported;
  }
  if (encParams.tag != MBEDTLS_ASN1_OCTET_STRING || encParams.len != 16) return kUnsupported;

  // PBKDF2-params ::= SEQUENCE { salt OCTET STRING, iterationCount INTEGER,
  //   keyLength INTEGER OPTIONAL, prf AlgorithmIdentifier DEFAULT hmacWithSHA1 }
  unsigned char* k = kdfParams.p;
  const unsigned char* kend = kdfParams.p + kdfParams.len;
  size_t saltLen;
  if ((rc = mbedtls_asn1_get_tag(&k, kend, &saltLen, MBEDTLS_ASN1_OCTET_STRING)) != 0) return rc;
  const unsigned char* salt = k;
  k += saltLen;
  int iterations;
  if ((rc = mbedtls_asn1_get_int(&k, kend, &iterations)) != 0) return rc;
  if (iterations <= 0 || iterations > kMaxIterations) return kUnsupported;
  mbedtls_md_type_t md = MBEDTLS_MD_SHA1;
  if (k < kend && *k == MBEDTLS_ASN1_INTEGER) {
    int given;
    if ((rc = mbedtls_asn1_get_int(&k, kend, &given)) != 0) return rc;
    if (given != static_cast<int>(keyLen)) return kUnsupported;
  }
  if (k < kend) {
    mbedtls_asn1_buf prf, prfParams;
    if ((rc = mbedtls_asn1_get_alg(&k, kend, &prf, &prfParams)) != 0) return rc;
    if (prf.len != sizeof kHmacPrefix + 1 ||
        std::memcmp(prf.p, kHmacPrefix, sizeof kHmacPrefix) != 0)
      return kUnsupported;
    switch (prf.p[sizeof kHmacPrefix]) {
      case 7:
        md = MBEDTLS_MD_SHA1;
        break;
      case 8:
        md = MBEDTLS_MD_SHA224;
        break;
      case 9:
        md = MBEDTLS_MD_SHA256;
        break;
      case 10:
        md = MBEDTLS_MD_SHA384;
        break;
      case 11:
        md = MBEDTLS_MD_SHA512;
        break;
      default:
        return kUnsupported;
    }
  }

  uint8_t key[32];
  mbedtls_md_context_t mdCtx;
  mbedtls_md_init(&mdCtx);
  rc = mbedtls_md_setup(&mdCtx, mbedtls_md_info_from_type(md), 1);
  const char* pw = password ? password : "";
  if (rc == 0)
    rc = mbedtls_pkcs5_pbkdf2_hmac(
        &mdCtx, reinterpret_cast<const unsigned char*>(pw), std::strlen(pw), salt, saltLen,
        static_cast<unsigned>(iterations), static_cast<uint32_t>(keyLen), key);
  mbedtls_md_free(&mdCtx);
  if (rc != 0) {
    plat::secureZero(key, sizeof key);
    return rc;
  }

  plat::MBuf plain;
  plain.setSecure(true);
  plain.assign(0, nullptr, static_cast<int32_t>(dataLen));
  uint8_t iv[16];
  std::memcpy(iv, encParams.p, 16);
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  rc = mbedtls_aes_setkey_dec(&aes, key, static_cast<unsigned>(keyLen * 8));
  if (rc == 0)
    rc = mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_DECRYPT, dataLen, iv, data, plain.data());
  mbedtls_aes_free(&aes);
  plat::secureZero(key, sizeof key);
  if (rc != 0) return rc;

  // PKCS #7 padding; a wrong password shows here first.
  const uint8_t pad = plain[static_cast<int32_t>(dataLen - 1)];
  if (pad == 0 || pad > 16) return MBEDTLS_ERR_PK_PASSWORD_MISMATCH;
  for (size_t i = dataLen - pad; i < dataLen; ++i)
    if (plain[static_cast<int32_t>(i)] != pad) return MBEDTLS_ERR_PK_PASSWORD_MISMATCH;
  plain.resize(static_cast<int32_t>(dataLen - pad));
  // The result must at least start as a SEQUENCE to count as opened.
  unsigned char* r = plain.data();
  size_t inner;
  if (plain.size() == 0 || mbedtls_asn1_get_tag(&r, plain.data() + plain.size(), &inner, kSeq) != 0)
    return MBEDTLS_ERR_PK_PASSWORD_MISMATCH;
  out = std::move(plain);
  return 0;
}

}  // namespace ssl
