#include "crypto/HmacDrbg.h"

#include <cstring>

#include "plat/StrUtil.h"

namespace crypto {

HmacDrbg::HmacDrbg() {
  std::memset(k_, 0x00, sizeof k_);
  std::memset(v_, 0x01, sizeof v_);
}

HmacDrbg::~HmacDrbg() {
  plat::secureZero(k_, sizeof k_);
  plat::secureZero(v_, sizeof v_);
}

void HmacDrbg::hmacInto(uint8_t* out, std::initializer_list<Bytes> parts) {
  HmacSha h(256, Bytes(k_, sizeof k_));
  for (Bytes p : parts) h.update(p);
  h.final(out, kOutLen);
}

void HmacDrbg::update(std::initializer_list<Bytes> provided) {
  bool any = false;
  for (Bytes p : provided) any |= !p.empty();
  static const uint8_t zero = 0x00, one = 0x01;
  uint8_t k[kOutLen];
  // K = HMAC(K, V || 0x00 || provided); V = HMAC(K, V)
  {
    HmacSha h(256, Bytes(k_, sizeof k_));
    h.update(Bytes(v_, sizeof v_));
    h.update(1, &zero);
    for (Bytes p : provided) h.update(p);
    h.final(k, sizeof k);
  }
  std::memcpy(k_, k, sizeof k_);
  hmacInto(v_, {Bytes(v_, sizeof v_)});
  if (any) {
    HmacSha h(256, Bytes(k_, sizeof k_));
    h.update(Bytes(v_, sizeof v_));
    h.update(1, &one);
    for (Bytes p : provided) h.update(p);
    h.final(k, sizeof k);
    std::memcpy(k_, k, sizeof k_);
    hmacInto(v_, {Bytes(v_, sizeof v_)});
  }
  plat::secureZero(k, sizeof k);
}

void HmacDrbg::instantiate(Bytes entropy, Bytes nonce, Bytes personalisation) {
  std::memset(k_, 0x00, sizeof k_);
  std::memset(v_, 0x01, sizeof v_);
  update({entropy, nonce, personalisation});
}

void HmacDrbg::reseed(Bytes entropy, Bytes additional) { update({entropy, additional}); }

void HmacDrbg::generate(uint8_t* out, size_t n, Bytes additional) {
  if (!additional.empty()) update({additional});
  while (n) {
    hmacInto(v_, {Bytes(v_, sizeof v_)});
    size_t take = n < kOutLen ? n : kOutLen;
    std::memcpy(out, v_, take);
    out += take;
    n -= take;
  }
  update({additional});
}

}  // namespace crypto
