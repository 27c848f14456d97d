// Dead-key files as DeadKeyFile names them: whatever the file holds, reading
// it ends in the tables or a logged error, and the tables answer afterwards.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rfb/DeadKeyUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rfb::DeadKeyUtil util;
  util.read(data, size);
  // A second file keeps the first one's compositions.
  util.read(data, size);
  uint32_t dead = 0, base = 0;
  for (const rfb::DeadKeyUtil::DeadPair& p : util.deadKeys()) {
    util.spacingForDead(p.dead);
    util.deadForSpacing(p.spacing);
    if (util.decompose(p.spacing, dead, base)) util.compose(dead, base);
  }
  std::vector<uint32_t> out;
  for (uint32_t k : {0xFF20u, 0x22u, 0xFE51u, 0x65u, 0xC0u}) util.processKeysym(k, true, out);
  return 0;
}
