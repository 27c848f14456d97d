/*
 * Builds payloads by appending to bytes: a constructor writes the packet header, with or without a
 * configuration, and chunk adds framed data behind it. The varint helpers encode chunk lengths and
 * the fields of rectData.
 */
#include "RtpRfbPayload.h"

#include "rdr/MemOutStream.h"

namespace rfb::test {

std::string uvarint(uint64_t v) {
  std::string s;
  // Runs at least once, so 0 gives one zero byte; 300 gives AC 02.
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    s += static_cast<char>(b | (v ? 0x80 : 0));
  } while (v);
  return s;
}

std::string svarint(int64_t v) {
  std::string s;
  for (;;) {
    uint8_t b = static_cast<uint8_t>(v & 0x7f);
    v >>= 7;  // arithmetic: the sign stays
    // Stops when the rest is pure sign and bit 6 of this byte agrees with it. So -1 is the single
    // byte 7F, while 64 needs C0 00, as 40 alone would read as -64.
    bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    s += static_cast<char>(b | (done ? 0 : 0x80));
    if (done) return s;
  }
}

RtpRfbPayload::RtpRfbPayload(uint16_t configId) {
  bytes += static_cast<char>((configId >> 8) & 0x7f);
  bytes += static_cast<char>(configId);
}

RtpRfbPayload::RtpRfbPayload(uint16_t configId, plat::Point size, const PixelFormat& pf) {
  // The top bit announces a configuration, leaving 15 bits for the id: 0x1234 is written as 92 34
  // here and as 12 34 without one.
  bytes += static_cast<char>(0x80 | ((configId >> 8) & 0x7f));
  bytes += static_cast<char>(configId);
  for (uint32_t v : {uint32_t(size.x), uint32_t(size.y)})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(v >> shift);
  rdr::MemOutStream os;
  pf.write(os);
  bytes.append(reinterpret_cast<const char*>(os.data()), os.length());
}

RtpRfbPayload& RtpRfbPayload::chunk(const std::string& data, bool first, bool last) {
  // Ten bytes that are both first and last give 10 * 4 + 3 = 43, one byte of header.
  bytes += uvarint((uint64_t(data.size()) << 2) | (first ? 2 : 0) | (last ? 1 : 0));
  bytes += data;
  return *this;
}

std::string rectData(int32_t encoding, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                     const std::string& body) {
  return svarint(encoding) + svarint(dx) + svarint(dy) + svarint(dw) + svarint(dh) + body;
}

}  // namespace rfb::test
