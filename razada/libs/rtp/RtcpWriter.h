#pragma once

#include <cstddef>
#include <cstdint>

#include "rtp/RtcpReader.h"

namespace rtp {

// Writes the RTCP packets the viewer sends into a buffer of the caller's,
// from a start position up to a limit. A packet that does not fit throws
// rdr::OutStreamFull, except a NACK, which stops early.
class RtcpWriter {
 public:
  RtcpWriter(uint8_t* start, size_t limit) : start_(start), p_(start), end_(start + limit) {}

  size_t length() const { return static_cast<size_t>(p_ - start_); }
  size_t space() const { return static_cast<size_t>(end_ - p_); }
  const uint8_t* data() const { return start_; }

  void writeRr(uint32_t ssrc, uint32_t count, const ReportBlock* blocks);
  void writeReportBlock(const ReportBlock& block);
  void writeXrRrtr(uint32_t ssrc, uint64_t ntpTimestamp);
  void writeBye(uint32_t ssrc, const char* reason);
  // Returns how many of the numbers it covered; the caller sends the rest
  // in a further packet.
  uint32_t writeNack(uint32_t senderSsrc, uint32_t mediaSsrc, uint32_t count, const uint16_t* seqs);
  void writeFir(uint32_t senderSsrc, uint32_t targetSsrc, uint8_t seqNr);
  void writePauseResume(uint32_t senderSsrc, uint32_t targetSsrc, uint8_t type, uint16_t pauseId);

 private:
  void need(size_t n) const;
  void u8(uint8_t v) { *p_++ = v; }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void header(uint8_t b0, uint8_t type, uint16_t words);
  void setLength(uint8_t* packet);

  uint8_t* start_;
  uint8_t* p_;
  uint8_t* end_;
};

}  // namespace rtp
