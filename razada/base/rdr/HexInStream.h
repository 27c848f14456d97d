#pragma once

#include "rdr/BufferedInStream.h"

namespace rdr {

// Bytes from a stream of hexadecimal digit pairs (either case).
class HexInStream : public BufferedInStream {
 public:
  explicit HexInStream(InStream& underlying, int32_t bufSize = -1);
  ~HexInStream() override;

 protected:
  // Throws "Invalid hex digit" for anything but a digit.
  int32_t fillBuffer(uint8_t* dest, int32_t maxLength) override;

 private:
  InStream& underlying_;
};

}  // namespace rdr
