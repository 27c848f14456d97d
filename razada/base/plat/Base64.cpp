#include "plat/Base64.h"

#include <cstdint>
#include <cstring>

#include "plat/Assert.h"
#include "plat/StrUtil.h"

namespace plat {

namespace {

const char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// One table for both alphabets; -1 outside them.
struct DecodeTable {
  int8_t v[128];
  DecodeTable() {
    std::memset(v, -1, sizeof v);
    for (int i = 0; i < 64; i++) {
      v[static_cast<uint8_t>(kStandard[i])] = static_cast<int8_t>(i);
      v[static_cast<uint8_t>(kUrlSafe[i])] = static_cast<int8_t>(i);
    }
  }
};

const DecodeTable kDecode;

// Output longer than this could not be indexed by a buffer size.
constexpr size_t kMaxEncodeInput = (size_t(INT32_MAX) - 4) / 4 * 3;

}  // namespace

String base64Encode(size_t length, const void* bytes, bool urlSafe) {
  PLAT_ASSERT(length <= kMaxEncodeInput);
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  const char* alphabet = urlSafe ? kUrlSafe : kStandard;
  size_t outLen = (length + 2) / 3 * 4;
  char* out = new char[outLen + 1];
  char* o = out;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = alphabet[(v >> 6) & 63];
    *o++ = alphabet[v & 63];
  }
  size_t rest = length - i;
  if (rest > 0) {
    uint32_t v = uint32_t(in[i]) << 16;
    if (rest == 2) v |= uint32_t(in[i + 1]) << 8;
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    if (rest == 2) *o++ = alphabet[(v >> 6) & 63];
    if (!urlSafe) {
      if (rest == 1) *o++ = '=';
      *o++ = '=';
    }
  }
  *o = '\0';
  return String::adopt(out);
}

bool base64Decode(const char* text, MBuf& out) {
  return base64Decode(text, text ? std::strlen(text) : 0, out);
}

bool base64Decode(const char* text, size_t length, MBuf& out) {
  if (length % 4 == 1) return false;
  if (length / 4 >= size_t(INT32_MAX) / 3) return false;
  MBuf result;
  result.setSecure(out.secure());
  result.assign(0, nullptr, static_cast<int32_t>((length + 3) / 4 * 3));

  uint32_t acc = 0;
  int bits = 0;
  int32_t n = 0;
  size_t p = 0;
  for (; p < length; p++) {
    uint8_t c = static_cast<uint8_t>(text[p]);
    if (c == '=') break;
    if (c >= 128 || kDecode.v[c] < 0) return false;
    acc = (acc << 6) | static_cast<uint32_t>(kDecode.v[c]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      result[n++] = static_cast<uint8_t>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  if (p < length) {
    switch (p % 4) {
      case 0:
      case 1:
        return false;
      case 2:
        if (length - p != 2 || text[length - 1] != '=') return false;
        break;
      default:
        if (p != length - 1) return false;
        break;
    }
  }
  secureZero(&acc, sizeof acc);
  result.resize(n);
  out = std::move(result);
  return true;
}

}  // namespace plat
