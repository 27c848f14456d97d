// Translation files of any bytes are read without crashing; bad lines and
// stream errors end as log lines and exceptions of the plat family, and
// every entry read is valid UTF-8 with a non-empty identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "loc/StringsFile.h"
#include "plat/Exception.h"
#include "plat/Utf8.h"
#include "rdr/MemInStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    loc::parseStrings(in, "fuzz.po", "fz", [](const char* id, const char* text) {
      if (!*id || !plat::isValidUtf8(id) || !plat::isValidUtf8(text)) std::abort();
    });
  } catch (const plat::Exception&) {
  }
  return 0;
}
