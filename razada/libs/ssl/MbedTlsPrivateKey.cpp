/*
 * Reads a private key from PEM text or raw bytes with mbedtls and passes its numbers on to the
 * crypto key classes. Both constructors end in parse, which lets the library try first and turns
 * to decryptPbes2Aes for encrypted keys it could not open. load reports a password problem as an
 * empty pointer and leaves other failures as exceptions. The two export methods write the numbers
 * to a secure buffer, from which the target class reads them.
 */
#include "ssl/MbedTlsPrivateKey.h"

#include <mbedtls/ecp.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/rsa.h>

#include <cstring>

#include "crypto/EcKey.h"
#include "crypto/MbedTls.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/Assert.h"
#include "plat/MBuf.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "ssl/Pbes2.h"
#include "ssl/SslException.h"

namespace ssl {

SslPrivateKey::~SslPrivateKey() = default;

namespace {

bool isPasswordError(int rc) {
  return rc == MBEDTLS_ERR_PK_PASSWORD_REQUIRED || rc == MBEDTLS_ERR_PK_PASSWORD_MISMATCH;
}

}  // namespace

MbedTlsPrivateKey::MbedTlsPrivateKey(const char* text, const char* password) {
  mbedtls_pk_init(&pk_);
  const char* t = text ? text : "";
  // PEM goes to the library with its terminating NUL.
  parse(reinterpret_cast<const uint8_t*>(t), std::strlen(t) + 1, password);
}

MbedTlsPrivateKey::MbedTlsPrivateKey(const uint8_t* data, size_t length, const char* password) {
  mbedtls_pk_init(&pk_);
  parse(data, length, password);
}

MbedTlsPrivateKey::~MbedTlsPrivateKey() { mbedtls_pk_free(&pk_); }

void MbedTlsPrivateKey::parse(const uint8_t* data, size_t length, const char* password) {
  const size_t pwLength = password ? std::strlen(password) : 0;
  int rc = mbedtls_pk_parse_key(&pk_, data, length,
                                reinterpret_cast<const unsigned char*>(password), pwLength);
  if (rc == MBEDTLS_ERR_PKCS5_FEATURE_UNAVAILABLE || rc == MBEDTLS_ERR_PK_KEY_INVALID_FORMAT) {
    // mbedtls 2.28 knows PBES2 only with DES; AES is what keys carry now.
    plat::MBuf der, plain;
    der.setSecure(true);
    // If no encrypted key can be taken from the input, rc keeps the library's first error.
    if (encryptedKeyDer(data, length, der) == 0) {
      int own = decryptPbes2Aes(der.data(), static_cast<size_t>(der.size()), password, plain);
      if (own == 0) {
        // The context is reset after the failed attempt, so the second parse starts from an empty
        // one.
        mbedtls_pk_free(&pk_);
        mbedtls_pk_init(&pk_);
        rc =
            mbedtls_pk_parse_key(&pk_, plain.data(), static_cast<size_t>(plain.size()), nullptr, 0);
        // A wrong password may decrypt to bytes that only fail here, so a parse error at this
        // point counts as a mismatch.
        if (rc != 0) rc = MBEDTLS_ERR_PK_PASSWORD_MISMATCH;
      } else if (isPasswordError(own)) {
        // With a null or empty password the answer is that one is required, not that it was wrong.
        rc = pwLength ? own : MBEDTLS_ERR_PK_PASSWORD_REQUIRED;
      }
    }
  }
  if (rc != 0) {
    // When a constructor throws, its destructor does not run, so pk_ has to be freed here.
    mbedtls_pk_free(&pk_);
    SslException e(rc, kInvalidKey, nullptr);
    if (isPasswordError(rc)) e.setBadPassword();
    throw e;
  }
  switch (mbedtls_pk_get_type(&pk_)) {
    case MBEDTLS_PK_RSA:
      keyType_ = kRsa;
      break;
    case MBEDTLS_PK_ECKEY:
    case MBEDTLS_PK_ECDSA:
      keyType_ = kEc;
      break;
    default:
      keyType_ = kOtherKey;
  }
}

SslPrivateKeyPtr MbedTlsPrivateKey::load(const char* text, const char* password) {
  try {
    return SslPrivateKeyPtr(new MbedTlsPrivateKey(text, password));
  } catch (const SslException& e) {
    // An empty pointer means that the password was missing or wrong.
    if (e.badPassword()) return SslPrivateKeyPtr();
    throw;
  }
}

std::unique_ptr<crypto::RsaPrivateKey> MbedTlsPrivateKey::rsaPrivateKey() const {
  if (keyType_ != kRsa) throw plat::Exception("Private key is not an RSA key");
  const mbedtls_rsa_context* rsa = mbedtls_pk_rsa(pk_);
  const size_t bits = mbedtls_mpi_bitlen(&rsa->N);
  const int32_t full = static_cast<int32_t>((bits + 7) / 8);
  // Half the bits, rounded up, then to whole bytes: 2048 bits give full 256 and half 128, 1025
  // bits give 129 and 65. The primes and the three values derived from them use the half width.
  const int32_t half = static_cast<int32_t>(((bits + 1) / 2 + 7) / 8);
  rdr::MemOutStream out;
  out.setSecure(true);
  out.writeU32(static_cast<uint32_t>(bits));
  crypto::bigNumWriteF(out, rsa->N, full);
  crypto::bigNumWriteF(out, rsa->E, full);
  crypto::bigNumWriteF(out, rsa->D, full);
  crypto::bigNumWriteF(out, rsa->P, half);
  crypto::bigNumWriteF(out, rsa->Q, half);
  crypto::bigNumWriteF(out, rsa->DP, half);
  crypto::bigNumWriteF(out, rsa->DQ, half);
  crypto::bigNumWriteF(out, rsa->QP, half);
  auto key = std::make_unique<crypto::RsaPrivateKey>();
  rdr::MemInStream in(out.data(), out.length());
  key->readPrivate(in);
  return key;
}

std::unique_ptr<crypto::EcKey> MbedTlsPrivateKey::ecPrivateKey() const {
  if (keyType_ != kEc) throw plat::Exception("Private key is not an ECDSA key");
  const mbedtls_ecp_keypair* ec = mbedtls_pk_ec(pk_);
  const int curve = crypto::EcKey::curveOfGroup(ec->grp.id);
  if (curve < 0 || crypto::EcKey::isMontgomery(static_cast<uint32_t>(curve)))
    throw plat::Exception("Unsupported curve");
  // The size without leading zero bytes, so a P-256 key may take 31 bytes instead of 32.
  const size_t length = mbedtls_mpi_size(&ec->d);
  plat::MBuf d;
  d.setSecure(true);
  d.assign(0, nullptr, static_cast<int32_t>(2 + length));
  // The length goes in front as two bytes, high byte first: 32 is written as 0x00 0x20.
  d[0] = static_cast<uint8_t>(length >> 8);
  d[1] = static_cast<uint8_t>(length);
  int ret = mbedtls_mpi_write_binary(&ec->d, d.data() + 2, length);
  PLAT_ASSERT(!ret);
  auto key = std::make_unique<crypto::EcKey>(crypto::EcKey::create(static_cast<uint32_t>(curve)));
  rdr::MemInStream in(d.data(), d.size());
  key->readPrivateKey(in);
  return key;
}

}  // namespace ssl
