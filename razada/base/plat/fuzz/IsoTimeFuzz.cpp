#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plat/DString.h"
#include "plat/Time.h"

// Parsing any text is safe; an accepted time written back with milliseconds
// parses again to the same millisecond.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int64_t t = 0;
  if (!plat::tryParseIsoTime(t, text.c_str())) return 0;
  plat::DString iso;
  if (!plat::formatIsoUtc(iso, t, true)) std::abort();
  struct tm fields;
  plat::timeToUtc(fields, t);
  const int year = fields.tm_year + 1900;
  if (year < 1 || year > 9999) return 0;  // offsets can leave the years the parser takes
  int64_t again = 0;
  if (!plat::tryParseIsoTime(again, iso.c_str())) std::abort();
  const int64_t ms = t - again;
  if (ms < 0 || ms >= plat::kTicksPerMs) std::abort();
  return 0;
}
