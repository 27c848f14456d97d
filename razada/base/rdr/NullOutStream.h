#pragma once

#include "rdr/BufferedOutStream.h"

namespace rdr {

// Counts what is written and discards it.
class NullOutStream : public BufferedNBOutStream {
 public:
  NullOutStream() : BufferedNBOutStream(1024) {}

  void writeBytes(const void* data, int32_t length) override;

 protected:
  int32_t writeBuffer(const uint8_t* data, int32_t length, bool wait) override;
};

}  // namespace rdr
