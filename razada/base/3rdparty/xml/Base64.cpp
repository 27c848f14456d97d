#include "xml/Base64.h"

#include <array>
#include <cstdlib>

#include "plat/Assert.h"
#include "xml/Common.h"

namespace xml {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum : uint8_t { kPad = 64, kSkip = 65, kEnd = 66, kIllegal = 67 };

constexpr std::array<uint8_t, 256> makeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kIllegal;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  t['='] = kPad;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = kSkip;
  t[0] = kEnd;
  return t;
}

constexpr std::array<uint8_t, 256> kTable = makeTable();

// The next significant character's class, skipping whitespace.
inline uint8_t nextValue(const char*& p) {
  uint8_t v;
  while ((v = kTable[static_cast<uint8_t>(*p)]) == kSkip) ++p;
  if (v != kEnd) ++p;
  return v;
}

inline int fail(int* error, int code, int answer) {
  if (error) *error = code;
  return answer;
}

// Decodes as Base64::decode does; n receives the bytes written.
int decodeCounting(const char* text, uint8_t* dest, int capacity, int* error, int& n) {
  n = 0;
  if (error) *error = kOk;
  if (!text) return 2;
  const char* p = text;
  for (;;) {
    uint8_t a = nextValue(p);
    if (a == kIllegal) return fail(error, kErrBase64IllegalChar, 0);
    if (a == kEnd) return 2;
    if (a == kPad) return n >= capacity ? 2 : fail(error, kWarnBase64Truncated, 1);

    uint8_t b = nextValue(p);
    if (b == kIllegal) return fail(error, kErrBase64IllegalChar, 0);
    if (b == kPad || b == kEnd) return fail(error, kWarnBase64Truncated, 1);
    if (n >= capacity) return fail(error, kErrBase64BufferTooSmall, 0);
    dest[n++] = static_cast<uint8_t>((a << 2) | (b >> 4));

    uint8_t c = nextValue(p);
    if (c == kIllegal) return fail(error, kErrBase64IllegalChar, 0);
    if (c == kEnd) return fail(error, kWarnBase64Truncated, 1);
    if (n >= capacity) return c == kPad ? 2 : fail(error, kErrBase64BufferTooSmall, 0);
    if (c == kPad) return fail(error, kWarnBase64Truncated, 1);
    dest[n++] = static_cast<uint8_t>(((b & 15) << 4) | (c >> 2));

    uint8_t d = nextValue(p);
    if (d == kIllegal) return fail(error, kErrBase64IllegalChar, 0);
    if (d == kEnd) return fail(error, kWarnBase64Truncated, 1);
    if (n >= capacity) return d == kPad ? 2 : fail(error, kErrBase64BufferTooSmall, 0);
    if (d == kPad) return fail(error, kWarnBase64Truncated, 1);
    dest[n++] = static_cast<uint8_t>(((c & 3) << 6) | d);
  }
}

}  // namespace

Base64::~Base64() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}

void Base64::reserve(int64_t size) {
  PLAT_ASSERT(size >= 0 && size < INT32_MAX);
  if (size <= capacity_) return;
  std::free(data_);
  data_ = static_cast<uint8_t*>(allocBytes(static_cast<size_t>(size)));
  capacity_ = static_cast<int32_t>(size);
}

int Base64::encodedLength(int length, bool formatted) {
  return 4 * ((length - 1) / 3) + 5 + (formatted ? length / 54 : 0);
}

const char* Base64::encode(const uint8_t* bytes, int length, bool formatted) {
  if (length < 0) length = 0;
  reserve(encodedLength(length, formatted));
  char* out = reinterpret_cast<char*>(data_);
  int i = 0;
  int groups = 0;
  for (; length - i >= 3; i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
    if (formatted && ++groups == 18) {
      *out++ = '\n';
      groups = 0;
    }
  }
  if (length - i == 1) {
    *out++ = kAlphabet[bytes[i] >> 2];
    *out++ = kAlphabet[(bytes[i] & 3) << 4];
    *out++ = '=';
    *out++ = '=';
  } else if (length - i == 2) {
    *out++ = kAlphabet[bytes[i] >> 2];
    *out++ = kAlphabet[((bytes[i] & 3) << 4) | (bytes[i + 1] >> 4)];
    *out++ = kAlphabet[(bytes[i + 1] & 15) << 2];
    *out++ = '=';
  }
  *out = 0;
  return reinterpret_cast<const char*>(data_);
}

int Base64::decodedLength(const char* text, int* error) {
  if (error) *error = kOk;
  if (!text || !*text) return 0;
  int64_t count = 0;
  int64_t trailing = 0;
  for (const char* p = text; *p; ++p) {
    uint8_t v = kTable[static_cast<uint8_t>(*p)];
    if (v == kIllegal) {
      if (error) *error = kErrBase64IllegalChar;
      return 0;
    }
    if (v != kSkip) ++count;
  }
  // Whitespace is skipped wherever it stands, after the padding too.
  for (const char* p = text + __builtin_strlen(text); p > text; --p) {
    const uint8_t v = kTable[static_cast<uint8_t>(p[-1])];
    if (v == kPad)
      ++trailing;
    else if (v != kSkip)
      break;
  }
  if (error && count % 4) *error = kWarnBase64Length;
  int64_t size = (count * 3 - 3 * trailing) / 4;
  return size > INT32_MAX ? INT32_MAX : static_cast<int>(size);
}

int Base64::decode(const char* text, uint8_t* dest, int capacity, int* error) {
  int written = 0;
  return decodeCounting(text, dest, capacity, error, written);
}

const uint8_t* Base64::decodeToBuffer(const char* text, int* length, int* error) {
  if (error) *error = kOk;
  if (!text) {
    if (length) *length = 0;
    reserve(1);
    data_[0] = 0;
    return data_;
  }
  int err = kOk;
  int size = decodedLength(text, &err);
  if (length) *length = err == kErrBase64IllegalChar ? 0 : size;
  if (err == kErrBase64IllegalChar) {
    if (error) *error = err;
    return nullptr;
  }
  if (size == 0) return nullptr;
  reserve(int64_t{size} + 1);
  int written = 0;
  if (decodeCounting(text, data_, size, error, written) == 0) {
    if (length) *length = 0;
    return nullptr;
  }
  // Padding inside the text ends it early: only what was decoded counts.
  if (length) *length = written;
  data_[written] = 0;
  return data_;
}

}  // namespace xml
