#pragma once

#include <mbedtls/gcm.h>

#include <cstdint>

#include "crypto/AesGcmCipher.h"
#include "crypto/Sha.h"
#include "crypto/TaggedInStream.h"
#include "crypto/TaggedOutStream.h"
#include "plat/MBuf.h"

namespace crypto {

// AES-GCM record streams: message k after setKey is encrypted under the
// nonce IV + k (a 96-bit little-endian number), with its length field as
// additional data and the 16-byte GCM tag as its tag.
//
// Messages run on AesGcmCipher (OpenSSL), one call per body each way:
// sealed from the caller's bytes or the body buffer, straight into the
// underlying stream's window when the message fits there, and opened from
// that window when a body lies there whole. The mbedtls context beside it is
// the saved form of the state and is keyed alike; it is also what fails, as
// it always did, when an unkeyed stream meets a message.

class AesGcmOutStream : public TaggedOutStream {
 public:
  AesGcmOutStream(rdr::OutStream* underlying, int32_t bufSize = 0);
  ~AesGcmOutStream() override;

  // A 16- or 32-byte key and a 12-byte IV; only between messages.
  void setKey(Bytes key, Bytes iv);

  void deserialize(rdr::InStream& in) override;
  void serialize(rdr::OutStream& out) override;

 protected:
  void sealMessage(uint8_t* msg, int32_t msgLen) override;
  // Only ciphertext is left behind (see sealMessage).
  bool sealsInPlace() const override { return true; }
  bool sealsDirectly() const override { return cipher_.keyed(); }
  void sealInto(uint8_t* msg, const uint8_t* plain, int32_t len) override;

 private:
  AesGcmCipher cipher_{true};
  mbedtls_gcm_context gcm_;
  uint8_t iv_[12] = {};
};

class AesGcmInStream : public TaggedInStream {
 public:
  AesGcmInStream(rdr::InStream* underlying, int32_t bufSize = 0);
  ~AesGcmInStream() override;

  // A 16- or 32-byte key and a 12-byte IV; only outside a message.
  void setKey(Bytes key, Bytes iv);

  void deserialize(rdr::InStream& in) override;
  void serialize(rdr::OutStream& out) override;

 protected:
  void beginMessage(const uint8_t* lenField, int32_t len) override;
  void decodeData(const uint8_t* in, int32_t len, uint8_t* out) override;
  int32_t encodeBack(const uint8_t* plain, int32_t len, uint8_t* out) override;
  void checkTag(const uint8_t* tag) override;

 private:
  AesGcmCipher cipher_{false};
  mbedtls_gcm_context gcm_;
  uint8_t iv_[12] = {};
  // The current message's nonce and length field, for its saved form.
  uint8_t nonce_[12] = {};
  uint8_t lenField_[2] = {};
};

// One message under AES-128-GCM without additional data: the 16-byte tag
// followed by the ciphertext.
plat::MBuf aesGcmSeal(Bytes key, Bytes iv, Bytes data);
// The plaintext of a sealed message (secure); throws "invalid data" when it
// is shorter than a tag and "AES authentication failure" when the tag is wrong.
plat::MBuf aesGcmOpen(Bytes key, Bytes iv, Bytes message);

}  // namespace crypto
