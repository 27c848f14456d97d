#pragma once

// Which library does what in this library.
//
// OpenSSL 3 (libcrypto, through its EVP interface) does the bulk and the
// costly work, where it is many times faster than mbedtls 2.x: AES-GCM for
// the record streams, the authenticated datagrams and single sealed messages
// (AesGcmCipher); X25519 and X448 agreement (EcKey::agree); RSA-OAEP
// encryption and decryption, the public- and private-key operations of the
// RSA key exchanges (RsaKey::encryptOaep, RsaPrivateKey::decryptOaep);
// RSA-PSS signatures (RsaPrivateKey::signPss, the salt as long as the
// digest, as mbedtls takes it); the curve arithmetic of deterministic ECDSA
// signing (EcKey::sign: RFC 6979 nonces drawn as mbedtls draws them, so
// the signatures are mbedtls's to the bit).
//
// mbedtls keeps everything whose engine or formats are its own: the TLS
// engine, certificate parsing and verification, key parsing, generation and
// storage (keys stay mbedtls contexts and are handed to OpenSSL as numbers
// when an operation needs them), the digests and HMAC whose running state is
// saved in mbedtls's layout, AES-EAX and DES, ECDSA verification (and
// signing where OpenSSL cannot: a private value out of range), DH, PKCS #1
// v1.5 signatures and encryption, and PSS for a modulus too short for a
// digest-long salt. The saved state of an AES-GCM stream stays an
// mbedtls GCM context too, so states written before and after the change
// read alike: it is made from the key when saved, and a message that a
// restored state left half-read is finished by mbedtls.
//
// Objects holding keys or secrets are freed with OpenSSL's cleansing calls
// (EVP_CIPHER_CTX_free, EVP_PKEY_free, BN_clear_free; private numbers pass
// through secure memory, which OSSL_PARAM_free cleanses).
// A failed OpenSSL call throws OpenSslException with the library's text.

#include "plat/Exception.h"

namespace crypto {

// A failed OpenSSL call: the operation, then ": " and the text of the first
// error on the thread's OpenSSL error queue, which is emptied.
class OpenSslException : public plat::Exception {
 public:
  explicit OpenSslException(const char* text);
  ~OpenSslException() override;

  // The packed OpenSSL error code, 0 when the queue was empty.
  unsigned long code() const { return code_; }

 private:
  unsigned long code_ = 0;
};

// Throws OpenSslException(text) unless ok is 1 (OpenSSL's success).
inline void checkOpenSsl(int ok, const char* text) {
  if (ok != 1) [[unlikely]]
    throw OpenSslException(text);
}

// Empties the thread's OpenSSL error queue (after an expected failure).
void clearOpenSslErrors();

}  // namespace crypto
