/*
 * Parses fuzzer text as one identifier and as a set of them, writes the results back to text and
 * aborts if parsing that gives a different value.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plat/Exception.h"
#include "plat/Uuid.h"

// A parsed identifier writes back in both forms and parses to itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string buf(reinterpret_cast<const char*>(data), size);
  plat::Uuid u;
  if (plat::Uuid::tryParse(u, buf.c_str())) {
    for (bool dashes : {true, false}) {
      plat::Uuid back;
      if (!plat::Uuid::tryParse(back, u.toString(dashes).get()) || !(back == u)) std::abort();
    }
  }
  // Text that is no valid set may throw; that ends the check without a failure.
  try {
    plat::UuidSet set = plat::Uuid::textToSet(buf.c_str());
    plat::UuidSet again = plat::Uuid::textToSet(plat::Uuid::setToText(set).get());
    if (again != set) std::abort();
  } catch (plat::Exception&) {
  }
  return 0;
}
