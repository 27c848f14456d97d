/*
 * Seals and opens AES-GCM records, and single messages through two free functions. In the streams
 * cipher_ does the message work, while gcm_ holds the same key in the form that is serialized;
 * setKey keys both, and deserialize keys cipher_ again from gcm_. iv_ is the nonce of the next
 * message and steps once per message, so both ends must handle messages in the same order.
 */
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
// The streams reserve kTagLen bytes and the cipher fills its own kTagLen, so the two must agree.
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
  // Sized for the longest key, 32 bytes; a length of 0 from the context means that it was never
  // keyed.
  uint8_t key[32];
  size_t len = gcmContextKey(gcm, key);
  if (len == 0) {
    cipher.clearKey();
    return;
  }
  try {
    cipher.setKey(Bytes(key, len));
  } catch (...) {
    // The key copy is wiped on the failing path as well as after success.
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
  // Both contexts need the key: cipher_ for the messages, gcm_ so that a saved stream can be
  // restored.
  gcmSetKey(gcm_, key);
  cipher_.setKey(key);
  setIv(iv_, iv);
}

void AesGcmOutStream::sealMessage(uint8_t* msg, int32_t msgLen) {
  uint8_t* body = msg + 2;
  size_t bodyLen = static_cast<size_t>(msgLen - 2);
  if (cipher_.keyed()) {
    // Input and output are the same buffer, so the ciphertext replaces the plaintext, and the tag
    // follows it at msg + msgLen.
    cipher_.seal(Bytes(iv_, sizeof iv_), Bytes(msg, 2), body, bodyLen, body, msg + msgLen);
  } else {
    checkMbedTls(mbedtls_gcm_crypt_and_tag(&gcm_, MBEDTLS_GCM_ENCRYPT, bodyLen, iv_, sizeof iv_,
                                           msg, 2, body, body, kTagLen, msg + msgLen),
                 "mbedtls_gcm_crypt_and_tag");
  }
  // Reached only when sealing succeeded; an exception leaves iv_ at the unused nonce.
  incrementLe(iv_, sizeof iv_);
}

// Writes 2 + len + 16 bytes to msg. The length is big-endian in 16 bits, so len may be at most
// 65535: 300 gives the bytes 1 and 44 and a message of 318 bytes. sealsDirectly() offers this path
// only once the cipher is keyed.
void AesGcmOutStream::sealInto(uint8_t* msg, const uint8_t* plain, int32_t len) {
  msg[0] = static_cast<uint8_t>(len >> 8);
  msg[1] = static_cast<uint8_t>(len);
  // The length field is authenticated as additional data, so it has to be in place before this
  // call.
  cipher_.seal(Bytes(iv_, sizeof iv_), Bytes(msg, 2), plain, static_cast<size_t>(len), msg + 2,
               msg + 2 + len);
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
  if (!cipher_.keyed()) {
    checkMbedTls(mbedtls_gcm_starts(&gcm_, MBEDTLS_GCM_DECRYPT, iv_, sizeof iv_, lenField,
                                    static_cast<size_t>(len)),
                 "mbedtls_gcm_starts");
    // Stops the message even if mbedtls accepts the start, as the cipher has no key to go on with.
    throw plat::Exception("AES-GCM stream: no key");
  }
  // iv_ steps to the next message below, so the nonce in use is kept for encodeBack to start this
  // message again.
  std::memcpy(nonce_, iv_, sizeof nonce_);
  std::memcpy(lenField_, lenField, sizeof lenField_);
  cipher_.start(Bytes(nonce_, sizeof nonce_), Bytes(lenField_, sizeof lenField_));
  incrementLe(iv_, sizeof iv_);
}

void AesGcmInStream::decodeData(const uint8_t* in, int32_t len, uint8_t* out) {
  cipher_.update(in, static_cast<size_t>(len), out);
}

