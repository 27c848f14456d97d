#include "crypto/AesGcmDgram.h"

#include <cstring>

#include "crypto/ByteCounter.h"
#include "crypto/MbedTls.h"
#include "plat/Assert.h"
#include "plat/StrUtil.h"

namespace crypto {

AesGcmDgram::AesGcmDgram(io::Dgram* inner) : TaggedDgram(inner, kTagLen) {
  mbedtls_gcm_init(&gcm_[DIR_OUT]);
  mbedtls_gcm_init(&gcm_[DIR_IN]);
}

AesGcmDgram::~AesGcmDgram() {
  mbedtls_gcm_free(&gcm_[DIR_OUT]);
  mbedtls_gcm_free(&gcm_[DIR_IN]);
  plat::secureZero(iv_, sizeof iv_);
  plat::secureZero(staging_, sizeof staging_);
}

void AesGcmDgram::setKey(Bytes key, Bytes iv, Direction direction) {
  PLAT_ASSERT(key.size() == 16 || key.size() == 32);
  PLAT_ASSERT(iv.size() == kIvLen);
  checkMbedTls(mbedtls_gcm_setkey(&gcm_[direction], MBEDTLS_CIPHER_ID_AES, key.data(),
                                  static_cast<unsigned>(key.size() * 8)),
               "mbedtls_gcm_setkey");
  std::memcpy(iv_[direction], iv.data(), kIvLen);
  if (direction == DIR_OUT) addLe(iv_[DIR_OUT], kIvLen, sendCounter());
  keySet_[direction] = true;
}

void AesGcmDgram::sealDgram(int count, const io::DgramBuf* bufs, const uint8_t* seqField,
                            uint8_t* body, uint8_t* tag) {
  PLAT_ASSERT(keySet_[DIR_OUT]);
  mbedtls_gcm_context* gcm = &gcm_[DIR_OUT];
  checkMbedTls(
      mbedtls_gcm_starts(gcm, MBEDTLS_GCM_ENCRYPT, iv_[DIR_OUT], kIvLen, seqField, kSeqLen),
      "mbedtls_gcm_starts");
  stagingFill_ = 0;
  for (int i = 0; i < count; i++) {
    const uint8_t* p = bufs[i].data;
    size_t len = bufs[i].length;
    if (stagingFill_ > 0 && len > 0) {
      const size_t take = len < 16 - stagingFill_ ? len : 16 - stagingFill_;
      std::memcpy(staging_ + stagingFill_, p, take);
      stagingFill_ += take;
      p += take;
      len -= take;
      if (stagingFill_ == 16) {
        checkMbedTls(mbedtls_gcm_update(gcm, 16, staging_, body), "mbedtls_gcm_update");
        body += 16;
        stagingFill_ = 0;
      }
    }
    const size_t whole = len & ~size_t(15);
    if (whole > 0) {
      checkMbedTls(mbedtls_gcm_update(gcm, whole, p, body), "mbedtls_gcm_update");
      body += whole;
      p += whole;
      len -= whole;
    }
    if (len > 0) {
      const size_t excessBytes = stagingFill_;
      PLAT_ASSERT(excessBytes == 0 && len < 16);
      std::memcpy(staging_, p, len);
      stagingFill_ = len;
    }
  }
  if (stagingFill_ > 0) {
    checkMbedTls(mbedtls_gcm_update(gcm, stagingFill_, staging_, body), "mbedtls_gcm_update");
    stagingFill_ = 0;
  }
  checkMbedTls(mbedtls_gcm_finish(gcm, tag, kTagLen), "mbedtls_gcm_finish");
  incrementLe(iv_[DIR_OUT], kIvLen);
}

bool AesGcmDgram::openDgram(const uint8_t* body, uint32_t bodyLen, const uint8_t* seqField,
                            uint8_t* out, const uint8_t* tag, uint64_t seq) {
  PLAT_ASSERT(keySet_[DIR_IN]);
  uint8_t nonce[kIvLen];
  std::memcpy(nonce, iv_[DIR_IN], kIvLen);
  addLe(nonce, kIvLen, seq);
  uint8_t computed[kTagLen];
  checkMbedTls(mbedtls_gcm_crypt_and_tag(&gcm_[DIR_IN], MBEDTLS_GCM_DECRYPT, bodyLen, nonce, kIvLen,
                                         seqField, kSeqLen, body, out, kTagLen, computed),
               "mbedtls_gcm_crypt_and_tag");
  return plat::secureEqual(computed, tag, kTagLen);
}

}  // namespace crypto
