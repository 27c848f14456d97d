#pragma once

#include <cstdint>

namespace rdr {

// Stream positions and lengths count in 32 bits and wrap on very long streams.
inline int32_t wrapAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace rdr
