#pragma once

#include <cstdint>

#include "rdr/InStream.h"

namespace rdr {

// The PCG32 generator (XSH-RR: 64-bit state, 32-bit output).
struct Pcg32 {
  uint64_t state = 0;
  uint64_t increment = 0;

  // state 0, the stream selector as increment, one step, the seed added, one step.
  void seed(uint64_t seedValue, uint64_t streamSelector) {
    state = 0;
    increment = streamSelector;
    next();
    state += seedValue;
    next();
  }
  uint32_t next() {
    uint64_t old = state;
    state = old * UINT64_C(6364136223846793005) + (increment | 1);
    uint32_t xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    uint32_t rot = static_cast<uint32_t>(old >> 59);
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
  }
};

// Fast pseudo-random bytes that need not be secret (jitter, sampling). Each
// refill gives eight bytes: one output of each of two generators, little-endian.
// Items above eight bytes must be read in parts. Deterministic streams with the
// same seed give the same bytes; others also differ by where they live.
class PseudoRandomStream : public InStream {
 public:
  explicit PseudoRandomStream(uint64_t seed = 42, bool deterministic = false);
  ~PseudoRandomStream() override;

  int32_t pos() const override;

 protected:
  bool overrun(int32_t need) override;

 private:
  int32_t offset_ = 0;
  uint8_t block_[8] = {};
  Pcg32 a_;
  Pcg32 b_;
};

}  // namespace rdr
