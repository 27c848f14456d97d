#include "rtp/RtcpWriter.h"

#include <algorithm>
#include <cstring>

#include "rdr/Exceptions.h"

namespace rtp {

void RtcpWriter::need(size_t n) const {
  if (space() < n) throw rdr::OutStreamFull();
}

void RtcpWriter::u16(uint16_t v) {
  p_[0] = static_cast<uint8_t>(v >> 8);
  p_[1] = static_cast<uint8_t>(v);
  p_ += 2;
}

void RtcpWriter::u32(uint32_t v) {
  p_[0] = static_cast<uint8_t>(v >> 24);
  p_[1] = static_cast<uint8_t>(v >> 16);
  p_[2] = static_cast<uint8_t>(v >> 8);
  p_[3] = static_cast<uint8_t>(v);
  p_ += 4;
}

void RtcpWriter::header(uint8_t b0, uint8_t type, uint16_t words) {
  u8(b0);
  u8(type);
  u16(words);
}

void RtcpWriter::setLength(uint8_t* packet) {
  size_t words = static_cast<size_t>(p_ - (packet + 4)) / 4;
  packet[2] = static_cast<uint8_t>(words >> 8);
  packet[3] = static_cast<uint8_t>(words);
}

void RtcpWriter::writeRr(uint32_t ssrc, uint32_t count, const ReportBlock* blocks) {
  count &= 0x1f;
  need(8 + 24 * count);
  header(static_cast<uint8_t>(0x80 | count), 201, static_cast<uint16_t>(1 + 6 * count));
  u32(ssrc);
  for (uint32_t i = 0; i < count; i++) writeReportBlock(blocks[i]);
}

void RtcpWriter::writeReportBlock(const ReportBlock& b) {
  need(24);
  u32(b.ssrc);
  u8(b.fractionLost);
  uint32_t lost = static_cast<uint32_t>(b.cumulativeLost) & 0xffffff;
  u8(static_cast<uint8_t>(lost >> 16));
  u16(static_cast<uint16_t>(lost));
  u32(b.extendedHighestSeq);
  u32(b.jitter);
  u32(b.lsr);
  u32(b.dlsr);
}

void RtcpWriter::writeXrRrtr(uint32_t ssrc, uint64_t ntp) {
  need(20);
  header(0x80, 207, 4);
  u32(ssrc);
  u8(4);
  u8(0);
  u16(2);
  u32(static_cast<uint32_t>(ntp >> 32));
  u32(static_cast<uint32_t>(ntp));
}

void RtcpWriter::writeBye(uint32_t ssrc, const char* reason) {
  size_t len = reason ? std::min<size_t>(strlen(reason), 255) : 0;
  size_t reasonBytes = reason ? (1 + len + 3) / 4 * 4 : 0;
  need(8 + reasonBytes);
  uint8_t* packet = p_;
  header(0x81, 203, 0);
  u32(ssrc);
  if (reason) {
    u8(static_cast<uint8_t>(len));
    memcpy(p_, reason, len);
    p_ += len;
    size_t pad = reasonBytes - 1 - len;
    memset(p_, 0, pad);
    p_ += pad;
  }
  setLength(packet);
}

uint32_t RtcpWriter::writeNack(uint32_t senderSsrc, uint32_t mediaSsrc, uint32_t count,
                               const uint16_t* seqs) {
  if (space() < 16) return 0;
  uint8_t* packet = p_;
  header(0x81, 205, 0);
  u32(senderSsrc);
  u32(mediaSsrc);
  uint32_t i = 0;
  while (i < count && space() >= 4) {
    uint16_t pid = seqs[i++];
    uint16_t blp = 0;
    while (i < count && seqs[i] != pid && static_cast<uint16_t>(seqs[i] - pid) <= 16) {
      blp = static_cast<uint16_t>(blp | 1u << (static_cast<uint16_t>(seqs[i] - pid) - 1));
      i++;
    }
    u16(pid);
    u16(blp);
  }
  setLength(packet);
  return i;
}

void RtcpWriter::writeFir(uint32_t senderSsrc, uint32_t targetSsrc, uint8_t seqNr) {
  need(20);
  header(0x84, 206, 4);
  u32(senderSsrc);
  u32(targetSsrc);
  u32(targetSsrc);
  u8(seqNr);
  u8(0);
  u16(0);
}

void RtcpWriter::writePauseResume(uint32_t senderSsrc, uint32_t targetSsrc, uint8_t type,
                                  uint16_t pauseId) {
  need(20);
  header(0x89, 205, 4);
  u32(senderSsrc);
  u32(0);
  u32(targetSsrc);
  u8(static_cast<uint8_t>(type << 4));
  u8(0);
  u16(pauseId);
}

}  // namespace rtp
