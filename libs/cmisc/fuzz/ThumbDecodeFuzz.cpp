// Stored thumbnails come from files and the cloud: whatever the bytes,
// decoding ends in a picture or false.
#include <cstddef>
#include <cstdint>

#include "cmisc/Thumb.h"
#include "rfb/ManagedPixelBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  rfb::ManagedPixelBuffer out;
  cmisc::Thumb::decodeBytes(data, int32_t(size), out);
  return 0;
}
