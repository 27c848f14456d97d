#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace score {

// The server's short strings: a u8 length and the bytes, cut at 255 by the
// writer. Unlike the stream's C-string forms these keep every byte.
inline std::string readShortString(rdr::InStream& in) {
  const uint8_t n = in.readU8();
  std::string text(n, '\0');
  if (n) in.copyBytes(text.data(), n);
  return text;
}

inline void writeShortString(rdr::OutStream& out, const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  out.writeU8(static_cast<uint8_t>(n));
  out.writeBytes(text.data(), static_cast<int32_t>(n));
}

}  // namespace score
