/*
 * Runs parseS64, parseInt and parseU64 on the same text and aborts unless success, value and end
 * position match what the C library gives. The first input byte picks the base and the rest is the
 * text.
 */
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/NumParse.h"

// The parsers agree with the C library's strtoll/strtoull on any text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int kBases[] = {0, 2, 8, 10, 16, 36};
  int base = kBases[data[0] % 6];
  std::string buf(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* text = buf.c_str();

  // strtoll sets errno on overflow but never clears it.
  errno = 0;
  char* end;
  long long s = std::strtoll(text, &end, base);
  bool sOk = end != text && errno != ERANGE;
  const char* p = text;
  int64_t v;
  if (plat::parseS64(v, p, base) != sOk) std::abort();
  if (sOk && (v != s || p != end)) std::abort();

  int32_t i;
  p = text;
  bool iOk = sOk && s >= INT32_MIN && s <= INT32_MAX;
  if (plat::parseInt(i, p, base) != iOk) std::abort();
  if (iOk && (i != s || p != end)) std::abort();

  errno = 0;
  unsigned long long u = std::strtoull(text, &end, base);
  // strtoull takes "-1" and wraps it to the largest value without an error; parseU64 has to refuse
  // it, so a minus sign counts as failure here.
  bool uOk = end != text && errno != ERANGE && !std::memchr(text, '-', end - text);
  uint64_t w;
  p = text;
  if (plat::parseU64(w, p, base) != uOk) std::abort();
  if (uOk && (w != u || p != end)) std::abort();

  try {
    plat::toUInt(text, base, nullptr, 0, UINT32_MAX);
  } catch (plat::BadNum&) {
  }
  return 0;
}
