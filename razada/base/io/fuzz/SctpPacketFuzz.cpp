// SCTP packets from the network: the chunk walk and every decoder read only
// inside the datagram, and what a decoder accepts is consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "io/SctpPacket.h"
#include "io/SctpUtil.h"
#include "plat/MBuf.h"

namespace {

// Copies the input so that every read past it is an overflow the sanitizer sees.
struct Packet {
  Packet(const uint8_t* data, size_t size) : bytes(new uint8_t[size ? size : 1]), length(size) {
    if (size) std::memcpy(bytes, data, size);
  }
  ~Packet() { delete[] bytes; }
  uint8_t* bytes;
  size_t length;
};

void decodeChunk(const io::SctpChunkView& c, const plat::MBuf& key) {
  io::SctpDataInfo d;
  if (io::parseDataChunk(c, d)) {
    if (d.payloadLen + 16 != c.length) std::abort();
  }
  io::SctpInitInfo init;
  if (io::parseInitChunk(c, init) && (init.outStreams != 1 || init.initiateTag == 0)) std::abort();
  plat::MBuf cookie;
  if (io::parseInitAckChunk(c, init, cookie) && uint32_t(cookie.size()) + 24 > c.length)
    std::abort();
  uint32_t cum = 0, rwnd = 0;
  io::TsnRangeSet gaps;
  if (io::parseSackChunk(c, cum, rwnd, gaps)) {
    if (rwnd > 0x7fffffffu) std::abort();
    // Gap ranges come out ordered and after the cumulative ack.
    for (uint32_t i = 0; i < gaps.size(); ++i)
      if (!io::tsnLess(cum, gaps[i].start) || !io::tsnLess(gaps[i].start, gaps[i].end))
        std::abort();
  }
  const uint8_t* info = nullptr;
  uint16_t infoLen = 0;
  if (io::parseHeartbeatChunk(c, info, infoLen) && info + infoLen > c.data + c.length) std::abort();
  io::parseShutdownChunk(c, cum);
  io::describeErrorCauses(c);
  if (c.length >= 4) {
    io::SctpCookieInfo out;
    if (io::checkStateCookie(c.data + 4, c.length - 4, key, 0, 0, out)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  Packet p(data, size);
  plat::MBuf key;
  key.assign(0, nullptr, 64);
  std::memset(key.data(), 0x5a, 64);
  int chunks = 0;
  io::walkSctpChunks(static_cast<int32_t>(p.length), p.bytes, [&](const io::SctpChunkView& c) {
    if (c.length < 4 || c.data + c.length > p.bytes + p.length) std::abort();
    decodeChunk(c, key);
    // Every chunk the walk hands over also goes into an ERROR, as an
    // unrecognized chunk would.
    uint8_t out[1500];
    io::SctpPacketWriter w(out, 1500);
    w.writeCommonHeader(1, 2, 3);
    w.writeUnrecognizedChunkError(c);
    return ++chunks < 1000;
  });
  return 0;
}
