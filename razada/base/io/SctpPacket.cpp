/*
 * Encodes and decodes the chunks of SCTP packets on plain byte buffers, with numbers in network
 * byte order, and makes and checks the State Cookie. The writers append to the caller's buffer,
 * compare the padded size of a chunk with the room left before its first byte, and throw when it
 * does not fit. The parsers take a chunk view whose length was checked against the packet
 * beforehand, test the chunk's inner lengths themselves, and hand out payload pointers into that
 * packet, so it must outlive the results. The cookie holds what is needed to accept a handshake
 * later, under a keyed MAC that covers everything before it.
 */
#include "io/SctpPacket.h"

#include <cstring>
#include <string>

#include "crypto/HmacSha.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"
#include "rdr/Exceptions.h"

namespace io {

namespace {

// Any fixed value: only the maker of a cookie ever checks it.
constexpr uint8_t kCookieTag[12] = {'q', 't', 'm', '-', 's', 'c', 't', 'p', 'c', 'k', 'v', '1'};
// The bytes under the MAC: 12 of tag, 4 of own verification tag, 16 of the peer's INIT body, 4 of
// own initial TSN and 8 of time make 44. The 32-byte MAC follows, which gives the 76 of
// kStateCookieLen.
constexpr int kCookieSealed = 44;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
// Rounds up to a multiple of 4: 17 becomes 20, and 20 stays 20.
uint32_t pad4(uint32_t n) { return (n + 3) & ~3u; }

const char* causeName(uint16_t code) {
  static const char* const kNames[] = {"Invalid Stream Identifier",
                                       "Missing Mandatory Parameter",
                                       "Stale Cookie Error",
                                       "Out of Resource",
                                       "Unresolvable Address",
                                       "Unrecognized Chunk Type",
                                       "Invalid Mandatory Parameter",
                                       "Unrecognized Parameters",
                                       "No User Data",
                                       "Cookie Received While Shutting Down",
                                       "Restart of an Association with New Addresses",
                                       "User Initiated Abort",
                                       "Protocol Violation"};
  // Cause codes start at 1, so code 12 reads kNames[11]. Code 0 and codes above 13 give null,
  // which describeErrorCauses turns into a text with the number.
  return code >= 1 && code <= 13 ? kNames[code - 1] : nullptr;
}

// The parameters of an INIT or INIT ACK from offset 20: each whole inside the
// chunk. With cookie set, the one State Cookie parameter is copied there.
bool walkInitParams(const SctpChunkView& chunk, plat::MBuf* cookie) {
  bool haveCookie = false;
  uint32_t o = 20;
  // The first test guards the unsigned subtraction: padding may carry o past the end, as when a
  // 7-byte parameter at offset 20 ends a 27-byte chunk and o becomes 28. A tail of four bytes or
  // fewer ends the walk.
  while (chunk.length > o && chunk.length - o >= 5) {
    const uint32_t type = get16(chunk.data + o);
    const uint32_t len = get16(chunk.data + o + 2);
    // The length counts the parameter's own 4-byte header. Without the lower bound a length of 0
    // would leave o in place and the loop would not end.
    if (len < 4 || len > chunk.length - o) return false;
    if (cookie && type == sctp::kParamStateCookie) {
      // A second cookie makes the whole chunk invalid instead of replacing the first.
      if (haveCookie) return false;
      haveCookie = true;
      cookie->assign(static_cast<int32_t>(len - 4), chunk.data + o + 4);
    }
    o += pad4(len);
  }
  return !cookie || haveCookie;
}

bool parseInitBody(const SctpChunkView& chunk, SctpInitInfo& out) {
  // 4 bytes of chunk header and 16 of fixed body; the parameters, if there are any, start right
  // behind at offset 20.
  if (chunk.length < 20) return false;
  const uint8_t* b = chunk.data + 4;
  out.initiateTag = get32(b);
  out.rwnd = get32(b + 4);
  out.outStreams = get16(b + 8);
  out.inStreams = get16(b + 10);
  out.initialTsn = get32(b + 12);
  return true;
}

// Making and checking a cookie both go through here, so the range under the MAC cannot differ
// between them.
void sealCookie(const plat::MBuf& secret, const uint8_t* cookie, uint8_t (&mac)[32]) {
  crypto::hmacSha(256, crypto::Bytes(secret.data(), static_cast<size_t>(secret.size())),
                  crypto::Bytes(cookie, kCookieSealed), mac, sizeof(mac));
}

}  // namespace

SctpPacketWriter::SctpPacketWriter(uint8_t* buffer, int32_t capacity) : start_(buffer) {
  ptr_ = buffer;
  // A negative capacity counts as 0, so that end_ does not fall before the buffer; the first write
  // then throws.
  end_ = buffer + (capacity < 0 ? 0 : capacity > sctp::kMaxPacket ? sctp::kMaxPacket : capacity);
}

SctpPacketWriter::~SctpPacketWriter() = default;

int32_t SctpPacketWriter::overrun(int32_t, int32_t) { throw rdr::OutStreamFull(); }

// Takes 64 bits so that a sum such as 16 + 4 * n is compared before it could wrap.
void SctpPacketWriter::need(int64_t n) {
  if (n > room()) throw rdr::OutStreamFull();
}

void SctpPacketWriter::writeZeros(int32_t n) {
  need(n);
  std::memset(ptr_, 0, static_cast<size_t>(n));
  ptr_ += n;
}

void SctpPacketWriter::padTo4() {
  // Counts from the start of the packet, which works because the common header is 12 bytes and
  // each chunk starts on a multiple of 4. At length 29 the remainder is 1, so 3 zero bytes follow.
  const int32_t over = length() & 3;
  if (over) writeZeros(4 - over);
}

void SctpPacketWriter::writeChunkHeader(uint8_t type, uint8_t flags, uint32_t length) {
  // The whole padded chunk must fit before any byte of it is written.
  need(pad4(length));
  writeU8(type);
  writeU8(flags);
  // The field holds the length without padding: a 21-byte chunk says 21 though it takes up 24
  // bytes. The reader rounds up by itself to find the next chunk.
  writeU16(static_cast<uint16_t>(length));
}

void SctpPacketWriter::writeEmptyChunk(uint8_t type) { writeChunkHeader(type, 0, 4); }

void SctpPacketWriter::writeCommonHeader(uint16_t srcPort, uint16_t dstPort, uint32_t tag) {
  need(sctp::kHeaderLen);
  writeU16(srcPort);
  writeU16(dstPort);
  writeU32(tag);
  writeU32(0);
}

void SctpPacketWriter::writeDataChunk(bool immediate, uint32_t tsn, uint16_t streamId, uint16_t ssn,
                                      const uint8_t* payload, uint32_t payloadLen) {
  need(pad4(16 + int64_t(payloadLen)));
  // The beginning and ending bits are both set because a message here is one whole chunk; this
  // side does not fragment.
  const uint8_t flags =
      static_cast<uint8_t>((immediate ? sctp::kFlagI : 0) | sctp::kFlagB | sctp::kFlagE);
  writeChunkHeader(sctp::kData, flags, 16 + payloadLen);
  writeU32(tsn);
  writeU16(streamId);
  writeU16(ssn);
  writeU32(0);
  writeBytes(payload, static_cast<int32_t>(payloadLen));
  padTo4();
}

void SctpPacketWriter::writeInitChunk(uint32_t initiateTag, uint32_t rwnd, uint16_t outStreams,
                                      uint16_t inStreams, uint32_t initialTsn, int32_t padTo) {
  const int32_t p = length();
  uint32_t len = 20;
  // Takes padding only when more than the bare 20 bytes are wanted, which makes len at least 24
  // and leaves room for the parameter's own header. With p = 12 and padTo = 1200, len is 1188: the
  // parameter says 1168 and carries 1164 zeros.
  if (int64_t(p) + 20 < padTo) len = static_cast<uint32_t>((padTo - p + 3) & ~3);
  writeChunkHeader(sctp::kInit, 0, len);
  writeU32(initiateTag);
  writeU32(rwnd);
  writeU16(outStreams);
  writeU16(inStreams);
  writeU32(initialTsn);
  if (len > 20) {
    writeU16(sctp::kParamPadding);
    writeU16(static_cast<uint16_t>(len - 20));
    writeZeros(static_cast<int32_t>(len - 24));
  }
}

void SctpPacketWriter::writeInitAckChunk(uint32_t initiateTag, uint32_t rwnd, uint16_t outStreams,
                                         uint16_t inStreams, uint32_t initialTsn,
                                         const uint8_t* cookie, uint32_t cookieLen) {
  // 24 is the chunk header, the fixed body and the parameter header. The test comes before the
  // addition, so the sum fits the 16-bit length field.
  if (cookieLen > 0xffff - 24) throw rdr::OutStreamFull();
  writeChunkHeader(sctp::kInitAck, 0, 24 + cookieLen);
  writeU32(initiateTag);
  writeU32(rwnd);
  writeU16(outStreams);
  writeU16(inStreams);
  writeU32(initialTsn);
  writeU16(sctp::kParamStateCookie);
  writeU16(static_cast<uint16_t>(4 + cookieLen));
  writeBytes(cookie, static_cast<int32_t>(cookieLen));
  padTo4();
}

void SctpPacketWriter::writeSackChunk(uint32_t cumTsnAck, uint32_t rwnd, const TsnRangeSet& gaps,
                                      uint32_t nRanges) {
  // Asking for more ranges than there are writes those that exist; the count in the chunk follows
  // the lowered number.
  if (nRanges > gaps.size()) nRanges = gaps.size();
  need(16 + 4 * int64_t(nRanges));
  writeChunkHeader(sctp::kSack, 0, 16 + 4 * nRanges);
  writeU32(cumTsnAck);
  writeU32(rwnd);
  writeU16(static_cast<uint16_t>(nRanges));
  writeU16(0);
  for (uint32_t i = 0; i < nRanges; ++i) {
    // Ranges are half open in memory, but the end on the wire is inclusive. With cumTsnAck 100 the
    // range [103, 106) goes out as 3 and 5. The unsigned subtraction holds across the wrap of the
    // TSN.
    writeU16(static_cast<uint16_t>(gaps[i].start - cumTsnAck));
    writeU16(static_cast<uint16_t>(gaps[i].end - 1 - cumTsnAck));
  }
}

void SctpPacketWriter::writeHeartbeatChunk(const uint8_t* info, uint16_t infoLen) {
  if (infoLen > 0xffff - 8) throw rdr::OutStreamFull();
  writeChunkHeader(sctp::kHeartbeat, 0, 8 + uint32_t(infoLen));
  writeU16(sctp::kParamHeartbeatInfo);
  writeU16(static_cast<uint16_t>(4 + infoLen));
  writeBytes(info, infoLen);
  padTo4();
}

void SctpPacketWriter::writeHeartbeatAckChunk(const uint8_t* info, uint16_t infoLen) {
  if (infoLen > 0xffff - 8) throw rdr::OutStreamFull();
  writeChunkHeader(sctp::kHeartbeatAck, 0, 8 + uint32_t(infoLen));
  writeU16(sctp::kParamHeartbeatInfo);
  writeU16(static_cast<uint16_t>(4 + infoLen));
  writeBytes(info, infoLen);
  padTo4();
}

void SctpPacketWriter::writeAbortChunk(const char* reason) {
  // A null reason counts as an empty one: the cause is then a bare header of length 4 and the
  // chunk is 8 bytes long.
  const size_t n = reason ? std::strlen(reason) : 0;
  if (n > 0xffff - 8) throw rdr::OutStreamFull();
  writeChunkHeader(sctp::kAbort, 0, 8 + static_cast<uint32_t>(n));
  writeU16(sctp::kCauseUserAbort);
  writeU16(static_cast<uint16_t>(4 + n));
  writeBytes(reason, static_cast<int32_t>(n));
  padTo4();
}

void SctpPacketWriter::writeShutdownChunk(uint32_t cumTsnAck) {
  writeChunkHeader(sctp::kShutdown, 0, 8);
  writeU32(cumTsnAck);
}

void SctpPacketWriter::writeCookieShuttingDownError() {
  writeChunkHeader(sctp::kError, 0, 8);
  writeU16(sctp::kCauseCookieWhileShuttingDown);
  writeU16(4);
}

void SctpPacketWriter::writeUnrecognizedChunkError(const SctpChunkView& chunk) {
  // The padded whole must fit, or the carried chunk is left out.
  const bool carry =
      pad4(8 + int64_t(chunk.length)) <= uint64_t(room()) && chunk.length <= 0xffff - 8;
  // Without the carried chunk the error is still sent, as an 8-byte chunk with an empty cause. If
  // even that does not fit, the header write throws.
  const uint32_t carried = carry ? chunk.length : 0;
  writeChunkHeader(sctp::kError, 0, 8 + carried);
  writeU16(sctp::kCauseUnrecognizedChunk);
  writeU16(static_cast<uint16_t>(4 + carried));
  writeBytes(chunk.data, static_cast<int32_t>(carried));
  padTo4();
}

void SctpPacketWriter::writeCookieEchoChunk(const uint8_t* cookie, uint32_t cookieLen) {
  if (cookieLen > 0xffff - 4) throw rdr::OutStreamFull();
  writeChunkHeader(sctp::kCookieEcho, 0, 4 + cookieLen);
  // The cookie follows the chunk header directly, with no parameter header around it, so the limit
  // above subtracts only 4.
  writeBytes(cookie, static_cast<int32_t>(cookieLen));
  padTo4();
}

void SctpPacketWriter::writePadChunk(int32_t padTo) {
  const int32_t p = length();
  if (p >= padTo) return;
  // Rounding up can take the packet up to 3 bytes past padTo: from 100 towards 102, len is 4 and
  // the packet ends at 104. The capacity must allow for that or the header write throws.
  const uint32_t len = static_cast<uint32_t>((padTo - p + 3) & ~3);
  writeChunkHeader(sctp::kPad, 0, len);
  writeZeros(static_cast<int32_t>(len - 4));
}

bool parseDataChunk(const SctpChunkView& chunk, SctpDataInfo& out) {
  // 16 bytes of header and at least one byte of payload: an empty DATA chunk is invalid.
  if (chunk.length < 17) return false;
  const uint8_t* p = chunk.data;
  out.flags = p[1];
  out.tsn = get32(p + 4);
  out.streamId = get16(p + 8);
  // An unordered chunk has no meaningful stream sequence number, so whatever the peer put there is
  // replaced by 0.
  out.ssn = (out.flags & sctp::kFlagU) ? 0 : get16(p + 10);
  out.ppid = get32(p + 12);
  out.payload = p + 16;
  out.payloadLen = chunk.length - 16;
  return true;
}

bool parseInitChunk(const SctpChunkView& chunk, SctpInitInfo& out) {
  if (!parseInitBody(chunk, out) || !walkInitParams(chunk, nullptr)) return false;
  // An INIT must offer exactly one outbound stream, while an INIT ACK may offer any number but 0.
  // Tag 0 is refused because myTag 0 means "any" in checkStateCookie.
  return out.initiateTag != 0 && out.rwnd >= 100 && out.outStreams == 1 && out.inStreams != 0;
}

bool parseInitAckChunk(const SctpChunkView& chunk, SctpInitInfo& out, plat::MBuf& cookie) {
  if (!parseInitBody(chunk, out) || !walkInitParams(chunk, &cookie)) return false;
  return out.initiateTag != 0 && out.rwnd >= 100 && out.outStreams != 0 && out.inStreams != 0;
}

bool parseSackChunk(const SctpChunkView& chunk, uint32_t& cumTsnAck, uint32_t& rwnd,
                    TsnRangeSet& gaps) {
  gaps.clear();
  if (chunk.length < 16) return false;
  const uint8_t* p = chunk.data;
  const uint32_t nGaps = get16(p + 12);
  // nGaps comes from 16 bits, so the product cannot overflow. Bytes after the gap blocks, such as
  // duplicate TSNs, are not read.
  if (chunk.length < 16 + 4 * nGaps) return false;
  const uint32_t c = get32(p + 4);
  uint32_t prevEnd = 0;
  for (uint32_t i = 0; i < nGaps; ++i) {
    const uint32_t start = get16(p + 16 + 4 * i);
    const uint32_t end = get16(p + 18 + 4 * i);
    // Offset 0 would be the cumulative ack itself. Blocks must ascend without overlap, which keeps
    // gaps sorted for the callers that walk it.
    if (start == 0 || end < start || (i > 0 && start <= prevEnd)) return false;
    // The reverse of writeSackChunk: with c = 100, the offsets 3 and 5 become [103, 106).
    gaps.append(c + start, c + end + 1);
    prevEnd = end;
  }
  cumTsnAck = c;
  const uint32_t w = get32(p + 8);
  // The cap lets the value be held in a signed 32-bit window.
  rwnd = w > 0x7fffffffu ? 0x7fffffffu : w;
  return true;
}

bool parseHeartbeatChunk(const SctpChunkView& chunk, const uint8_t*& info, uint16_t& infoLen) {
  if (chunk.length < 8) return false;
  const uint32_t type = get16(chunk.data + 4);
  const uint32_t len = get16(chunk.data + 6);
  // The parameter starts behind the 4-byte chunk header, hence len + 4. A length of exactly 4 is
  // valid and gives an infoLen of 0.
  if (type != sctp::kParamHeartbeatInfo || len < 4 || len + 4 > chunk.length) return false;
  info = chunk.data + 8;
  infoLen = static_cast<uint16_t>(len - 4);
  return true;
}

bool parseShutdownChunk(const SctpChunkView& chunk, uint32_t& cumTsnAck) {
  if (chunk.length < 8) return false;
  cumTsnAck = get32(chunk.data + 4);
  return true;
}

plat::String describeErrorCauses(const SctpChunkView& chunk) {
  std::string text;
  if (chunk.length < 8) return plat::String("");
  uint32_t o = 4;
  while (chunk.length - o >= 4) {
    const uint16_t code = get16(chunk.data + o);
    const uint32_t len = get16(chunk.data + o + 2);
    if (len < 4 || len > chunk.length - o) break;
    if (const char* name = causeName(code)) {
      if (!text.empty()) text += ",";
      text += name;
      if (code == sctp::kCauseUserAbort) {
        // The text in the chunk has no terminator, so it is copied first. It comes from the peer,
        // so it is escaped before it goes into a log line.
        const std::string body(reinterpret_cast<const char*>(chunk.data + o + 4), len - 4);
        text += " - ";
        text += plat::logEscape(body.c_str(), '\\').c_str();
      }
    } else {
      if (!text.empty()) text += ", ";
      text += "<unknown cause " + std::to_string(code) + ">";
    }
    // The last cause may lack its padding. Leaving here keeps o inside the chunk, so the unsigned
    // subtraction in the loop condition cannot wrap.
    if (pad4(len) >= chunk.length - o) break;
    o += pad4(len);
  }
  return plat::String(text.c_str());
}

void makeStateCookie(uint8_t (&out)[sctp::kStateCookieLen], const plat::MBuf& secret,
                     uint32_t myTag, const SctpChunkView& peerInit, uint32_t myInitialTsn,
                     int64_t now) {
  std::memcpy(out, kCookieTag, sizeof(kCookieTag));
  put32(out + 12, myTag);
  // The caller decoded the INIT, so its 16 body bytes are there.
  std::memcpy(out + 16, peerInit.data + 4, 16);
  put32(out + 32, myInitialTsn);
  // The time is stored as two 32-bit halves, high half first; checkStateCookie joins them the same
  // way.
  put32(out + 36, static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32));
  put32(out + 40, static_cast<uint32_t>(now));
  uint8_t mac[32];
  sealCookie(secret, out, mac);
  std::memcpy(out + kCookieSealed, mac, sizeof(mac));
  plat::secureZero(mac, sizeof(mac));
}

