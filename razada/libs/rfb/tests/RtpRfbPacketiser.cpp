/*
 * Encodes rectangles one after another and cuts the result into chunks that fill packets up to
 * maxPayload. The packet being built, cur, is pushed out by flush, which also forgets that a
 * rectangle has begun, so the next new rectangle starts its deltas from zero. rtpPacket then wraps
 * one payload in a 12-byte RTP header.
 */
#include "RtpRfbPacketiser.h"

#include <algorithm>

#include "RtpRfbPayload.h"

namespace rfb::test {

std::vector<std::string> packetise(const std::vector<SourceRect>& rects, size_t maxPayload,
                                   uint16_t configId, plat::Point size, const PixelFormat& pf,
                                   const BodyFn& body) {
  std::vector<std::string> out;
  std::string cur = RtpRfbPayload(configId, size, pf).bytes;
  bool started = false;  // a rectangle began in cur
  auto flush = [&] {
    out.push_back(cur);
    cur = RtpRfbPayload(configId).bytes;
    started = false;
  };
  Rect prev;
  plat::Point prevOffset;
  int32_t cachedEncoding = 1;  // the receiver keeps one decoder, of the last encoding
  for (const SourceRect& s : rects) {
    if (cur.size() + 8 > maxPayload) flush();
    // A change of encoding also restarts the decoder: encodings 16, -315, 16 in one packet leave
    // the last one not fresh, because -315 does not touch cachedEncoding.
    const bool fresh = !started || s.encoding != cachedEncoding;
    if (!started) {
      prev = Rect();
      prevOffset = plat::Point();
    }
    std::string data = svarint(s.encoding) + svarint(s.r.tl.x - prev.tl.x) +
                       svarint(s.r.tl.y - prev.tl.y) + svarint(s.r.width() - prev.width()) +
                       svarint(s.r.height() - prev.height());
    if (s.encoding == 1) {
      data += svarint(s.offset.x - prevOffset.x) + svarint(s.offset.y - prevOffset.y);
      prevOffset = s.offset;
    } else {
      data += s.encoding == -315 ? s.body : body(s, fresh);
      if (s.encoding != -315) cachedEncoding = s.encoding;
    }
    prev = s.r;
    started = true;
    size_t pos = 0;
    bool first = true;
    while (pos < data.size()) {
      // Needs room for three bytes of chunk header and at least one of data, so maxPayload must be
      // at least 6 with the two-byte packet header.
      if (cur.size() + 4 > maxPayload) flush();
      // The length shares its varint with two flag bits: 16383 becomes at most 65535, which fits
      // the three bytes reserved.
      const size_t n = std::min({data.size() - pos, maxPayload - cur.size() - 3, size_t(16383)});
      const bool last = pos + n == data.size();
      cur += uvarint((uint64_t(n) << 2) | (first ? 2 : 0) | (last ? 1 : 0));
      cur += data.substr(pos, n);
      pos += n;
      first = false;
      // The rest goes on in the next packet, where it does not count as a new rectangle, so the
      // one after it is encoded from zero.
      if (!last) flush();
    }
  }
  out.push_back(cur);
  return out;
}

std::string rtpPacket(uint32_t ssrc, uint16_t seq, uint32_t timestamp, bool marker,
                      const std::string& payload, uint8_t payloadType) {
  std::string s;
  // RTP version 2 with no padding, extension or contributing sources. Sequence number, timestamp
  // and source follow, high byte first.
  s += static_cast<char>(0x80);
  s += static_cast<char>(payloadType | (marker ? 0x80 : 0));
  for (int i = 8; i >= 0; i -= 8) s += static_cast<char>(seq >> i);
  for (int i = 24; i >= 0; i -= 8) s += static_cast<char>(timestamp >> i);
  for (int i = 24; i >= 0; i -= 8) s += static_cast<char>(ssrc >> i);
  return s + payload;
}

}  // namespace rfb::test
