#pragma once

#include <cstdint>

#include "rdr/InStream.h"

namespace rfb {

// One pixel of 1 to 4 bytes from the stream, as a pixel value (memory order,
// read little-endian).
inline uint32_t readPixel(rdr::InStream& in, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= uint32_t(in.readU8()) << (8 * i);
  return v;
}

}  // namespace rfb
