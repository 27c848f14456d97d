/*
 * Runs the UTF-8 checks, repairs, conversions and range clamping on raw bytes and aborts when a
 * result breaks its promise. The first three input bytes double as parameters.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/Utf8.h"

// Decoding never reads outside the input; repair and escaping always give valid UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string buf(reinterpret_cast<const char*>(data), size);  // exact-size copy for ASan
  const char* start = buf.data();
  const char* end = start + size;
  bool valid = plat::isValidUtf8(start, end);

  plat::String fixed = plat::toValidUtf8(start, end);
  if (!plat::isValidUtf8(fixed.get())) std::abort();
  // An embedded NUL would end the strcmp early, so equality is asked just of valid input without
  // one.
  if (valid && !std::memchr(start, 0, size) && std::strcmp(fixed.get(), buf.c_str()) != 0) std::abort();

  int maxBytes = size ? data[0] : 0;
  plat::String cut = plat::toValidUtf8(start, end, maxBytes);
  if (std::strlen(cut.get()) > static_cast<size_t>(maxBytes) || !plat::isValidUtf8(cut.get())) std::abort();

  plat::String escaped = plat::logEscape(buf.c_str());
  if (!plat::isValidUtf8(escaped.get())) std::abort();
  for (const char* p = escaped.get(); *p; ++p)
    if (static_cast<unsigned char>(*p) < 32 || *p == 127) std::abort();

  size_t n = 0;
  plat::String latin = plat::utf8ToLatin1(start, static_cast<int>(size), &n);
  // n goes in as the length of latin and is then overwritten with the length of back.
  plat::String back = plat::latin1ToUtf8(latin.get(), n, &n);
  if (!plat::isValidUtf8(back.get())) std::abort();

  // Both values run from -64 to 191, so negative and too large ranges reach the clamp.
  int s = size > 1 ? data[1] - 64 : 0;
  int len = size > 2 ? data[2] - 64 : -1;
  size_t total = plat::utf8ClampRange(buf.c_str(), s, &len);
  if (s < 0 || static_cast<size_t>(s) > total || len < 0 || static_cast<size_t>(s + len) > total) std::abort();
  plat::utf8DisplayWidth(start, end);
  return 0;
}
