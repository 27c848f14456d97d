/*
 * Seals and opens datagrams by a truncated HMAC over a counter, the sequence field and the body.
 * Each direction has its own HMAC and counter and must be keyed before use. Sending raises the
 * stored counter by one per datagram, while receiving keeps its base and adds the sequence number
 * to a copy, so a lost or reordered datagram does not upset the others.
 */
#include "crypto/HmacShaDgram.h"

#include <cstring>

#include "crypto/ByteCounter.h"
#include "plat/Assert.h"
#include "plat/StrUtil.h"

namespace crypto {

uint32_t HmacShaDgram::tagLenFor(int digestBits) {
  // Half the digest in bytes: 160 bits give 10, raised to 16, and 512 bits give 32.
  const uint32_t half = static_cast<uint32_t>(digestBits) / 16;
  return half < 16 ? 16 : half;
}

HmacShaDgram::HmacShaDgram(io::Dgram* inner, int digestBits)
    : TaggedDgram(inner, tagLenFor(digestBits)),
      hmac_{HmacSha(digestBits, Bytes()), HmacSha(digestBits, Bytes())} {}

HmacShaDgram::~HmacShaDgram() { plat::secureZero(counter_, sizeof counter_); }

void HmacShaDgram::setKey(Bytes key, Bytes counter, Direction direction) {
  HmacSha& h = hmac_[direction];
  const size_t correctKeyLen = h.blockSize();
  PLAT_ASSERT(key.size() == correctKeyLen);
  PLAT_ASSERT(counter.size() == kCounterLen);
  h.setKey(key);
  std::memcpy(counter_[direction], counter.data(), kCounterLen);
  // The receiver adds the sequence number to its base, so a key set after datagrams have gone out
  // must start at the base plus their count.
  if (direction == DIR_OUT) addLe(counter_[DIR_OUT], kCounterLen, sendCounter());
  keySet_[direction] = true;
}

void HmacShaDgram::sealDgram(int count, const io::DgramBuf* bufs, const uint8_t* seqField,
                             uint8_t* body, uint8_t* tag) {
  PLAT_ASSERT(keySet_[DIR_OUT]);
  HmacSha& h = hmac_[DIR_OUT];
  h.reset();
  h.update(kCounterLen, counter_[DIR_OUT]);
  incrementLe(counter_[DIR_OUT], kCounterLen);
  h.update(kSeqLen, seqField);
  for (int i = 0; i < count; i++) {
    if (bufs[i].length == 0) continue;
    std::memcpy(body, bufs[i].data, bufs[i].length);
    // Hashes the copy rather than the source, so the tag covers the very bytes placed in body.
    h.update(bufs[i].length, body);
    body += bufs[i].length;
  }
  uint8_t digest[64];
  h.final(digest, sizeof digest);
  std::memcpy(tag, digest, tagLen());
}

bool HmacShaDgram::openDgram(const uint8_t* body, uint32_t bodyLen, const uint8_t* seqField,
                             uint8_t* out, const uint8_t* tag, uint64_t seq) {
  PLAT_ASSERT(keySet_[DIR_IN]);
  HmacSha& h = hmac_[DIR_IN];
  h.reset();
  uint8_t counter[kCounterLen];
  std::memcpy(counter, counter_[DIR_IN], kCounterLen);
  addLe(counter, kCounterLen, seq);
  h.update(kCounterLen, counter);
  h.update(kSeqLen, seqField);
  h.update(bodyLen, body);
  uint8_t digest[64];
  h.final(digest, sizeof digest);
  // A wrong tag returns before out is touched.
  if (!plat::secureEqual(digest, tag, tagLen())) return false;
  std::memcpy(out, body, bodyLen);
  return true;
}

}  // namespace crypto
