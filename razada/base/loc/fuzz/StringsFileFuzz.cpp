// Translation files of any bytes are read without crashing; bad lines and
// stream errors end as log lines and exceptions of the plat family.
#include <cstddef>
#include <cstdint>

#include "loc/Localize.h"
#include "loc/StringsFile.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    loc::parseStrings(in, "fuzz.po", "fz", loc::Localize::instance());
  } catch (const plat::Exception&) {
  }
  return 0;
}
