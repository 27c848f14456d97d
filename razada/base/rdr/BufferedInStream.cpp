/*
 * Serves reads from an owned buffer and refills it from the concrete source when the unread part
 * runs short. Held data lies between ptr_ and end_, and checkpointPtr_ marks the oldest byte a
 * rewind may still need. overrun first slides out what lies before the checkpoint, then calls grow
 * if the space from ptr_ on is too short, then loops on fillBuffer. offset_ counts the bytes slid
 * out, so pos() is unchanged by a slide.
 */
#include "rdr/BufferedInStream.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "plat/HexDump.h"

namespace rdr {

BufferedInStream::BufferedInStream(int32_t bufferSize) {
  buffer_.assign(0, nullptr, bufferSize < 0 ? kDefaultSize : bufferSize);
  ptr_ = end_ = checkpointPtr_ = start();
}

BufferedInStream::BufferedInStream(BufferedInStream&& other) noexcept
    : offset_(other.offset_),
      buffer_(std::move(other.buffer_)),
      maxSize_(other.maxSize_),
      dumpData_(other.dumpData_) {
  ptr_ = std::exchange(other.ptr_, nullptr);
  end_ = std::exchange(other.end_, nullptr);
  checkpointPtr_ = std::exchange(other.checkpointPtr_, nullptr);
  checkpointPos_ = std::exchange(other.checkpointPos_, 0);
  rewindable_ = other.rewindable_;
  other.offset_ = 0;
}

BufferedInStream::~BufferedInStream() = default;

void BufferedInStream::setSecure(bool secure) {
  buffer_.setSecure(secure);
  if (!secure) return;
  // The bytes held so far move into the secure heap; the window follows them.
  const uint8_t* old = start();
  // Positions become offsets before the move, since old addresses mean nothing afterwards; -1
  // stands for a null pointer, which stays null.
  const auto at = [&](const uint8_t* p) { return p ? p - old : -1; };
  const ptrdiff_t ptr = at(ptr_), end = at(end_), checkpoint = at(checkpointPtr_);
  buffer_.moveToSecureHeap();
  if (start() == old) return;
  if (ptr >= 0) ptr_ = start() + ptr;
  if (end >= 0) end_ = start() + end;
  if (checkpoint >= 0) checkpointPtr_ = start() + checkpoint;
}

bool BufferedInStream::overrun(int32_t need) {
  uint8_t* base = start();
  if (checkpointPtr_ != base) {
    // Everything before the checkpoint may go.
    int32_t dropped = static_cast<int32_t>(checkpointPtr_ - base);
    int32_t kept = static_cast<int32_t>(end_ - checkpointPtr_);
    if (kept > 0) std::memmove(base, checkpointPtr_, static_cast<size_t>(kept));
    // With the checkpoint at offset 100, ptr_ at 120 and end_ at 150, 50 bytes move down, offset_
    // gains 100, ptr_ lands on 20 and end_ on 50.
    offset_ = wrapAdd(offset_, dropped);
    ptr_ -= dropped;
    end_ -= dropped;
    checkpointPtr_ = base;
  }
  if (bufferEnd() - ptr_ < need) grow(need);
  int32_t room = static_cast<int32_t>(bufferEnd() - ptr_);
  // If grow declined, the goal shrinks to what fits. Short of that goal the buffer still has free
  // space, so fillBuffer is never asked for zero bytes.
  int32_t wanted = need < room ? need : room;
  if (end_ - ptr_ >= wanted) return true;
  while (true) {
    uint8_t* dest = const_cast<uint8_t*>(end_);
    int32_t n = fillBuffer(dest, static_cast<int32_t>(bufferEnd() - dest));
    if (n <= 0) return false;
    if (dumpData_) plat::hexDump(dest, n, " <-- ");
    end_ += n;
    if (end_ - ptr_ >= wanted) return true;
  }
}

void BufferedInStream::grow(int32_t need) {
  // The checkpoint is at the buffer's start here; 64 bits, as need may be
  // close to the largest 32-bit value.
  const int64_t used = ptr_ - start();
  const int64_t wanted = used + need;
  if (wanted > maxSize_) return;
  int64_t size = int64_t{buffer_.size()} * 2;
  // With size 1000, 100 used and need 5000, doubling gives only 2000, so the size becomes 5100.
  if (size < wanted) size = wanted;
  if (size > maxSize_) size = maxSize_;
  const int32_t kept = static_cast<int32_t>(end_ - start());
  buffer_.resize(static_cast<int32_t>(size));
  checkpointPtr_ = start();
  ptr_ = start() + used;
  end_ = start() + kept;
}

void BufferedInStream::saveUnread(OutStream& out) {
  int32_t n = nUnread();
  out.writeU32(static_cast<uint32_t>(n));
  out.writeBytes(ptr_, n);
}

void BufferedInStream::loadUnread(InStream& in) {
  int32_t count = static_cast<int32_t>(in.readU32());
  if (count < 1) return;
  if (count > bufferEnd() - end_) throw plat::Exception("Too much data for InStream buffer");
  in.copyBytes(const_cast<uint8_t*>(end_), count);
  end_ += count;
}

void BufferedNonBlockableInStream::setNonBlocking(bool nonBlocking) {
  nonBlocking_ = nonBlocking;
  // Bytes read before the switch are committed, so a later rewind cannot return to them.
  setCheckpoint();
  if (nonBlocking) setRewindable(true);
}

}  // namespace rdr