bool checkStateCookie(const uint8_t* cookie, uint32_t cookieLen, const plat::MBuf& secret,
                      uint32_t myTag, int64_t now, SctpCookieInfo& out) {
  if (cookieLen != sctp::kStateCookieLen) return false;
  const uint32_t tag = get32(cookie + 12);
  if (myTag != 0 && tag != myTag) return false;
  const int64_t created =
      static_cast<int64_t>((uint64_t(get32(cookie + 36)) << 32) | get32(cookie + 40));
  // Saturating: a made-up creation time near the top must not wrap round.
  const int64_t expires =
      created > INT64_MAX - sctp::kCookieLifeTicks ? INT64_MAX : created + sctp::kCookieLifeTicks;
  // A cookie is still good at the very tick it expires. These cheap tests come before the MAC is
  // computed.
  if (expires < now) return false;
  // An empty secret refuses the cookie, since anybody could compute a MAC under an empty key.
  if (std::memcmp(cookie, kCookieTag, sizeof(kCookieTag)) != 0 || secret.empty()) return false;
  uint8_t mac[32];
  sealCookie(secret, cookie, mac);
  const bool ok = plat::secureEqual(mac, cookie + kCookieSealed, sizeof(mac));
  plat::secureZero(mac, sizeof(mac));
  if (!ok) return false;
  out.myTag = tag;
  // Offsets 16 to 31 are the peer's INIT body: tag at 16, window at 20, stream counts at 24, which
  // are passed over, and TSN at 28. Nothing reaches out before the MAC has matched.
  out.peerTag = get32(cookie + 16);
  out.peerRwnd = get32(cookie + 20);
  out.peerInitialTsn = get32(cookie + 28);
  out.myInitialTsn = get32(cookie + 32);
  out.created = created;
  return true;
}

}  // namespace io
