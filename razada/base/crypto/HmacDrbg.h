#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "crypto/HmacSha.h"

namespace crypto {

// HMAC_DRBG of NIST SP 800-90A over HMAC-SHA-256. The core takes its seed
// material from the caller, so known-answer vectors run against it directly;
// the process generator feeds it from the system.
class HmacDrbg {
 public:
  static constexpr size_t kOutLen = 32;

  HmacDrbg();  // K all 0x00, V all 0x01
  ~HmacDrbg();
  HmacDrbg(const HmacDrbg&) = delete;
  HmacDrbg& operator=(const HmacDrbg&) = delete;

  // Seed material: entropy || nonce || personalisation.
  void instantiate(Bytes entropy, Bytes nonce = {}, Bytes personalisation = {});
  void reseed(Bytes entropy, Bytes additional = {});
  // One generate request.
  void generate(uint8_t* out, size_t n, Bytes additional = {});

  // The update step over the concatenated parts; no parts (or only empty
  // ones) is the update without provided data.
  void update(std::initializer_list<Bytes> provided);

  const uint8_t* key() const { return k_; }
  const uint8_t* value() const { return v_; }

 private:
  // HMAC under the current K; the MAC object is keyed again whenever K changes.
  void hmacInto(uint8_t* out, std::initializer_list<Bytes> parts);
  void setK(const uint8_t* k);

  HmacSha mac_;
  uint8_t k_[kOutLen];
  uint8_t v_[kOutLen];
};

}  // namespace crypto
