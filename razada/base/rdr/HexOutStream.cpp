#include "rdr/HexOutStream.h"

namespace rdr {

HexOutStream::HexOutStream(OutStream& underlying, int32_t bufSize)
    : BufferedOutStream(bufSize, -1), underlying_(underlying) {}

HexOutStream::~HexOutStream() = default;

void HexOutStream::flush() {
  flushBuffer(blockingFlush());
  underlying_.flush();
}

int32_t HexOutStream::writeBuffer(const uint8_t* data, int32_t length, bool) {
  if (length < 1) return 0;
  int64_t room = underlying_.getEnd() - underlying_.getPtr();
  if (room < 2) room = underlying_.makeRoom(2);
  int32_t n = room / 2 < length ? static_cast<int32_t>(room / 2) : length;
  static const char kDigits[] = "0123456789abcdef";
  uint8_t* out = underlying_.getPtr();
  for (int32_t i = 0; i < n; i++) {
    *out++ = static_cast<uint8_t>(kDigits[data[i] >> 4]);
    *out++ = static_cast<uint8_t>(kDigits[data[i] & 15]);
  }
  underlying_.setPtr(out);
  return n;
}

}  // namespace rdr
