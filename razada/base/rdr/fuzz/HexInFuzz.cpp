// Decodes arbitrary bytes as hexadecimal digits: the bytes read agree with a
// plain decode of the input, and bad input only ever ends in a plat::Exception.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plat/HexToBin.h"
#include "rdr/HexInStream.h"
#include "rdr/HexOutStream.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int32_t bufSize = 1 + data[0] % 64;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  rdr::MemInStream src(text.data(), static_cast<int32_t>(text.size()));
  rdr::HexInStream in(src, bufSize);
  in.setRewindable(false);
  std::string got;
  try {
    while (true) got.push_back(static_cast<char>(in.readU8()));
  } catch (const plat::Exception&) {
  }
  // Every byte read stands for the two digits at its place.
  for (size_t i = 0; i < got.size(); i++) {
    uint8_t v = 0;
    if (!plat::hexToBytes(text.c_str() + 2 * i, 1, &v) || v != static_cast<uint8_t>(got[i]))
      std::abort();
  }
  // Writing the bytes back gives the digits in lower case.
  rdr::MemOutStream digits;
  rdr::HexOutStream out(digits, bufSize);
  out.writeBytes(got.data(), static_cast<int32_t>(got.size()));
  out.flush();
  if (digits.length() != static_cast<int32_t>(2 * got.size())) std::abort();
  for (int32_t i = 0; i < digits.length(); i++)
    if (std::tolower(static_cast<unsigned char>(text[static_cast<size_t>(i)])) != digits.data()[i])
      std::abort();
  return 0;
}
