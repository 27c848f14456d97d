/*
 * Runs AES-GCM on one OpenSSL context whose direction is fixed at construction. The order is
 * setKey, then for each message start, update as often as needed, and finish or finishCheck; seal
 * and open chain these steps for a whole message. The key stays in the context between messages,
 * so each start supplies only a nonce and additional data.
 */
#include "crypto/AesGcmCipher.h"

#include <openssl/evp.h>

#include <climits>

#include "crypto/OpenSsl.h"
#include "plat/Assert.h"

namespace crypto {

AesGcmCipher::AesGcmCipher(bool encrypt) : ctx_(EVP_CIPHER_CTX_new()), encrypt_(encrypt) {
  if (!ctx_) throw OpenSslException("EVP_CIPHER_CTX_new");
}

// Frees and cleanses the key schedule and the message state.
AesGcmCipher::~AesGcmCipher() { EVP_CIPHER_CTX_free(ctx_); }

void AesGcmCipher::setKey(Bytes key) {
  PLAT_ASSERT(key.size() == 16 || key.size() == 32);
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
  // Stays false if the initialisation throws, so a half-keyed context cannot start a message.
  keyed_ = false;
  checkOpenSsl(EVP_CipherInit_ex(ctx_, cipher, nullptr, key.data(), nullptr, encrypt_ ? 1 : 0),
               "EVP_CipherInit_ex");
  // Selecting a GCM cipher resets OpenSSL's nonce length to 12, and this copy has to follow.
  nonceLen_ = 12;
  keyed_ = true;
}

void AesGcmCipher::clearKey() {
  keyed_ = false;
  checkOpenSsl(EVP_CIPHER_CTX_reset(ctx_), "EVP_CIPHER_CTX_reset");
}

void AesGcmCipher::start(Bytes nonce, Bytes aad) {
  PLAT_ASSERT(keyed_);
  PLAT_ASSERT(!nonce.empty() && nonce.size() <= INT_MAX && aad.size() <= INT_MAX);
  // The length must be set before the nonce is handed over, and is skipped when unchanged.
  if (nonce.size() != nonceLen_) {
    checkOpenSsl(EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                                     nullptr),
                 "EVP_CTRL_GCM_SET_IVLEN");
    nonceLen_ = nonce.size();
  }
  // Null cipher and key keep those already set, and -1 keeps the direction.
  checkOpenSsl(EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data(), -1),
               "EVP_CipherInit_ex");
  if (!aad.empty()) {
    int outLen = 0;
    // A null output pointer tells OpenSSL that the input is additional data, which must precede
    // the body.
    checkOpenSsl(
        EVP_CipherUpdate(ctx_, nullptr, &outLen, aad.data(), static_cast<int>(aad.size())),
        "EVP_CipherUpdate");
  }
}

void AesGcmCipher::update(const uint8_t* in, size_t len, uint8_t* out) {
  // The library counts in int; GCM is a stream mode, so pieces may be cut anywhere.
  constexpr size_t kMaxPiece = size_t(1) << 30;
  while (len > 0) {
    // A length of 3 * 2^30 takes three rounds; zero makes no call at all.
    const size_t n = len < kMaxPiece ? len : kMaxPiece;
    int outLen = 0;
    checkOpenSsl(EVP_CipherUpdate(ctx_, out, &outLen, in, static_cast<int>(n)),
                 "EVP_CipherUpdate");
    PLAT_ASSERT(static_cast<size_t>(outLen) == n);
    in += n;
    out += n;
    len -= n;
  }
}

void AesGcmCipher::finish(uint8_t* tag) {
  PLAT_ASSERT(encrypt_);
  // GCM has no padding, so the final call writes nothing here; it only completes the tag, which
  // can be fetched afterwards.
  uint8_t none[16];
  int outLen = 0;
  checkOpenSsl(EVP_EncryptFinal_ex(ctx_, none, &outLen), "EVP_EncryptFinal_ex");
  checkOpenSsl(EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLen), tag),
               "EVP_CTRL_GCM_GET_TAG");
}

bool AesGcmCipher::finishCheck(const uint8_t* tag) {
  PLAT_ASSERT(!encrypt_);
  // The expected tag must be set before the final call, which does the comparison. The cast serves
  // the untyped parameter; the tag is only read.
  checkOpenSsl(EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLen),
                                   const_cast<uint8_t*>(tag)),
               "EVP_CTRL_GCM_SET_TAG");
  uint8_t none[16];
  int outLen = 0;
  // The library compares in constant time; a mismatch is its only failure here.
  if (EVP_DecryptFinal_ex(ctx_, none, &outLen) == 1) return true;
  // Empties the error queue so that a later, unrelated check does not report this mismatch.
  clearOpenSslErrors();
  return false;
}

void AesGcmCipher::seal(Bytes nonce, Bytes aad, const uint8_t* in, size_t len, uint8_t* out,
                        uint8_t* tag) {
  start(nonce, aad);
  update(in, len, out);
  finish(tag);
}

bool AesGcmCipher::open(Bytes nonce, Bytes aad, const uint8_t* in, size_t len, uint8_t* out,
                        const uint8_t* tag) {
  start(nonce, aad);
  // The plaintext is in out before the tag is checked, so a caller must discard it when this
  // returns false.
  update(in, len, out);
  return finishCheck(tag);
}

}  // namespace crypto
