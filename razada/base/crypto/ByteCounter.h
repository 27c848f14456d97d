#pragma once

#include <cstddef>
#include <cstdint>

namespace crypto {

// Raises a little-endian number of n bytes by 1 (first byte least
// significant); all 0xff wraps to zero.
inline void incrementLe(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (++p[i] != 0) break;
}

// Adds value to a little-endian number of n bytes, modulo 2^(8n).
inline void addLe(uint8_t* p, size_t n, uint64_t value) {
  unsigned carry = 0;
  for (size_t i = 0; i < n && (value != 0 || carry != 0); i++) {
    const unsigned sum = p[i] + static_cast<unsigned>(value & 0xff) + carry;
    p[i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
    value >>= 8;
  }
}

}  // namespace crypto
