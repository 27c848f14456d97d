#include "crypto/AesGcmDgram.h"

#include <cstring>

#include "crypto/ByteCounter.h"
#include "plat/Assert.h"
#include "plat/StrUtil.h"

namespace crypto {

AesGcmDgram::AesGcmDgram(io::Dgram* inner) : TaggedDgram(inner, kTagLen) {}

AesGcmDgram::~AesGcmDgram() { plat::secureZero(iv_, sizeof iv_); }

void AesGcmDgram::setKey(Bytes key, Bytes iv, Direction direction) {
  PLAT_ASSERT(key.size() == 16 || key.size() == 32);
  PLAT_ASSERT(iv.size() == kIvLen);
  cipher_[direction].setKey(key);
  std::memcpy(iv_[direction], iv.data(), kIvLen);
  if (direction == DIR_OUT) addLe(iv_[DIR_OUT], kIvLen, sendCounter());
  keySet_[direction] = true;
}

void AesGcmDgram::sealDgram(int count, const io::DgramBuf* bufs, const uint8_t* seqField,
                            uint8_t* body, uint8_t* tag) {
  PLAT_ASSERT(keySet_[DIR_OUT]);
  AesGcmCipher& cipher = cipher_[DIR_OUT];
  cipher.start(Bytes(iv_[DIR_OUT], kIvLen), Bytes(seqField, kSeqLen));
  // The library carries partial blocks from one buffer to the next.
  for (int i = 0; i < count; i++) {
    cipher.update(bufs[i].data, bufs[i].length, body);
    body += bufs[i].length;
  }
  cipher.finish(tag);
  incrementLe(iv_[DIR_OUT], kIvLen);
}

bool AesGcmDgram::openDgram(const uint8_t* body, uint32_t bodyLen, const uint8_t* seqField,
                            uint8_t* out, const uint8_t* tag, uint64_t seq) {
  PLAT_ASSERT(keySet_[DIR_IN]);
  AesGcmCipher& cipher = cipher_[DIR_IN];
  uint8_t nonce[kIvLen];
  std::memcpy(nonce, iv_[DIR_IN], kIvLen);
  addLe(nonce, kIvLen, seq);
  return cipher.open(Bytes(nonce, kIvLen), Bytes(seqField, kSeqLen), body, bodyLen, out, tag);
}

}  // namespace crypto
