#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rtp/InlineList.h"

namespace rtp {

struct ReportBlock {
  uint32_t ssrc = 0;
  uint32_t extendedHighestSeq = 0;
  uint32_t jitter = 0;
  uint32_t lsr = 0;
  uint32_t dlsr = 0;
  uint8_t fractionLost = 0;
  int32_t cumulativeLost = 0;  // signed 24 bits on the wire

  bool operator==(const ReportBlock&) const = default;
};

struct XrBlock {
  uint8_t blockType = 0;
  uint64_t ntpTimestamp = 0;  // RRTR
  uint32_t dlrrCount = 0;     // DLRR sub-blocks; the first one's fields follow
  uint32_t ssrc = 0;
  uint32_t lrr = 0;
  uint32_t dlrr = 0;
};

struct SdesItem {
  uint8_t type = 0;
  std::string text;
};

struct SdesChunk {
  uint32_t ssrc = 0;
  InlineList<SdesItem, 2> items;
};

// One compound RTCP datagram read at once. The items read before a fault
// stay in the list, but a caller acts on them only when valid is true.
class RtcpReader {
 public:
  static constexpr uint8_t PAUSE = 0;
  static constexpr uint8_t RESUME = 1;
  static constexpr uint8_t PAUSED = 2;
  static constexpr uint8_t REFUSED = 3;

  struct Item {
    uint8_t type = 255;
    uint64_t ntpTimestamp = 0;
    uint32_t rtpTimestamp = 0;
    uint32_t packetCount = 0;
    uint32_t octetCount = 0;
    InlineList<ReportBlock, 2> reportBlocks;
    InlineList<XrBlock, 2> xrBlocks;
    InlineList<uint32_t, 2> byeSsrcs;
    std::optional<std::string> byeReason;
    uint8_t count = 255;
    uint32_t ssrc = 0;
    uint32_t mediaSsrc = 0;
    uint32_t targetSsrc = 0;
    // One NACK entry names up to 17 numbers.
    InlineList<uint16_t, 68> nackSeqs;
    InlineList<uint32_t, 2> firSsrcs;
    uint16_t pauseId = 0;
    uint8_t pauseResume = 255;
    uint32_t pausedSeq = 0;
    uint32_t appName = 0;
    InlineList<SdesChunk, 2> sdesChunks;
  };

  RtcpReader(size_t length, const uint8_t* bytes);

  // The lists keep a usual compound datagram inside the reader: reading one
  // allocates nothing.
  InlineList<Item, 6> items;
  bool valid = false;
};

}  // namespace rtp
