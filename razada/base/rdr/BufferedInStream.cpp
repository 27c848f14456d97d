#include "rdr/BufferedInStream.h"

#include <cstring>
#include <utility>

#include "plat/HexDump.h"
#include "rdr/OutStream.h"

namespace rdr {

BufferedInStream::BufferedInStream(int32_t bufferSize) {
  buffer_.assign(0, nullptr, bufferSize < 0 ? kDefaultSize : bufferSize);
  ptr_ = end_ = checkpointPtr_ = buffer_.data();
}

BufferedInStream::BufferedInStream(BufferedInStream&& other) noexcept
    : offset_(other.offset_), buffer_(std::move(other.buffer_)), dumpData_(other.dumpData_) {
  ptr_ = other.ptr_;
  end_ = other.end_;
  checkpointPtr_ = other.checkpointPtr_;
  checkpointPos_ = other.checkpointPos_;
  rewindable_ = other.rewindable_;
  other.ptr_ = other.end_ = other.checkpointPtr_ = nullptr;
  other.offset_ = 0;
  other.checkpointPos_ = 0;
}

BufferedInStream::~BufferedInStream() = default;

int32_t BufferedInStream::pos() const {
  return static_cast<int32_t>(uint32_t(offset_) + uint32_t(ptr_ - buffer_.data()));
}

bool BufferedInStream::overrun(int32_t need) {
  uint8_t* start = buffer_.data();
  if (!start) return false;
  if (checkpointPtr_ != start) {
    const int32_t dropped = static_cast<int32_t>(checkpointPtr_ - start);
    const size_t kept = static_cast<size_t>(end_ - checkpointPtr_);
    if (kept) std::memmove(start, checkpointPtr_, kept);
    offset_ = static_cast<int32_t>(uint32_t(offset_) + uint32_t(dropped));
    ptr_ -= dropped;
    end_ -= dropped;
    checkpointPtr_ = start;
  }
  const uint8_t* bufEnd = start + buffer_.size();
  int32_t wanted = static_cast<int32_t>(bufEnd - ptr_);
  if (need < wanted) wanted = need;
  if (end_ - ptr_ >= wanted) return true;
  for (;;) {
    uint8_t* dest = start + (end_ - start);
    const int32_t n = fillBuffer(dest, static_cast<int32_t>(bufEnd - end_));
    if (n == 0) return false;
    if (dumpData_) plat::hexDump(dest, n, " <-- ");
    end_ += n;
    if (end_ - ptr_ >= wanted) return true;
  }
}

void BufferedInStream::saveUnread(OutStream& os) const {
  const int32_t n = nUnread();
  os.writeU32(static_cast<uint32_t>(n));
  os.writeBytes(ptr_, n);
}

void BufferedInStream::loadUnread(InStream& is) {
  const int32_t n = is.readS32();
  if (n < 1) return;
  uint8_t* start = buffer_.data();
  const int32_t room = static_cast<int32_t>(start + buffer_.size() - end_);
  if (n > room) throw plat::Exception("Too much data for InStream buffer");
  is.copyBytes(start + (end_ - start), n);
  end_ += n;
}

BufferedNonBlockableInStream::BufferedNonBlockableInStream(
    BufferedNonBlockableInStream&& other) noexcept
    : BufferedInStream(std::move(other)), nonBlocking_(other.nonBlocking_) {}

BufferedNonBlockableInStream::~BufferedNonBlockableInStream() = default;

void BufferedNonBlockableInStream::setNonBlocking(bool nonBlocking) {
  nonBlocking_ = nonBlocking;
  setCheckpoint();
  if (nonBlocking) setRewindable(true);
}

}  // namespace rdr
