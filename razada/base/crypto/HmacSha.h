#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/Sha.h"

namespace crypto {

// HMAC (RFC 2104) over Sha; HMAC-SHA-1 is allowed. The pads are wiped when
// the object goes. The digests of the two pads are kept once per key, so a
// message costs two compressions fewer.
class HmacSha {
 public:
  static constexpr size_t kPadSize = 128;

  // An empty key leaves the HMAC unkeyed until setKey.
  HmacSha(int digestBits, Bytes key);
  ~HmacSha();
  HmacSha(const HmacSha&) = delete;
  HmacSha& operator=(const HmacSha&) = delete;

  void setKey(Bytes key);
  // Same key, new message.
  void reset();
  void update(Bytes bytes) { sha_.update(bytes); }
  void update(size_t len, const void* data) { sha_.update(len, data); }
  // Writes digestBits / 8 bytes; reset before the next message.
  void final(uint8_t* buf, size_t bufSize);

  int digestBits() const { return sha_.digestBits(); }
  size_t digestLen() const { return sha_.digestLen(); }
  size_t blockSize() const { return digestBits() <= 256 ? 64 : 128; }

  // The digest state followed by the two 128-byte pads.
  static size_t stateSize(int digestBits) { return Sha::stateSize(digestBits) + 2 * kPadSize; }
  void saveState(uint8_t* out) const;
  void loadState(const uint8_t* in);
  void writeState(rdr::OutStream& out) const;
  void readState(rdr::InStream& in);

 private:
  void startPads();

  Sha sha_;
  Sha innerStart_;  // digest after the inner pad
  Sha outerStart_;  // digest after the outer pad
  uint8_t ipad_[kPadSize] = {};
  uint8_t opad_[kPadSize] = {};
};

// One-shot HMAC into out (digestBits / 8 bytes).
void hmacSha(int digestBits, Bytes key, Bytes message, uint8_t* out, size_t outSize);

}  // namespace crypto
