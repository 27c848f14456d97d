// Mask and numeric address texts from settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/IpInfo.h"
#include "io/NetMask.h"
#include "plat/Exception.h"

// Feeds one text to the mask parser and the mask's printed form back to it, swallowing only
// plat::Exception.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    io::NetMask mask(text.c_str());
    plat::String shown = mask.toString();
    io::NetMask again(shown.get());
    mask.match(io::IpInfo(0, true, 2));
  } catch (plat::Exception&) {
  }
  // A separate try, so that a text rejected as a mask is still parsed as an address.
  try {
    io::IpInfo ip(text.c_str(), 1);
    ip.toString();
  } catch (plat::Exception&) {
  }
  return 0;
}
