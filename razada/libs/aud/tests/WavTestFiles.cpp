/*
 * Builds WAV files by joining strings. Numbers are split by shifts, low byte first, so the result
 * is the same on any host. The format bodies go into wavBytes() as chunk data, and
 * extensibleBody() extends what fmtBody() makes.
 */
#include "WavTestFiles.h"

namespace aud::test {

std::string le32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  // Bits are rounded up to whole bytes: 24-bit stereo gives 2 * 3 = 6.
  uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

std::string extensibleBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subTag) {
  static const char kGuidTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71";
  // 22 counts the bytes that follow it: 2 + 4 + 2 + 14.
  return fmtBody(65534, channels, rate, bits) + le16(22) + le16(bits) + le32(0x3f) + le16(subTag) +
         std::string(kGuidTail, 14);
}

std::string wavBytes(const std::vector<std::pair<std::string, std::string>>& chunks,
                     int64_t riffSizeDelta) {
  std::string body = "WAVE";
  for (auto& [id, data] : chunks) body += id + le32(static_cast<uint32_t>(data.size())) + data;
  // The size covers "WAVE" and the chunks; the delta lets a test misstate it.
  return "RIFF" + le32(static_cast<uint32_t>(int64_t(body.size()) + riffSizeDelta)) + body;
}

}  // namespace aud::test
