/*
 * Puts the whole memory block in the read window, so overrun has nothing to fetch.
 */
#include "rdr/MemInStream.h"

namespace rdr {

MemInStream::MemInStream(const void* data, int32_t length)
    : start_(static_cast<const uint8_t*>(data)) {
  ptr_ = checkpointPtr_ = start_;
  end_ = start_ + (length > 0 ? length : 0);
}

MemInStream::MemInStream(const void* start, const void* end)
    : start_(static_cast<const uint8_t*>(start)) {
  ptr_ = checkpointPtr_ = start_;
  end_ = static_cast<const uint8_t*>(end);
}

MemInStream::~MemInStream() = default;

bool MemInStream::overrun(int32_t) {
  // Any unread byte counts as success, even when fewer than asked for remain.
  if (ptr_ < end_) return true;
  throw EndOfStream("End of in-memory input stream");
}

}  // namespace rdr
