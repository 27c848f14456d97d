#pragma once

#include <cstdint>

#include "io/SctpUtil.h"
#include "plat/MBuf.h"
#include "plat/String.h"
#include "rdr/OutStream.h"

namespace io {

namespace sctp {

// Chunk types.
constexpr uint8_t kData = 0;
constexpr uint8_t kInit = 1;
constexpr uint8_t kInitAck = 2;
constexpr uint8_t kSack = 3;
constexpr uint8_t kHeartbeat = 4;
constexpr uint8_t kHeartbeatAck = 5;
constexpr uint8_t kAbort = 6;
constexpr uint8_t kShutdown = 7;
constexpr uint8_t kShutdownAck = 8;
constexpr uint8_t kError = 9;
constexpr uint8_t kCookieEcho = 10;
constexpr uint8_t kCookieAck = 11;
constexpr uint8_t kShutdownComplete = 14;
constexpr uint8_t kPad = 0x84;

// DATA flags.
constexpr uint8_t kFlagI = 0x08;
constexpr uint8_t kFlagU = 0x04;
constexpr uint8_t kFlagB = 0x02;
constexpr uint8_t kFlagE = 0x01;
// ABORT and SHUTDOWN COMPLETE: the tag is the peer's own.
constexpr uint8_t kFlagT = 0x01;

// Parameters and error causes.
constexpr uint16_t kParamHeartbeatInfo = 1;
constexpr uint16_t kParamStateCookie = 7;
constexpr uint16_t kParamPadding = 0x8005;
constexpr uint16_t kCauseUnrecognizedChunk = 6;
constexpr uint16_t kCauseCookieWhileShuttingDown = 10;
constexpr uint16_t kCauseUserAbort = 12;

constexpr int32_t kHeaderLen = 12;
constexpr int32_t kMaxPacket = 1500;
constexpr int32_t kStateCookieLen = 76;
constexpr uint16_t kPort = 9899;
// A cookie is good for 600 seconds after it was made.
constexpr int64_t kCookieLifeTicks = 6000000000LL;

}  // namespace sctp

// A chunk inside a received packet: the value of its length field and its
// first byte. Whoever makes one has checked that length bytes lie there.
struct SctpChunkView {
  uint32_t length = 0;
  const uint8_t* data = nullptr;

  uint8_t type() const { return data[0]; }
  uint8_t flags() const { return data[1]; }
};

// Lays one SCTP packet into a caller's buffer: the common header, then
// chunks each followed by zero bytes up to a multiple of 4. Writing past the
// capacity raises rdr::OutStreamFull.
class SctpPacketWriter : public rdr::OutStream {
 public:
  // capacity is capped at 1500.
  SctpPacketWriter(uint8_t* buffer, int32_t capacity);
  ~SctpPacketWriter() override;

  // A capacity for an MTU: the MTU when it lies between 1 and 1499, else 1500.
  static int32_t capacityFor(int32_t mtu) { return mtu >= 1 && mtu < 1500 ? mtu : 1500; }

  int32_t length() const override { return static_cast<int32_t>(ptr_ - start_); }
  int32_t space() override { return room(); }
  int32_t room() const { return static_cast<int32_t>(end_ - ptr_); }
  const uint8_t* data() const { return start_; }
  // Back to the first `length` bytes written (a kept header).
  void rewindTo(int32_t length) { ptr_ = start_ + length; }

  void writeCommonHeader(uint16_t srcPort, uint16_t dstPort, uint32_t tag);
  void writeDataChunk(bool immediate, uint32_t tsn, uint16_t streamId, uint16_t ssn,
                      const uint8_t* payload, uint32_t payloadLen);
  // Padded with a Padding parameter so that the packet reaches padTo bytes
  // when there is room for more than the bare chunk.
  void writeInitChunk(uint32_t initiateTag, uint32_t rwnd, uint16_t outStreams, uint16_t inStreams,
                      uint32_t initialTsn, int32_t padTo);
  void writeInitAckChunk(uint32_t initiateTag, uint32_t rwnd, uint16_t outStreams,
                         uint16_t inStreams, uint32_t initialTsn, const uint8_t* cookie,
                         uint32_t cookieLen);
  // The first nRanges gap ranges relative to cumTsnAck; the caller sees to
  // it that the offsets fit 16 bits.
  void writeSackChunk(uint32_t cumTsnAck, uint32_t rwnd, const TsnRangeSet& gaps, uint32_t nRanges);
  void writeHeartbeatChunk(const uint8_t* info, uint16_t infoLen);
  void writeHeartbeatAckChunk(const uint8_t* info, uint16_t infoLen);
  void writeAbortChunk(const char* reason);
  void writeShutdownChunk(uint32_t cumTsnAck);
  void writeShutdownAckChunk() { writeEmptyChunk(sctp::kShutdownAck); }
  void writeCookieAckChunk() { writeEmptyChunk(sctp::kCookieAck); }
  void writeShutdownCompleteChunk() { writeEmptyChunk(sctp::kShutdownComplete); }
  void writeCookieShuttingDownError();
  // Carries the whole chunk when it fits, else nothing.
  void writeUnrecognizedChunkError(const SctpChunkView& chunk);
  void writeCookieEchoChunk(const uint8_t* cookie, uint32_t cookieLen);
  // Fills the packet up to padTo bytes; nothing when it is that long already.
  void writePadChunk(int32_t padTo);

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override;

