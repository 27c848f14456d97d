// Inflates arbitrary bytes as zlib or gzip data; bad input only ever ends
// in a plat::Exception.
#include <cstdint>
#include <cstdlib>

#include "rdr/MemInStream.h"
#include "rdr/ZlibInStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool gzip = data[0] & 1;
  bool drain = data[0] & 2;
  int32_t bufSize = (data[0] & 4) ? 64 : 0;
  rdr::MemInStream src(data + 1, int32_t(size - 1));
  try {
    rdr::ZlibInStream zin(bufSize, gzip);
    zin.setRewindable(false);
    zin.setUnderlying(&src);
    if (drain) {
      zin.readU8();
      while (zin.drain()) {
      }
      return 0;
    }
    // Bounded: a small input may stand for a lot of output.
    uint8_t buf[97];
    for (int32_t total = 0; total < (1 << 22); total += 97) zin.copyBytes(buf, 97);
  } catch (const plat::Exception&) {
  }
  return 0;
}
