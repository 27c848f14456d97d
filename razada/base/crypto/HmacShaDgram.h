#pragma once

#include <cstdint>

#include "crypto/HmacSha.h"
#include "crypto/Sha.h"
#include "crypto/TaggedDgram.h"

namespace crypto {

// Datagrams tagged with a truncated HMAC-SHA (half the digest, at least 16
// bytes) over (counter + sequence number) as 16 little-endian bytes, the
// sequence field and the body; the body travels in the clear.
class HmacShaDgram : public TaggedDgram {
 public:
  HmacShaDgram(io::Dgram* inner, int digestBits);
  ~HmacShaDgram() override;

  // The key is one HMAC block long; the counter 16 bytes. An outgoing
  // counter continues from the datagrams already sent.
  void setKey(Bytes key, Bytes counter, Direction direction);

  static uint32_t tagLenFor(int digestBits);

 protected:
  void sealDgram(int count, const io::DgramBuf* bufs, const uint8_t* seqField, uint8_t* body,
                 uint8_t* tag) override;
  bool openDgram(const uint8_t* body, uint32_t bodyLen, const uint8_t* seqField, uint8_t* out,
                 const uint8_t* tag, uint64_t seq) override;

 private:
  static constexpr size_t kCounterLen = 16;

  HmacSha hmac_[2];
  uint8_t counter_[2][kCounterLen] = {};
  bool keySet_[2] = {false, false};
};

}  // namespace crypto
