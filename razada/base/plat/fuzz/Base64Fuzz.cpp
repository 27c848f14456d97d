// Decodes arbitrary text; whatever decodes must encode back to text that
// decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  plat::MBuf out;
  if (!plat::base64Decode(text.c_str(), text.size(), out)) return 0;
  if (out.size() > int32_t(size)) std::abort();
  for (bool urlSafe : {false, true}) {
    plat::String again = plat::base64Encode(out.size(), out.data(), urlSafe);
    plat::MBuf back;
    if (!plat::base64Decode(again.c_str(), back) || !(back == out)) std::abort();
  }
  return 0;
}
