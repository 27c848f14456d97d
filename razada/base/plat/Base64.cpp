#include "plat/Base64.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define PLAT_BASE64_AVX2 1
#endif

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

// Four characters at once: each table holds a character's six bits at its
// place in the 24-bit group, and a bit above them for a character outside
// both alphabets.
struct QuadTables {
  static constexpr uint32_t kBad = 0x01000000;
  uint32_t d[4][256];
  QuadTables() {
    for (int c = 0; c < 256; c++) {
      int8_t v = c < 128 ? kDecode.v[c] : -1;
      for (int k = 0; k < 4; k++) d[k][c] = v < 0 ? kBad : static_cast<uint32_t>(v) << (18 - 6 * k);
    }
  }
};

const QuadTables kQuad;

// Whole groups of four characters of either alphabet, as long as they are
// plain (no padding, nothing outside the alphabets); answers the characters
// used. The caller's slower loop takes it from there.
size_t decodeGroups(const uint8_t* in, size_t groups, uint8_t* out) {
  size_t g = 0;
  for (; g < groups; g++, in += 4, out += 3) {
    uint32_t v = kQuad.d[0][in[0]] | kQuad.d[1][in[1]] | kQuad.d[2][in[2]] | kQuad.d[3][in[3]];
    if (v & QuadTables::kBad) break;
    out[0] = static_cast<uint8_t>(v >> 16);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v);
  }
  return g * 4;
}

#if PLAT_BASE64_AVX2
// 32 characters of the standard alphabet to 24 bytes at a time, with the
// nibble tables of Muła and Lemire's method; a block holding anything else
// goes through decodeGroups. Stops with fewer than 45 characters left, so the
// 32-byte store stays inside an output sized for the whole text.
__attribute__((target("avx2"))) size_t decodeAvx2(const uint8_t* in, size_t length, uint8_t*& out) {
  const __m256i lutLo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2f);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                        1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t used = 0;
  while (length - used >= 45) {
    __m256i str = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + used));
    const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), mask2F);
    const __m256i loNibbles = _mm256_and_si256(str, mask2F);
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
    if (!_mm256_testz_si256(lo, hi)) {
      size_t n = decodeGroups(in + used, 8, out);
      used += n;
      out += n / 4 * 3;
      if (n < 32) break;
      continue;
    }
    const __m256i eq2F = _mm256_cmpeq_epi8(str, mask2F);
    const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles));
    str = _mm256_add_epi8(str, roll);
    // Four 6-bit values to a 24-bit group in each 32-bit word, then packed.
    str = _mm256_maddubs_epi16(str, _mm256_set1_epi32(0x01400140));
    str = _mm256_madd_epi16(str, _mm256_set1_epi32(0x00011000));
    str = _mm256_shuffle_epi8(str, pack);
    str = _mm256_permutevar8x32_epi32(str, lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), str);
    used += 32;
    out += 24;
  }
  return used;
}

// 24 bytes to 32 characters at a time (Muła's method). Reads from in - 4, so
// the first block is loaded with those four bytes masked off; stops with
// fewer than 28 bytes left.
__attribute__((target("avx2"))) size_t encodeAvx2(const uint8_t* in, size_t length, char* out,
                                                  bool urlSafe) {
  if (length < 28) return 0;
  const __m256i shuffle = _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1, 14, 15,
                                          13, 14, 11, 12, 10, 11, 8, 9, 7, 8, 5, 6, 4, 5);
  // Offsets from a six-bit value to its character, by range.
  const int8_t c62 = urlSafe ? '-' - 62 : '+' - 62;
  const int8_t c63 = urlSafe ? '_' - 63 : '/' - 63;
  const __m256i lut =
      _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, c62, c63, 0, 0, 65, 71, -4,
                       -4, -4, -4, -4, -4, -4, -4, -4, -4, c62, c63, 0, 0);
  size_t done = 0;
  __m256i v = _mm256_maskload_epi32(
      reinterpret_cast<const int*>(in - 4),
      _mm256_set_epi32(int(0x80000000), int(0x80000000), int(0x80000000), int(0x80000000),
                       int(0x80000000), int(0x80000000), int(0x80000000), 0));
  for (;;) {
    __m256i x = _mm256_shuffle_epi8(v, shuffle);
    const __m256i t0 = _mm256_and_si256(x, _mm256_set1_epi32(0x0fc0fc00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(x, _mm256_set1_epi32(0x003f03f0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    x = _mm256_or_si256(t1, t3);
    __m256i idx = _mm256_subs_epu8(x, _mm256_set1_epi8(51));
    idx = _mm256_sub_epi8(idx, _mm256_cmpgt_epi8(x, _mm256_set1_epi8(25)));
    x = _mm256_add_epi8(x, _mm256_shuffle_epi8(lut, idx));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
    done += 24;
    out += 32;
    if (length - done < 28) break;
    v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done - 4));
  }
  return done;
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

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
#if PLAT_BASE64_AVX2
  if (haveAvx2()) {
    i = encodeAvx2(in, length, out, urlSafe);
    o += i / 3 * 4;
  }
#endif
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

  // Plain groups first; the loop below takes the rest (the last group, padding
  // and any bad character) from a group boundary.
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
  uint8_t* o = result.data();
  size_t p = 0;
#if PLAT_BASE64_AVX2
  if (haveAvx2()) p = decodeAvx2(in, length, o);
#endif
  if (length > p + 4) {
    size_t q = decodeGroups(in + p, (length - p - 1) / 4, o);
    p += q;
    o += q / 4 * 3;
  }
  uint32_t acc = 0;
  int bits = 0;
  int32_t n = static_cast<int32_t>(o - result.data());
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
