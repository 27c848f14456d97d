#include "plat/BinToHex.h"

#include <cstdint>

#include "plat/Assert.h"

namespace plat {

char hexDigit(int i) {
  PLAT_ASSERT_THROW(i >= 0 && i <= 15);
  return "0123456789abcdef"[i];
}

String binToHex(size_t length, const void* bytes) {
  PLAT_ASSERT(length < SIZE_MAX / 2);
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  char* out = new char[length * 2 + 1];
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < length; i++) {
    out[2 * i] = digits[in[i] >> 4];
    out[2 * i + 1] = digits[in[i] & 15];
  }
  out[length * 2] = '\0';
  return String::adopt(out);
}

}  // namespace plat
