// Subject names from certificates reach the stores' key normalisation.
#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "ssl/SslCertLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    std::string key = ssl::normalisedSubject(data, size);
    if (key.size() != size) __builtin_trap();
  } catch (const plat::Exception&) {
  }
  return 0;
}
