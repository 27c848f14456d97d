/*
 * Computes HMAC by hashing the inner pad and the message, then the outer pad and that digest.
 * setKey builds both pads and a ready digest state for each; reset copies the inner state into the
 * working digest, and final switches to the outer one. A finished object therefore needs reset, or
 * setKey which includes it, before another message.
 */
#include "crypto/HmacSha.h"

#include <cstring>

#include "plat/Assert.h"
#include "plat/StrUtil.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

HmacSha::HmacSha(int digestBits, Bytes key)
    : sha_(digestBits, true), innerStart_(digestBits, true), outerStart_(digestBits, true) {
  if (!key.empty()) setKey(key);
}

HmacSha::~HmacSha() {
  plat::secureZero(ipad_, sizeof ipad_);
  plat::secureZero(opad_, sizeof opad_);
}

void HmacSha::setKey(Bytes key) {
  uint8_t block[kPadSize] = {};
  // A key longer than a block is replaced by its digest: with 256 bits, 65 key bytes become 32.
  // The rest of the block stays zero.
  if (key.size() > blockSize()) {
    sha_.restart();
    sha_.update(key);
    sha_.final(block, sizeof block);
  } else if (!key.empty()) {
    std::memcpy(block, key.data(), key.size());
  }
  for (size_t i = 0; i < kPadSize; i++) {
    ipad_[i] = block[i] ^ 0x36;
    opad_[i] = block[i] ^ 0x5c;
  }
  plat::secureZero(block, sizeof block);
  startPads();
  reset();
}

void HmacSha::startPads() {
  innerStart_.restart();
  innerStart_.update(blockSize(), ipad_);
  outerStart_.restart();
  outerStart_.update(blockSize(), opad_);
}

void HmacSha::reset() { sha_.copyFrom(innerStart_); }

void HmacSha::final(uint8_t* buf, size_t bufSize) {
  uint8_t inner[64];
  sha_.final(inner, sizeof inner);
  sha_.copyFrom(outerStart_);
  sha_.update(digestLen(), inner);
  sha_.final(buf, bufSize);
  plat::secureZero(inner, sizeof inner);
}

void HmacSha::saveState(uint8_t* out) const {
  sha_.saveState(out);
  out += Sha::stateSize(digestBits());
  std::memcpy(out, ipad_, kPadSize);
  std::memcpy(out + kPadSize, opad_, kPadSize);
}

void HmacSha::loadState(const uint8_t* in) {
  sha_.loadState(in);
  in += Sha::stateSize(digestBits());
  std::memcpy(ipad_, in, kPadSize);
  std::memcpy(opad_, in + kPadSize, kPadSize);
  // Rebuilds only the two pad states. A reset here would discard the partly hashed message just
  // loaded into sha_.
  startPads();
}

void HmacSha::writeState(rdr::OutStream& out) const {
  sha_.writeState(out);
  out.writeBytes(ipad_, kPadSize);
  out.writeBytes(opad_, kPadSize);
}

void HmacSha::readState(rdr::InStream& in) {
  sha_.readState(in);
  in.copyBytes(ipad_, kPadSize);
  in.copyBytes(opad_, kPadSize);
  startPads();
}

void hmacSha(int digestBits, Bytes key, Bytes message, uint8_t* out, size_t outSize) {
  HmacSha h(digestBits, Bytes());
  // The constructor skips an empty key, so this call is what builds the pads in that case.
  h.setKey(key);
  h.update(message);
  h.final(out, outSize);
}

}  // namespace crypto
