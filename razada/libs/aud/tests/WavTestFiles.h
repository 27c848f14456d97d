#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aud::test {

// A WAV file built byte by byte: "RIFF", then the chunks given, each an id
// and its body (sizes are filled in, no pad bytes).
std::string wavBytes(const std::vector<std::pair<std::string, std::string>>& chunks,
                     int64_t riffSizeDelta = 0);
// The 16 bytes of a format chunk.
std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
// The 40 bytes of an extensible format chunk with the sub-format's tag.
std::string extensibleBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subTag);
std::string le32(uint32_t v);
std::string le16(uint16_t v);

}  // namespace aud::test
