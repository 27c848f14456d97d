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

}  // namespace crypto
