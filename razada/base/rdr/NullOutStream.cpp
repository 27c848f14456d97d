/*
 * Moves only an offset for bulk writes, and reports each buffered block as wholly taken.
 */
#include "rdr/NullOutStream.h"

namespace rdr {

void NullOutStream::writeBytes(const void*, int32_t length) {
  if (length > 0) offset_ = wrapAdd(offset_, length);
}

int32_t NullOutStream::writeBuffer(const uint8_t*, int32_t length, bool) { return length; }

}  // namespace rdr
