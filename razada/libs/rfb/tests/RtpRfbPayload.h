#pragma once

// Payloads of the RTP video codec "RFB", built byte by byte from the
// payload's layout and independently of the decoder.
#include <cstdint>
#include <string>

#include "plat/Point.h"
#include "rfb/PixelFormat.h"

namespace rfb::test {

// Varints: 7 bits a byte, low group first, bit 7 when more follow.
std::string uvarint(uint64_t v);
std::string svarint(int64_t v);

struct RtpRfbPayload {
  std::string bytes;

  // Header without a configuration.
  explicit RtpRfbPayload(uint16_t configId);
  // Header with a configuration.
  RtpRfbPayload(uint16_t configId, plat::Point size, const PixelFormat& pf);

  RtpRfbPayload& chunk(const std::string& data, bool first = true, bool last = true);
};

// A rectangle's data: encoding, the four deltas, then body.
std::string rectData(int32_t encoding, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                     const std::string& body = std::string());

}  // namespace rfb::test
