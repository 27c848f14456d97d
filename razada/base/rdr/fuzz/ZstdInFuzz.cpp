// Decompresses arbitrary bytes as Zstandard frames; bad input only ever ends
// in a plat::Exception. One stream serves every input, reset in between, as
// a protocol keeps one per channel.
#include <cstdint>
#include <cstdlib>

#include "rdr/MemInStream.h"
#include "rdr/ZstdInStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rdr::ZstdInStream* zin = [] {
    auto* z = new rdr::ZstdInStream();
    z->setRewindable(false);
    return z;
  }();
  rdr::MemInStream src(data, int32_t(size));
  try {
    zin->reset();
    zin->setUnderlying(&src);
    uint8_t buf[101];
    for (int32_t total = 0; total < (1 << 22); total += 101) zin->copyBytes(buf, 101);
  } catch (const plat::Exception&) {
  }
  zin->setUnderlying(nullptr);
  return 0;
}
