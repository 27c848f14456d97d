#include "rtp/RtpPacket.h"

#include <algorithm>

namespace rtp {

namespace {
inline uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
}  // namespace

void sortSeqs(uint16_t* seqs, size_t count) {
  if (count < 2) return;
  // Serial order is not transitive over the whole ring, so the sort keys
  // are distances from a point half the ring before the first number: for
  // numbers within half the ring of it (every real list) that is the serial
  // order, and for any list it is a strict order std::sort can rely on.
  const uint16_t base = static_cast<uint16_t>(seqs[0] - 32768);
  std::sort(seqs, seqs + count, [base](uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(a - base) < static_cast<uint16_t>(b - base);
  });
}

RtpPacket::RtpPacket(size_t length, const uint8_t* b) {
  if (length < kMinLength || length > kMaxLength) return;
  if ((b[0] >> 6) != 2) return;
  bool padding = b[0] & 0x20;
  bool ext = b[0] & 0x10;
  size_t cc = b[0] & 0x0f;
  uint32_t s = u32(b + 8);
  if (s == 0) return;
  size_t h = 12 + 4 * cc;
  if (h > length) return;
  size_t end = length;
  size_t hx = h;
  const uint8_t* extPtr = nullptr;
  uint32_t extLen = 0;
  if (ext) {
    if (h + 4 > length) return;
    size_t words = u16(b + h + 2);
    hx = h + 4 + 4 * words;
    if (hx > length) return;
    extPtr = b + h + 4;
    extLen = static_cast<uint32_t>(4 * words);
  }
  if (padding) {
    if (hx >= length) return;
    size_t p = b[length - 1];
    if (hx + p > length) return;
    end = length - p;
  }
  marker = b[1] >> 7;
  payloadType = b[1] & 0x7f;
  sequenceNumber = u16(b + 2);
  timestamp = u32(b + 4);
  ssrc = s;
  if (cc) {
    csrcs = b + 12;
    csrcLength = static_cast<uint32_t>(4 * cc);
  }
  extension = extPtr;
  extensionLength = extLen;
  payload = b + hx;
  payloadLength = static_cast<uint32_t>(end > hx ? end - hx : 0);
  valid = true;
}

}  // namespace rtp
