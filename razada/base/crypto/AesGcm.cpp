#include "crypto/AesGcm.h"

#include <cstring>

#include "crypto/AesState.h"
#include "crypto/ByteCounter.h"
#include "crypto/MbedTls.h"
#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

namespace {

constexpr int32_t kTagLen = 16;
static_assert(AesGcmCipher::kTagLen == kTagLen);

void gcmSetKey(mbedtls_gcm_context& gcm, Bytes key) {
  PLAT_ASSERT((key.size() == 16) || (key.size() == 32));
  checkMbedTls(mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, key.data(),
                                  static_cast<unsigned>(key.size() * 8)),
               "mbedtls_gcm_setkey");
}

void setIv(uint8_t (&iv)[12], Bytes from) {
  PLAT_ASSERT(from.size() == 12);
  std::memcpy(iv, from.data(), sizeof iv);
}

// Keys the cipher as a restored context is keyed (or not at all).
void keyFromState(AesGcmCipher& cipher, const mbedtls_gcm_context& gcm) {
  uint8_t key[32];
  size_t len = gcmContextKey(gcm, key);
  if (len == 0) {
    cipher.clearKey();
    return;
  }
  try {
    cipher.setKey(Bytes(key, len));
  } catch (...) {
    plat::secureZero(key, sizeof key);
    throw;
  }
  plat::secureZero(key, sizeof key);
}

}  // namespace

AesGcmOutStream::AesGcmOutStream(rdr::OutStream* underlying, int32_t bufSize)
    : TaggedOutStream(underlying, kTagLen, bufSize) {
  mbedtls_gcm_init(&gcm_);
}

AesGcmOutStream::~AesGcmOutStream() {
  mbedtls_gcm_free(&gcm_);
  plat::secureZero(iv_, sizeof iv_);
}

void AesGcmOutStream::setKey(Bytes key, Bytes iv) {
  PLAT_ASSERT(!plainLen());
  gcmSetKey(gcm_, key);
  cipher_.setKey(key);
  setIv(iv_, iv);
}

void AesGcmOutStream::sealMessage(uint8_t* msg, int32_t msgLen) {
  uint8_t* body = msg + 2;
  size_t bodyLen = static_cast<size_t>(msgLen - 2);
  if (cipher_.keyed()) {
    cipher_.seal(Bytes(iv_, sizeof iv_), Bytes(msg, 2), body, bodyLen, body, msg + msgLen);
  } else {
    checkMbedTls(mbedtls_gcm_crypt_and_tag(&gcm_, MBEDTLS_GCM_ENCRYPT, bodyLen, iv_, sizeof iv_,
                                           msg, 2, body, body, kTagLen, msg + msgLen),
                 "mbedtls_gcm_crypt_and_tag");
  }
  incrementLe(iv_, sizeof iv_);
}

void AesGcmOutStream::serialize(rdr::OutStream& out) {
  TaggedOutStream::serialize(out);
  out.writeBytes(iv_, sizeof iv_);
  writeGcmContext(out, gcm_);
}

void AesGcmOutStream::deserialize(rdr::InStream& in) {
  TaggedOutStream::deserialize(in);
  in.copyBytes(iv_, sizeof iv_);
  readGcmContext(in, gcm_);
  keyFromState(cipher_, gcm_);
}

AesGcmInStream::AesGcmInStream(rdr::InStream* underlying, int32_t bufSize)
    : TaggedInStream(underlying, kTagLen, false, bufSize) {
  mbedtls_gcm_init(&gcm_);
}

AesGcmInStream::~AesGcmInStream() {
  mbedtls_gcm_free(&gcm_);
  plat::secureZero(iv_, sizeof iv_);
  plat::secureZero(nonce_, sizeof nonce_);
}

void AesGcmInStream::setKey(Bytes key, Bytes iv) {
  PLAT_ASSERT(!inMsg());
  gcmSetKey(gcm_, key);
  cipher_.setKey(key);
  setIv(iv_, iv);
}

