#pragma once

#include <cstdint>

#include "crypto/AesGcmCipher.h"
#include "crypto/Sha.h"
#include "crypto/TaggedDgram.h"

namespace crypto {

// Datagrams encrypted and tagged with AES-GCM under the nonce IV + sequence
// number (96-bit little-endian), with the sequence field as additional data.
class AesGcmDgram : public TaggedDgram {
 public:
  static constexpr uint32_t kTagLen = 16;

  explicit AesGcmDgram(io::Dgram* inner);
  ~AesGcmDgram() override;

  // A 16- or 32-byte key and a 12-byte IV. An outgoing IV continues from
  // the datagrams already sent.
  void setKey(Bytes key, Bytes iv, Direction direction);

 protected:
  void sealDgram(int count, const io::DgramBuf* bufs, const uint8_t* seqField, uint8_t* body,
                 uint8_t* tag) override;
  bool openDgram(const uint8_t* body, uint32_t bodyLen, const uint8_t* seqField, uint8_t* out,
                 const uint8_t* tag, uint64_t seq) override;

 private:
  static constexpr size_t kIvLen = 12;

  AesGcmCipher cipher_[2] = {AesGcmCipher(true), AesGcmCipher(false)};
  uint8_t iv_[2][kIvLen] = {};
  bool keySet_[2] = {false, false};
};

}  // namespace crypto
