// Clipboard text typed as keys comes from the remote side or the user: any
// bytes must convert without reading past the range.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rfb/Keysym.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that reading one byte too far is caught.
  std::vector<char> text(data, data + size);
  const char* begin = text.data();
  for (bool controls : {false, true})
    for (bool skip : {false, true})
      for (uint32_t k : rfb::utf8ToKeysyms(begin, begin + size, controls, skip)) {
        rfb::describeKey(k | (size ? uint32_t(data[0]) << 24 : 0));
        rfb::canonicalKeysym(k);
      }
  if (size >= 4) {
    uint32_t v =
        uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    rfb::keysymToUcs(v);
    rfb::ucsToKeysym(v);
    rfb::alternateKeysym(v);
  }
  return 0;
}
