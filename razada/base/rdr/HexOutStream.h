#pragma once

#include "rdr/BufferedOutStream.h"

namespace rdr {

// Writes each byte as two lower-case hexadecimal digits to another stream.
class HexOutStream : public BufferedOutStream {
 public:
  explicit HexOutStream(OutStream& underlying, int32_t bufSize = -1);
  ~HexOutStream() override;

  void flush() override;
  OutStream* bottomStream() override { return underlying_.bottomStream(); }
  bool closeOutput() override { return underlying_.closeOutput(); }
  int32_t space() override { return underlying_.space() / 2; }

 protected:
  int32_t writeBuffer(const uint8_t* data, int32_t length, bool wait) override;

 private:
  OutStream& underlying_;
};

}  // namespace rdr