// Turns the already decrypted part of the current message back into ciphertext in out, then brings
// gcm_ to the state of a decryption that has taken its whole blocks. Returns how many bytes gcm_
// has taken; the caller still holds the rest as ciphertext.
int32_t AesGcmInStream::encodeBack(const uint8_t* plain, int32_t len, uint8_t* out) {
  // The ciphertext again, from the same key stream.
  checkMbedTls(mbedtls_gcm_starts(&gcm_, MBEDTLS_GCM_ENCRYPT, nonce_, sizeof nonce_, lenField_,
                                  sizeof lenField_),
               "mbedtls_gcm_starts");
  if (len > 0)
    checkMbedTls(mbedtls_gcm_update(&gcm_, static_cast<size_t>(len), plain, out),
                 "mbedtls_gcm_update");
  // The saved form is the library's context after the whole blocks of it
  // (it takes whole blocks until the last call); the rest stays ciphertext.
  checkMbedTls(mbedtls_gcm_starts(&gcm_, MBEDTLS_GCM_DECRYPT, nonce_, sizeof nonce_, lenField_,
                                  sizeof lenField_),
               "mbedtls_gcm_starts");
  // Rounds down to whole 16-byte blocks: for len 37, 32 bytes are kept and 5 stay ciphertext.
  const int32_t kept = len & ~15;
  if (kept > 0) {
    // Receives the plaintext a second time only to advance gcm_, hence the secure buffer.
    plat::MBuf scratch;
    scratch.setSecure(true);
    scratch.assign(0, nullptr, kept);
    checkMbedTls(mbedtls_gcm_update(&gcm_, static_cast<size_t>(kept), out, scratch.data()),
                 "mbedtls_gcm_update");
  }
  return kept;
}

void AesGcmInStream::checkTag(const uint8_t* tag) {
  if (!cipher_.finishCheck(tag)) throw plat::Exception("AES authentication failure");
}

void AesGcmInStream::serialize(rdr::OutStream& out) {
  // A message under way has left gcm_ as its saved form (encodeBack).
  TaggedInStream::serialize(out);
  out.writeBytes(iv_, sizeof iv_);
  writeGcmContext(out, gcm_);
}

void AesGcmInStream::deserialize(rdr::InStream& in) {
  // The base state comes first, as in serialize; inMsg(), remaining() and copyLen() below depend
  // on it.
  TaggedInStream::deserialize(in);
  in.copyBytes(iv_, sizeof iv_);
  readGcmContext(in, gcm_);
  keyFromState(cipher_, gcm_);
  if (!inMsg()) return;
  // A message under way goes on from its received bytes: its nonce is the
  // one before the saved IV, its length field what was and is to come.
  const uint32_t bodyLen = static_cast<uint32_t>(remaining() + copyLen());
  // The length field has 16 bits, so a longer body cannot come from a real message.
  if (!cipher_.keyed() || bodyLen > 0xffff) throw plat::Exception("GCM state: bad message");
  std::memcpy(nonce_, iv_, sizeof nonce_);
  // Subtracts one from the little-endian nonce, undoing the step in beginMessage. A byte that was
  // 0 wraps to 255 and borrows from the next, so 0, 2 becomes 255, 1; the first nonzero byte ends
  // the loop.
  for (uint8_t& b : nonce_)
    if (b-- != 0) break;
  // Rebuilds the same two bytes the sender authenticated; any difference would make the tag check
  // fail.
  lenField_[0] = static_cast<uint8_t>(bodyLen >> 8);
  lenField_[1] = static_cast<uint8_t>(bodyLen);
  cipher_.start(Bytes(nonce_, sizeof nonce_), Bytes(lenField_, sizeof lenField_));
  // Comes after start() because the cipher must hold this message's nonce and length field first.
  decodeRestored();
}

plat::MBuf aesGcmSeal(Bytes key, Bytes iv, Bytes data) {
  PLAT_ASSERT(key.size() == 16);
  AesGcmCipher cipher(true);
  cipher.setKey(key);
  plat::MBuf out;
  // The tag comes first: 100 bytes of data give 116, with the ciphertext from offset 16.
  out.assign(0, nullptr, static_cast<int32_t>(kTagLen + data.size()));
  cipher.seal(iv, {}, data.data(), data.size(), out.data() + kTagLen, out.data());
  return out;
}

plat::MBuf aesGcmOpen(Bytes key, Bytes iv, Bytes message) {
  PLAT_ASSERT(key.size() == 16);
  // Also keeps the subtraction below from wrapping; exactly 16 bytes is an empty message with its
  // tag.
  if (message.size() < size_t(kTagLen)) throw plat::Exception("invalid data");
  AesGcmCipher cipher(false);
  cipher.setKey(key);
  size_t len = message.size() - kTagLen;
  plat::MBuf plain;
  plain.setSecure(true);
  plain.assign(0, nullptr, static_cast<int32_t>(len));
  if (!cipher.open(iv, {}, message.data() + kTagLen, len, plain.data(), message.data())) {
    // The output was decrypted before the tag was known to be wrong, so it is discarded before the
    // throw.
    plain.clear();
    throw plat::Exception("AES authentication failure");
  }
  return plain;
}

}  // namespace crypto