 private:
  void writeEmptyChunk(uint8_t type);
  void writeChunkHeader(uint8_t type, uint8_t flags, uint32_t length);
  void writeZeros(int32_t n);
  void padTo4();
  void need(int64_t n);

  uint8_t* start_;
};

struct SctpDataInfo {
  uint8_t flags = 0;
  uint32_t tsn = 0;
  uint16_t streamId = 0;
  uint16_t ssn = 0;
  uint32_t ppid = 0;
  const uint8_t* payload = nullptr;
  uint32_t payloadLen = 0;
};

// The body of an INIT or INIT ACK.
struct SctpInitInfo {
  uint32_t initiateTag = 0;
  uint32_t rwnd = 0;
  uint16_t outStreams = 0;
  uint16_t inStreams = 0;
  uint32_t initialTsn = 0;
};

// What an accepted State Cookie says.
struct SctpCookieInfo {
  uint32_t myTag = 0;
  uint32_t peerTag = 0;
  uint32_t peerRwnd = 0;
  uint32_t myInitialTsn = 0;
  uint32_t peerInitialTsn = 0;
  int64_t created = 0;
};

// Decoders: false for an invalid chunk, outputs then unspecified.
bool parseDataChunk(const SctpChunkView& chunk, SctpDataInfo& out);
bool parseInitChunk(const SctpChunkView& chunk, SctpInitInfo& out);
bool parseInitAckChunk(const SctpChunkView& chunk, SctpInitInfo& out, plat::MBuf& cookie);
// rwnd is capped at 0x7fffffff; gaps may hold some ranges after a failure.
bool parseSackChunk(const SctpChunkView& chunk, uint32_t& cumTsnAck, uint32_t& rwnd,
                    TsnRangeSet& gaps);
// HEARTBEAT and HEARTBEAT ACK: the information parameter's body.
bool parseHeartbeatChunk(const SctpChunkView& chunk, const uint8_t*& info, uint16_t& infoLen);
// SHUTDOWN's cumulative TSN ack.
bool parseShutdownChunk(const SctpChunkView& chunk, uint32_t& cumTsnAck);
// The causes of an ERROR or ABORT as a log text; empty when none is readable.
plat::String describeErrorCauses(const SctpChunkView& chunk);

// Makes the 76-byte State Cookie for the peer's INIT chunk (its first 16 body
// bytes are kept), sealed with HMAC-SHA-256 under the secret.
void makeStateCookie(uint8_t (&out)[sctp::kStateCookieLen], const plat::MBuf& secret,
                     uint32_t myTag, const SctpChunkView& peerInit, uint32_t myInitialTsn,
                     int64_t now);
// Checks a COOKIE ECHO's cookie bytes; myTag 0 accepts any tag.
bool checkStateCookie(const uint8_t* cookie, uint32_t cookieLen, const plat::MBuf& secret,
                      uint32_t myTag, int64_t now, SctpCookieInfo& out);

// Walks the chunks of a packet (header included in the length): visit gets
// each chunk whose whole length lies inside the packet and answers false to
// stop. Answers false when a chunk with a bad length ended the walk.
template <typename Visit>
bool walkSctpChunks(int32_t length, const uint8_t* packet, Visit&& visit) {
  if (length < sctp::kHeaderLen) return true;
  const uint8_t* area = packet + sctp::kHeaderLen;
  const uint32_t areaLen = static_cast<uint32_t>(length - sctp::kHeaderLen);
  uint32_t o = 0;
  while (areaLen - o >= 4) {
    const uint32_t len = (uint32_t(area[o + 2]) << 8) | area[o + 3];
    if (len < 4 || len > areaLen - o) return false;
    if (!visit(SctpChunkView{len, area + o})) return true;
    const uint32_t step = (len + 3) & ~3u;
    if (step >= areaLen - o) break;
    o += step;
  }
  return true;
}

}  // namespace io
