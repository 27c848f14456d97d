#include "rdr/HexInStream.h"

#include "plat/HexToBin.h"

namespace rdr {

HexInStream::HexInStream(InStream& underlying, int32_t bufSize)
    : BufferedInStream(bufSize), underlying_(underlying) {
  underlying_.setCheckpoint();
}

HexInStream::~HexInStream() = default;

int32_t HexInStream::fillBuffer(uint8_t* dest, int32_t maxLength) {
  if (maxLength < 1) return 0;
  int32_t pairs = maxLength;
  uint8_t spare[2];
  const uint8_t* digits = underlying_.getItems(spare, 2, &pairs);
  for (int32_t i = 0; i < pairs; i++) {
    uint32_t v = 0;
    if (!plat::addHexDigit(static_cast<char>(digits[2 * i]), v) ||
        !plat::addHexDigit(static_cast<char>(digits[2 * i + 1]), v))
      throw plat::Exception("Invalid hex digit");
    dest[i] = static_cast<uint8_t>(v);
  }
  underlying_.setCheckpoint();
  return pairs;
}

}  // namespace rdr
