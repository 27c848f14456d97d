#include "rtp/RtcpReader.h"

#include "plat/Exception.h"
#include "rtp/RtpPacket.h"

namespace rtp {

namespace {

constexpr uint32_t kRfb6 = 0x52464236;  // "RFB6"

// Reads big-endian fields of one packet; running past its end throws.
class PacketIn {
 public:
  PacketIn(const uint8_t* p, const uint8_t* end) : p_(p), start_(p), end_(end) {}
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  size_t pos() const { return static_cast<size_t>(p_ - start_); }
  void need(size_t n) const {
    if (left() < n) throw rdr::EndOfStream();
  }
  void skip(size_t n) {
    need(n);
    p_ += n;
  }
  uint8_t u8() {
    need(1);
    return *p_++;
  }
  uint16_t u16() {
    need(2);
    uint16_t v = static_cast<uint16_t>(p_[0] << 8 | p_[1]);
    p_ += 2;
    return v;
  }
  uint32_t u32() {
    need(4);
    uint32_t v = uint32_t(p_[0]) << 24 | uint32_t(p_[1]) << 16 | uint32_t(p_[2]) << 8 | p_[3];
    p_ += 4;
    return v;
  }
  uint64_t u64() {
    uint64_t hi = u32();
    return hi << 32 | u32();
  }
  std::string text(size_t n) {
    need(n);
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* start_;
  const uint8_t* end_;
};

ReportBlock readReportBlock(PacketIn& in) {
  ReportBlock b;
  b.ssrc = in.u32();
  b.fractionLost = in.u8();
  uint32_t lost = uint32_t(in.u8()) << 16;
  lost |= in.u16();
  b.cumulativeLost =
      (lost & 0x800000) ? static_cast<int32_t>(lost | 0xff000000u) : static_cast<int32_t>(lost);
  b.extendedHighestSeq = in.u32();
  b.jitter = in.u32();
  b.lsr = in.u32();
  b.dlsr = in.u32();
  return b;
}

bool readRtpfb(PacketIn& in, RtcpReader::Item& item, uint16_t words) {
  if (item.count == 9) {
    if (item.mediaSsrc != 0) return false;
    item.targetSsrc = in.u32();
    item.pauseResume = in.u8() >> 4;
    uint8_t paramWords = in.u8();
    item.pauseId = in.u16();
    if (item.pauseResume == RtcpReader::PAUSED) {
      if (paramWords == 0) return false;
      item.pausedSeq = in.u32();
      in.skip((paramWords - 1u) * 4u);
    } else {
      in.skip(paramWords * 4u);
    }
  } else if (item.count == 1 && words >= 2) {
    size_t entries = words - 2u;
    // Each entry covers at most 17 numbers; the datagram bounds the entries.
    in.need(entries * 4);
    item.nackSeqs.reserve(entries * 17);
    for (size_t e = 0; e < entries; e++) {
      uint16_t pid = in.u16();
      uint16_t blp = in.u16();
      item.nackSeqs.push_back(pid);
      for (int b = 0; b < 16; b++)
        if (blp & (1u << b)) item.nackSeqs.push_back(static_cast<uint16_t>(pid + b + 1));
    }
    sortSeqs(item.nackSeqs.data(), item.nackSeqs.size());
  }
  return true;
}

bool readXr(PacketIn& in, RtcpReader::Item& item) {
  item.ssrc = in.u32();
  while (in.left() > 0) {
    XrBlock x;
    x.blockType = in.u8();
    in.skip(1);
    uint16_t len = in.u16();
    if (x.blockType == 5) {
      if (len % 3 != 0) return false;
      x.dlrrCount = len / 3u;
      if (x.dlrrCount >= 1) {
        x.ssrc = in.u32();
        x.lrr = in.u32();
        x.dlrr = in.u32();
        in.skip(len * 4u - 12u);
      }
    } else if (x.blockType == 4) {
      if (len != 2) return false;
      x.ntpTimestamp = in.u64();
    } else {
      in.skip(len * 4u);
    }
    item.xrBlocks.push_back(x);
  }
  return true;
}

void readSdes(PacketIn& in, RtcpReader::Item& item, int chunks) {
  for (int c = 0; c < chunks; c++) {
    SdesChunk chunk;
    chunk.ssrc = in.u32();
    size_t itemsStart = in.pos();
    for (;;) {
      uint8_t type = in.u8();
      if (type == 0) break;
      uint8_t len = in.u8();
      chunk.items.push_back(SdesItem{type, in.text(len)});
    }
    size_t used = in.pos() - itemsStart;
    in.skip((4 - used % 4) % 4);
    item.sdesChunks.push_back(std::move(chunk));
  }
}

bool readItem(PacketIn& in, RtcpReader::Item& item) {
  uint8_t b0 = in.u8();
  if ((b0 >> 6) != 2) return false;
  uint8_t count = b0 & 0x1f;
  item.type = in.u8();
  uint16_t words = in.u16();
  switch (item.type) {
    case 200:
      item.ssrc = in.u32();
      item.ntpTimestamp = in.u64();
      item.rtpTimestamp = in.u32();
      item.packetCount = in.u32();
      item.octetCount = in.u32();
      [[fallthrough]];
    case 201:
      if (item.type == 201) item.ssrc = in.u32();
      in.need(count * 24u);
      for (int i = 0; i < count; i++) item.reportBlocks.push_back(readReportBlock(in));
      return true;
    case 202:
      readSdes(in, item, count);
      return true;
    case 203:
      in.need(count * 4u);
      for (int i = 0; i < count; i++) item.byeSsrcs.push_back(in.u32());
      if (in.left() > 0) {
        uint8_t len = in.u8();
        item.byeReason = in.text(len);
      }
      return true;
    case 204:
      item.count = count;
      item.ssrc = in.u32();
      item.appName = in.u32();
      // Another application's packet is skipped, as RFC 3550 asks; the
      // rest of the compound still counts.
      if (item.appName != kRfb6 || count != 0) return true;
      item.pauseId = in.u16();
      return true;
    case 205:
      item.count = count;
      item.ssrc = in.u32();
      item.mediaSsrc = in.u32();
      return readRtpfb(in, item, words);
    case 206:
      item.count = count;
      item.ssrc = in.u32();
      item.mediaSsrc = in.u32();
      if (count == 4 && words >= 3)
        for (unsigned k = 2; k < words; k += 2) {
          item.firSsrcs.push_back(in.u32());
          in.skip(4);
        }
      return true;
    case 207:
      return readXr(in, item);
    default:
      return true;
  }
}

}  // namespace

RtcpReader::RtcpReader(size_t length, const uint8_t* bytes) {
  size_t pos = 0;
  try {
    while (pos < length) {
      if (pos + 4 > length) return;
      size_t words = static_cast<size_t>(bytes[pos + 2] << 8 | bytes[pos + 3]);
      size_t next = pos + 4 + 4 * words;
      if (next > length) return;
      size_t contentEnd = next;
      if (bytes[pos] & 0x20) {
        if (words == 0) return;
        size_t p = bytes[next - 1];
        if (p > 4 * words) return;
        contentEnd = next - p;
      }
      items.emplace_back();
      PacketIn in(bytes + pos, bytes + contentEnd);
      if (!readItem(in, items.back())) return;
      pos = next;
    }
    valid = true;
  } catch (rdr::EndOfStream&) {
  }
}

}  // namespace rtp
