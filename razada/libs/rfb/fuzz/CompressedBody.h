#pragma once

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <vector>

namespace rfbfuzz {

// Bytes after the header, compressed so that the tile decoder behind the
// inflater sees them (odd inputs) or left as they are (even inputs). For
// protocol 3 the compressed data is preceded by its length.
inline std::vector<uint8_t> compressedBody(const uint8_t* data, size_t size, bool zstd) {
  if (size < 4) return {};
  size_t header = 4 + size_t(1 + data[3] % 3) * 4;
  if (size < header) return {};
  const uint8_t* rest = data + header;
  size_t n = size - header;
  if (!(data[0] & 0x80)) return std::vector<uint8_t>(rest, rest + n);
  std::vector<uint8_t> out(16 + (zstd ? ZSTD_compressBound(n) : compressBound(uLong(n))));
  size_t len;
  if (zstd) {
    len = ZSTD_compress(out.data() + 4, out.size() - 4, rest, n, 1);
    if (ZSTD_isError(len)) return {};
  } else {
    uLongf l = uLongf(out.size() - 4);
    if (compress(out.data() + 4, &l, rest, uLong(n)) != Z_OK) return {};
    len = l;
  }
  out.resize(len + 4);
  out[0] = uint8_t(len >> 24);
  out[1] = uint8_t(len >> 16);
  out[2] = uint8_t(len >> 8);
  out[3] = uint8_t(len);
  // Without the prefix (protocol 4) the stream simply ends.
  if (!(data[1] & 1)) out.erase(out.begin(), out.begin() + 4);
  return out;
}

}  // namespace rfbfuzz
