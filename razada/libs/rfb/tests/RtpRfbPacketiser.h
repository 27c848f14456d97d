#pragma once

// Cuts rectangles into payloads of the RTP video codec "RFB", written from
// the payload's layout and independently of the decoder: deltas start from
// zero at each packet's first new rectangle, where the receiver also starts
// its rectangle decoder's stream afresh; rectangles too big for the room
// left go on in the following packets.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/Point.h"
#include "rfb/PixelFormat.h"
#include "rfb/Rect.h"

namespace rfb::test {

struct SourceRect {
  int32_t encoding = 0;
  Rect r;
  plat::Point offset;  // CopyRect: destination minus source
  std::string body;    // colour-map entries: first index and the entries
};

// The rectangle's encoded data; fresh when the receiver's decoder starts
// afresh before it.
using BodyFn = std::function<std::string(const SourceRect& rect, bool fresh)>;

// The payloads, the first with the configuration; at most maxPayload
// bytes each.
std::vector<std::string> packetise(const std::vector<SourceRect>& rects, size_t maxPayload,
                                   uint16_t configId, plat::Point size, const PixelFormat& pf,
                                   const BodyFn& body);

// An RTP packet of the codec around a payload.
std::string rtpPacket(uint32_t ssrc, uint16_t seq, uint32_t timestamp, bool marker,
                      const std::string& payload, uint8_t payloadType = 96);

}  // namespace rfb::test
