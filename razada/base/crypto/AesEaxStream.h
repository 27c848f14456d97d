#pragma once

#include <cstdint>

#include "crypto/Eax.h"
#include "crypto/Sha.h"
#include "crypto/TaggedInStream.h"
#include "crypto/TaggedOutStream.h"

namespace crypto {

// AES-EAX record streams: message k after setKey uses the nonce counter + k
// (16 bytes, little-endian), its length field as header and a 16-byte tag.

class AesEaxOutStream : public TaggedOutStream {
 public:
  // A non-empty key keys the stream at once with a zero counter.
  AesEaxOutStream(rdr::OutStream* underlying, Bytes key = {}, int32_t bufSize = 0);
  ~AesEaxOutStream() override;

  // A 16- or 32-byte key; the counter is empty (zero) or 16 bytes. Only
  // between messages.
  void setKey(Bytes key, Bytes counter = {});

  void deserialize(rdr::InStream& in) override;
  void serialize(rdr::OutStream& out) override;

 protected:
  void sealMessage(uint8_t* msg, int32_t msgLen) override;

 private:
  EaxContext eax_;
  uint8_t counter_[16] = {};
};

class AesEaxInStream : public TaggedInStream {
 public:
  AesEaxInStream(rdr::InStream* underlying, Bytes key = {}, int32_t bufSize = 0);
  ~AesEaxInStream() override;

  // As the writer's; only outside a message.
  void setKey(Bytes key, Bytes counter = {});

  void deserialize(rdr::InStream& in) override;
  void serialize(rdr::OutStream& out) override;

 protected:
  void beginMessage(const uint8_t* lenField, int32_t len) override;
  void processData(uint8_t* data, int32_t len) override;
  void checkTag(const uint8_t* tag) override;

 private:
  EaxContext eax_;
  uint8_t counter_[16] = {};
};

}  // namespace crypto
