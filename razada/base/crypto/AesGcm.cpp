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

// A GCM context that is freed (and so wiped) on every path.
struct GcmScope {
  mbedtls_gcm_context gcm;
  GcmScope() { mbedtls_gcm_init(&gcm); }
  ~GcmScope() { mbedtls_gcm_free(&gcm); }
};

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
  setIv(iv_, iv);
}

void AesGcmOutStream::sealMessage(uint8_t* msg, int32_t msgLen) {
  uint8_t* body = msg + 2;
  size_t bodyLen = static_cast<size_t>(msgLen - 2);
  checkMbedTls(mbedtls_gcm_crypt_and_tag(&gcm_, MBEDTLS_GCM_ENCRYPT, bodyLen, iv_, sizeof iv_, msg,
                                         2, body, body, kTagLen, msg + msgLen),
               "mbedtls_gcm_crypt_and_tag");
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
}

AesGcmInStream::AesGcmInStream(rdr::InStream* underlying, int32_t bufSize)
    : TaggedInStream(underlying, kTagLen, false, bufSize) {
  mbedtls_gcm_init(&gcm_);
}

AesGcmInStream::~AesGcmInStream() {
  mbedtls_gcm_free(&gcm_);
  plat::secureZero(iv_, sizeof iv_);
}

void AesGcmInStream::setKey(Bytes key, Bytes iv) {
  PLAT_ASSERT(!inMsg());
  gcmSetKey(gcm_, key);
  setIv(iv_, iv);
}

void AesGcmInStream::beginMessage(const uint8_t* lenField, int32_t len) {
  checkMbedTls(mbedtls_gcm_starts(&gcm_, MBEDTLS_GCM_DECRYPT, iv_, sizeof iv_, lenField,
                                  static_cast<size_t>(len)),
               "mbedtls_gcm_starts");
  incrementLe(iv_, sizeof iv_);
}

void AesGcmInStream::processData(uint8_t*, int32_t) {
  // The library takes whole blocks until the last call of a message, so a
  // partial block waits in the copy buffer until the body is complete.
  int32_t target = remaining() == 0 ? copyLen() : copyLen() & ~15;
  int32_t n = target - pending();
  if (n <= 0) return;
  checkMbedTls(
      mbedtls_gcm_update(&gcm_, static_cast<size_t>(n), copyBuf() + pending(), pendingPtr()),
      "mbedtls_gcm_update");
  addPending(n);
}

void AesGcmInStream::checkTag(const uint8_t* tag) {
  uint8_t computed[kTagLen];
  checkMbedTls(mbedtls_gcm_finish(&gcm_, computed, sizeof computed), "mbedtls_gcm_finish");
  bool ok = plat::secureEqual(computed, tag, kTagLen);
  plat::secureZero(computed, sizeof computed);
  if (!ok) throw plat::Exception("AES authentication failure");
}

void AesGcmInStream::serialize(rdr::OutStream& out) {
  TaggedInStream::serialize(out);
  out.writeBytes(iv_, sizeof iv_);
  writeGcmContext(out, gcm_);
}

void AesGcmInStream::deserialize(rdr::InStream& in) {
  TaggedInStream::deserialize(in);
  in.copyBytes(iv_, sizeof iv_);
  readGcmContext(in, gcm_);
}

plat::MBuf aesGcmSeal(Bytes key, Bytes iv, Bytes data) {
  PLAT_ASSERT(key.size() == 16);
  GcmScope s;
  checkMbedTls(mbedtls_gcm_setkey(&s.gcm, MBEDTLS_CIPHER_ID_AES, key.data(), 128),
               "mbedtls_gcm_setkey");
  plat::MBuf out;
  out.assign(0, nullptr, static_cast<int32_t>(kTagLen + data.size()));
  checkMbedTls(
      mbedtls_gcm_crypt_and_tag(&s.gcm, MBEDTLS_GCM_ENCRYPT, data.size(), iv.data(), iv.size(),
                                nullptr, 0, data.data(), out.data() + kTagLen, kTagLen, out.data()),
      "mbedtls_gcm_crypt_and_tag");
  return out;
}

plat::MBuf aesGcmOpen(Bytes key, Bytes iv, Bytes message) {
  PLAT_ASSERT(key.size() == 16);
  if (message.size() < size_t(kTagLen)) throw plat::Exception("invalid data");
  GcmScope s;
  checkMbedTls(mbedtls_gcm_setkey(&s.gcm, MBEDTLS_CIPHER_ID_AES, key.data(), 128),
               "mbedtls_gcm_setkey");
  size_t len = message.size() - kTagLen;
  plat::MBuf plain;
  plain.setSecure(true);
  plain.assign(0, nullptr, static_cast<int32_t>(len));
  uint8_t tag[kTagLen];
  checkMbedTls(
      mbedtls_gcm_crypt_and_tag(&s.gcm, MBEDTLS_GCM_DECRYPT, len, iv.data(), iv.size(), nullptr, 0,
                                message.data() + kTagLen, plain.data(), kTagLen, tag),
      "mbedtls_gcm_auth_decrypt");
  bool ok = plat::secureEqual(tag, message.data(), kTagLen);
  plat::secureZero(tag, sizeof tag);
  if (!ok) {
    plain.clear();
    throw plat::Exception("AES authentication failure");
  }
  return plain;
}

}  // namespace crypto
