/*
 * Backs protocol tests with in-memory pipes and a builder for the bytes a server would send. Bytes
 * chains appends into one buffer, feed writes and flushes such a buffer towards the client, and
 * takeOutput drains the client's replies.
 */
#include "MemIo.h"

#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rdr/Exceptions.h"

namespace rfbtest {

MemIo::MemIo() {
  in_ = &toClient.in();
  out_ = &toServer.out();
}

MemIo::~MemIo() = default;

void MemIo::feed(const std::vector<uint8_t>& bytes) {
  toClient.out().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  toClient.out().flush();
}

void MemIo::feed(const std::string& bytes) {
  toClient.out().writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  toClient.out().flush();
}

std::vector<uint8_t> MemIo::takeOutput() {
  std::vector<uint8_t> out;
  rdr::InStream& in = toServer.in();
  // Buffered bytes are taken first; check runs only once none are left, and its failure ends the
  // loop.
  while (in.nUnread() > 0 || in.check(false, 1)) {
    int32_t n = in.nUnread();
    const uint8_t* p = in.consume(n);
    out.insert(out.end(), p, p + n);
    // check rewinds to the checkpoint when it finds nothing more.
    in.setCheckpoint();
  }
  return out;
}

// Keeps only the low 8 bits, so the wider writers can pass shifted values unmasked: u16(0x1234)
// appends 12 then 34.
Bytes& Bytes::u8(uint32_t v) {
  data_.push_back(static_cast<uint8_t>(v));
  return *this;
}

Bytes& Bytes::u16(uint32_t v) { return u8(v >> 8).u8(v); }

Bytes& Bytes::u32(uint32_t v) { return u16(v >> 16).u16(v); }

Bytes& Bytes::raw(const std::string& s) {
  data_.insert(data_.end(), s.begin(), s.end());
  return *this;
}

Bytes& Bytes::raw(const std::vector<uint8_t>& v) {
  data_.insert(data_.end(), v.begin(), v.end());
  return *this;
}

Bytes& Bytes::pixelFormat32() {
  // 32 bpp, depth 24, little-endian, true colour, maxima 255, shifts 16 8 0.
  return u8(32).u8(24).u8(0).u8(1).u16(255).u16(255).u16(255).u8(16).u8(8).u8(0).u8(0).u8(0).u8(0);
}

Bytes Bytes::framed() const {
  Bytes out;
  size_t pos = 0;
  // The body runs once even with no data, giving a lone 0x8000 header. 40000 bytes become frames
  // of 32766 and 7234, headed 0x7FFE and 0x9C42.
  do {
    size_t n = std::min<size_t>(data_.size() - pos, 32766);
    bool last = pos + n == data_.size();
    out.u16(static_cast<uint32_t>(n) | (last ? 0x8000u : 0u));
    out.data_.insert(out.data_.end(), data_.begin() + static_cast<long>(pos),
                     data_.begin() + static_cast<long>(pos + n));
    pos += n;
  } while (pos < data_.size());
  return out;
}

}  // namespace rfbtest
