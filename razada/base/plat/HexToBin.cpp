#include "plat/HexToBin.h"

#include <cstring>
#include <utility>

#include "plat/Exception.h"

namespace plat {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool addHexDigit(char c, uint32_t& acc) {
  int v = hexValue(c);
  if (v < 0) return false;
  acc = acc * 16 + static_cast<uint32_t>(v);
  return true;
}

bool hexToBin(const char* text, MBuf& out) {
  size_t len = text ? std::strlen(text) : 0;
  if (len % 2 != 0 || len / 2 > size_t(INT32_MAX)) return false;
  int32_t n = static_cast<int32_t>(len / 2);
  MBuf result;
  result.setSecure(out.secure());
  result.assign(0, nullptr, n);
  if (!hexToBytes(text, n, result.data())) return false;
  out = std::move(result);
  return true;
}

bool hexToBytes(const char* text, int count, uint8_t* bytes) {
  for (int i = 0; i < count; i++) {
    int hi = hexValue(text[2 * i]);
    if (hi < 0) return false;
    int lo = hexValue(text[2 * i + 1]);
    if (lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

MBuf hexToBinOrThrow(const char* text) {
  MBuf out;
  if (!hexToBin(text, out)) throw Exception("Bad hex string");
  return out;
}

}  // namespace plat
