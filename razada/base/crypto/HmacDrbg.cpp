/*
 * Holds a 32-byte key K and a 32-byte value V and produces output by taking HMAC of V under K
 * again and again. Seeding, reseeding and generating all go through update, which replaces both. K
 * changes only through setK, so the MAC object's pads stay in step with k_.
 */
#include "crypto/HmacDrbg.h"

#include <cstring>

#include "plat/StrUtil.h"

namespace crypto {

HmacDrbg::HmacDrbg() : mac_(256, Bytes()) {
  uint8_t zero[kOutLen] = {};
  setK(zero);
  std::memset(v_, 0x01, sizeof v_);
}

HmacDrbg::~HmacDrbg() {
  plat::secureZero(k_, sizeof k_);
  plat::secureZero(v_, sizeof v_);
}

void HmacDrbg::setK(const uint8_t* k) {
  std::memmove(k_, k, sizeof k_);
  mac_.setKey(Bytes(k_, sizeof k_));
}

// out may be v_ itself, because the parts are absorbed before final writes.
void HmacDrbg::hmacInto(uint8_t* out, std::initializer_list<Bytes> parts) {
  mac_.reset();
  for (Bytes p : parts) mac_.update(p);
  mac_.final(out, kOutLen);
}

void HmacDrbg::update(std::initializer_list<Bytes> provided) {
  bool any = false;
  for (Bytes p : provided) any |= !p.empty();
  uint8_t k[kOutLen];
  for (uint8_t sep : {uint8_t{0x00}, uint8_t{0x01}}) {
    // Without provided data one round is enough; otherwise a second round mixes the data in again
    // under separator 0x01.
    if (sep == 0x01 && !any) break;
    // K = HMAC(K, V || sep || provided); V = HMAC(K, V)
    mac_.reset();
    mac_.update(Bytes(v_, sizeof v_));
    mac_.update(1, &sep);
    for (Bytes p : provided) mac_.update(p);
    mac_.final(k, sizeof k);
    setK(k);
    hmacInto(v_, {Bytes(v_, sizeof v_)});
  }
  plat::secureZero(k, sizeof k);
}

void HmacDrbg::instantiate(Bytes entropy, Bytes nonce, Bytes personalisation) {
  uint8_t zero[kOutLen] = {};
  setK(zero);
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
  // Replaces K and V after the output, so the state kept is no longer the one that produced it.
  // For n = 40 the loop above copies 32 bytes, then 8.
  update({additional});
}

}  // namespace crypto
