#pragma once

#include <cstdint>

#include "crypto/HmacSha.h"
#include "crypto/TaggedInStream.h"
#include "crypto/TaggedOutStream.h"

namespace crypto {

// Integrity only: the body travels as plaintext and the tag is
// HMAC(key, counter || length field || body), where the 16-byte counter is
// a little-endian number raised by 1 per message, in step at both ends.

class HmacShaOutStream : public TaggedOutStream {
 public:
  HmacShaOutStream(rdr::OutStream* underlying, int digestBits, int32_t bufSize = 0);
  ~HmacShaOutStream() override;

  // The key is exactly one HMAC block; only between messages.
  void setKey(Bytes key, Bytes counter);

  void deserialize(rdr::InStream& in) override;
  void serialize(rdr::OutStream& out) override;

 protected:
  void sealMessage(uint8_t* msg, int32_t msgLen) override;

 private:
  HmacSha hmac_;
  uint8_t counter_[16] = {};
};

class HmacShaInStream : public TaggedInStream {
 public:
  HmacShaInStream(rdr::InStream* underlying, int digestBits, int32_t bufSize = 0);
  ~HmacShaInStream() override;

  // The key is exactly one HMAC block; only outside a message.
  void setKey(Bytes key, Bytes counter);

  void deserialize(rdr::InStream& in) override;
  void serialize(rdr::OutStream& out) override;

 protected:
  void beginMessage(const uint8_t* lenField, int32_t len) override;
  void processData(uint8_t* data, int32_t len) override;
  void checkTag(const uint8_t* tag) override;

 private:
  HmacSha hmac_;
  uint8_t counter_[16] = {};
};

}  // namespace crypto
