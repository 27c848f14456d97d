/*
 * Splits bulk writes into chunks that fit the window and calls overrun for single bytes whenever
 * it is full, so the data may spread over several windows. The string writers put the length first
 * and then take the same path. The other methods are mostly defaults for streams with nothing to
 * flush or close.
 */
#include "rdr/OutStream.h"

#include <climits>

namespace rdr {

OutStream::~OutStream() = default;

void OutStream::writeBytes(const void* data, int32_t length) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (length > 0) {
    if (ptr_ == end_) overrun(1, length);
    int32_t chunk = static_cast<int32_t>(end_ - ptr_);
    if (chunk > length) chunk = length;
    std::memcpy(ptr_, in, static_cast<size_t>(chunk));
    ptr_ += chunk;
    in += chunk;
    length -= chunk;
  }
}

void OutStream::flush() {}

OutStream* OutStream::bottomStream() { return this; }

int32_t OutStream::unflushedBytes() {
  OutStream* bottom = bottomStream();
  // A stream that is its own bottom answers 0, as asking itself would never end.
  return bottom == this ? 0 : bottom->unflushedBytes();
}

bool OutStream::closeOutput() { return false; }

void OutStream::setThrowErrors(bool) {}

void OutStream::writeString(const char* text, int32_t length) {
  size_t n = 0;
  // A null text is written as length 0.
  if (text) n = length >= 0 ? strnlen(text, size_t(length)) : std::strlen(text);
  if (n > size_t(INT32_MAX)) n = INT32_MAX;
  writeU32(static_cast<uint32_t>(n));
  writeBytes(text, static_cast<int32_t>(n));
}

void OutStream::writeString8(const char* text) {
  size_t n = text ? strnlen(text, 255) : 0;
  writeU8(static_cast<uint8_t>(n));
  writeBytes(text, static_cast<int32_t>(n));
}

void OutStream::reserveBytes(int32_t n) {
  while (n > 0) {
    if (ptr_ == end_) overrun(1, n);
    int32_t chunk = static_cast<int32_t>(end_ - ptr_);
    if (chunk > n) chunk = n;
    // The skipped bytes keep whatever the window held.
    ptr_ += chunk;
    n -= chunk;
  }
}

}  // namespace rdr