void AesGcmInStream::beginMessage(const uint8_t* lenField, int32_t len) {
  PLAT_ASSERT(len == static_cast<int32_t>(sizeof lenField_));
  if (cipher_.keyed()) {
    std::memcpy(nonce_, iv_, sizeof nonce_);
    std::memcpy(lenField_, lenField, sizeof lenField_);
    onMbedTls_ = false;
    cipher_.start(Bytes(nonce_, sizeof nonce_), Bytes(lenField_, sizeof lenField_));
  } else {
    checkMbedTls(mbedtls_gcm_starts(&gcm_, MBEDTLS_GCM_DECRYPT, iv_, sizeof iv_, lenField,
                                    static_cast<size_t>(len)),
                 "mbedtls_gcm_starts");
    onMbedTls_ = true;
  }
  incrementLe(iv_, sizeof iv_);
}

void AesGcmInStream::processData(uint8_t*, int32_t) {
  // Whole blocks until the body is complete, so that the saved form (an
  // mbedtls context, which takes whole blocks until the last call) can be
  // made from the bytes processed so far.
  int32_t target = remaining() == 0 ? copyLen() : copyLen() & ~15;
  int32_t n = target - pending();
  if (n <= 0) return;
  if (onMbedTls_) {
    checkMbedTls(
        mbedtls_gcm_update(&gcm_, static_cast<size_t>(n), copyBuf() + pending(), pendingPtr()),
        "mbedtls_gcm_update");
  } else {
    cipher_.update(copyBuf() + pending(), static_cast<size_t>(n), pendingPtr());
  }
  addPending(n);
}

void AesGcmInStream::checkTag(const uint8_t* tag) {
  bool ok;
  if (onMbedTls_) {
    onMbedTls_ = false;
    uint8_t computed[kTagLen];
    checkMbedTls(mbedtls_gcm_finish(&gcm_, computed, sizeof computed), "mbedtls_gcm_finish");
    ok = plat::secureEqual(computed, tag, kTagLen);
    plat::secureZero(computed, sizeof computed);
  } else {
    ok = cipher_.finishCheck(tag);
  }
  if (!ok) throw plat::Exception("AES authentication failure");
}

void AesGcmInStream::serialize(rdr::OutStream& out) {
  TaggedInStream::serialize(out);
  out.writeBytes(iv_, sizeof iv_);
  if (inMsg() && !onMbedTls_) {
    // The library's context as it would stand after the body so far: the
    // ciphertext is still in the copy buffer.
    checkMbedTls(mbedtls_gcm_starts(&gcm_, MBEDTLS_GCM_DECRYPT, nonce_, sizeof nonce_, lenField_,
                                    sizeof lenField_),
                 "mbedtls_gcm_starts");
    if (pending() > 0) {
      plat::MBuf scratch;
      scratch.setSecure(true);
      scratch.assign(0, nullptr, pending());
      checkMbedTls(mbedtls_gcm_update(&gcm_, static_cast<size_t>(pending()), copyBuf(),
                                      scratch.data()),
                   "mbedtls_gcm_update");
    }
  }
  writeGcmContext(out, gcm_);
}

void AesGcmInStream::deserialize(rdr::InStream& in) {
  TaggedInStream::deserialize(in);
  in.copyBytes(iv_, sizeof iv_);
  readGcmContext(in, gcm_);
  keyFromState(cipher_, gcm_);
  // A message under way goes on where the saved context stopped.
  onMbedTls_ = inMsg();
}

plat::MBuf aesGcmSeal(Bytes key, Bytes iv, Bytes data) {
  PLAT_ASSERT(key.size() == 16);
  AesGcmCipher cipher(true);
  cipher.setKey(key);
  plat::MBuf out;
  out.assign(0, nullptr, static_cast<int32_t>(kTagLen + data.size()));
  cipher.seal(iv, {}, data.data(), data.size(), out.data() + kTagLen, out.data());
  return out;
}

plat::MBuf aesGcmOpen(Bytes key, Bytes iv, Bytes message) {
  PLAT_ASSERT(key.size() == 16);
  if (message.size() < size_t(kTagLen)) throw plat::Exception("invalid data");
  AesGcmCipher cipher(false);
  cipher.setKey(key);
  size_t len = message.size() - kTagLen;
  plat::MBuf plain;
  plain.setSecure(true);
  plain.assign(0, nullptr, static_cast<int32_t>(len));
  if (!cipher.open(iv, {}, message.data() + kTagLen, len, plain.data(), message.data())) {
    plain.clear();
    throw plat::Exception("AES authentication failure");
  }
  return plain;
}

}  // namespace crypto
