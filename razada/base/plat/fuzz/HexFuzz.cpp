// Decodes arbitrary text as hexadecimal; what decodes must print back as the
// same digits in lower case.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plat/BinToHex.h"
#include "plat/HexToBin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  plat::MBuf out;
  if (plat::hexToBin(text.c_str(), out)) {
    std::string lower = text.substr(0, text.find('\0'));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (plat::binToHex(out.size(), out.data()).c_str() != lower) std::abort();
  }
  uint8_t bytes[8];
  plat::hexToBytes(text.c_str(), static_cast<int>(text.size() / 2 < 8 ? text.size() / 2 : 8),
                   bytes);
  return 0;
}
