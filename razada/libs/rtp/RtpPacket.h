#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtp {

// 16-bit serial order of sequence numbers: a comes before b when their
// difference, as a signed 16-bit number, is negative.
inline bool seqBefore(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a - b) >= 32768; }
void sortSeqs(uint16_t* seqs, size_t count);
inline void sortSeqs(std::vector<uint16_t>& seqs) { sortSeqs(seqs.data(), seqs.size()); }

// RTCP and RTP share one datagram channel; RTCP's packet types put its
// second byte in 194..223, where no dynamic RTP payload type with the
// marker lands.
inline bool isRtcp(size_t length, const uint8_t* bytes) {
  return length >= 4 && bytes[1] >= 194 && bytes[1] <= 223;
}

// A parsed RTP datagram. It points into the datagram, which must outlive
// it; read valid before anything else.
struct RtpPacket {
  static constexpr size_t kMinLength = 12;
  static constexpr size_t kMaxLength = 1500;

  RtpPacket(size_t length, const uint8_t* bytes);

  uint8_t marker = 0;
  uint8_t payloadType = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint32_t csrcLength = 0;
  const uint8_t* csrcs = nullptr;
  uint32_t extensionLength = 0;
  const uint8_t* extension = nullptr;
  uint32_t payloadLength = 0;
  const uint8_t* payload = nullptr;
  bool valid = false;
};

}  // namespace rtp
