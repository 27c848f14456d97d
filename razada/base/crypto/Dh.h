#pragma once

#include <mbedtls/dhm.h>

#include <cstddef>
#include <cstdint>

#include "plat/MBuf.h"

namespace crypto {

// Finite-field Diffie-Hellman over parameters that the peer chose. The
// parameters are checked on every generate, since they come from outside.
class Dh {
 public:
  Dh();
  ~Dh();
  Dh(const Dh&) = delete;
  Dh& operator=(const Dh&) = delete;

  // Makes a key pair for the generator (2 or 23) and the big-endian prime
  // (32 to 512 bytes, a safe prime that is 11 modulo 12). Replaces any
  // earlier key; after a failure no key is usable.
  void generate(uint32_t generator, size_t primeLength, const uint8_t* prime);
  // The shared secret with the peer's big-endian public value.
  void computeSecret(size_t peerLength, const uint8_t* peerPublic, plat::MBuf& secret);

  // Our public value, big-endian, as long as the prime.
  const plat::MBuf& publicValue() const { return public_; }

 private:
  void reset();

  plat::MBuf public_;
  mbedtls_dhm_context ctx_;
};

}  // namespace crypto
