/*
 * Passes bytes from a writer to a reader over one ring of buffers, which each side sees through
 * its own pointer window. isIdx_ and osIdx_ count from the ring's head and name the buffer each
 * window lies in; the reader's is never ahead of the writer's, and buffers after the writer's are
 * spares. A side whose window runs out enters its overrun, which steps to the next buffer. The
 * checkpoint stays in the head buffer, so buffers are reused only once it has passed them. The
 * callback runs inside calls such as flush and setCheckpoint and may use the pipe again before
 * they return.
 */
#include "rdr/MemIoStream.h"

#include <climits>
#include <cstring>

#include "plat/SecureHeap.h"
#include "plat/StrUtil.h"
#include "rdr/Exceptions.h"

namespace rdr {

MemIoStream::Callback::~Callback() = default;

// The initializer list sets bufSize_ first, because setMaxBytes and newBuffer compute with it.
// Both windows start in buffer 0, the reader's empty, so a read before any flush goes to overrun
// to learn how far the writer has got.
MemIoStream::MemIoStream(Callback* callback, int32_t maxBytes, int32_t bufSize)
    : callback_(callback), bufSize_(bufSize < 0 ? 2048 : bufSize) {
  setMaxBytes(maxBytes);
  pushBack(newBuffer());
  InStream::ptr_ = InStream::end_ = checkpointPtr_ = at(0).begin;
  OutStream::ptr_ = at(0).begin;
  OutStream::end_ = at(0).begin + bufSize_;
}

MemIoStream::~MemIoStream() {
  for (int32_t i = 0; i < bufferCount(); i++) freeBuffer(at(i).begin);
}

void MemIoStream::setSecure(bool secure) {
  // Set before the move, so if the move throws, the plain buffers are still wiped when recycled or
  // freed, and a later call tries again. Turning it off stops the wiping in recycle but leaves the
  // buffers in the secure heap.
  secure_ = secure;
  if (secure && !heap_) moveToSecureHeap();
}

void MemIoStream::freeBuffer(uint8_t* b) noexcept {
  // heap_ decides, not secure_: after setSecure(false) the blocks still belong to the secure heap
  // and must not reach delete[].
  if (heap_) {
    plat::secureHeap::release(b);  // zeroes it
    return;
  }
  if (secure_) plat::secureZero(b, static_cast<size_t>(bufSize_));
  delete[] b;
}

void MemIoStream::moveToSecureHeap() {
  const size_t bytes = static_cast<size_t>(bufSize_ > 0 ? bufSize_ : 1);
  // Every block first, so that a failure leaves the pipe as it was.
  std::vector<uint8_t*> fresh;
  std::vector<plat::secureHeap::LeakTag> tags(static_cast<size_t>(bufferCount()));
  try {
    fresh.reserve(static_cast<size_t>(bufferCount()));
    for (int32_t i = 0; i < bufferCount(); i++)
      fresh.push_back(
          static_cast<uint8_t*>(plat::secureHeap::allocate(bytes, &tags[fresh.size()])));
  } catch (...) {
    for (uint8_t* b : fresh) plat::secureHeap::release(b);
    throw;
  }
  for (int32_t i = 0; i < bufferCount(); i++) {
    Item& item = at(i);
    uint8_t* old = item.begin;
    uint8_t* to = fresh[static_cast<size_t>(i)];
    // Keeps a pointer's offset while its block changes: 10 bytes into old becomes 10 bytes into
    // to.
    const auto moved = [&](const uint8_t* p) { return to + (p - old); };
    std::memcpy(to, old, static_cast<size_t>(bufSize_));
    // The reader's window lies in its buffer, the checkpoint in the first,
    // the writer's window in its own.
    if (i == isIdx_) {
      InStream::ptr_ = moved(InStream::ptr_);
      InStream::end_ = moved(InStream::end_);
    }
    if (i == 0) checkpointPtr_ = moved(checkpointPtr_);
    if (i == osIdx_) {
      OutStream::ptr_ = moved(OutStream::ptr_);
      OutStream::end_ = moved(OutStream::end_);
    }
    item.end = moved(item.end);
    item.begin = to;
    plat::secureZero(old, static_cast<size_t>(bufSize_));
    delete[] old;
  }
  tags_ = std::move(tags);
  heap_ = true;
}

void MemIoStream::setMaxBytes(int32_t maxBytes) {
  if (bufSize_ == 0) {
    maxBufs_ = 1;
  } else if (maxBytes >= 0) {
    // Rounds up to whole buffers and adds one: 5000 bytes in buffers of 2048 give (5000 + 2047) /
    // 2048 + 1 = 4. The sum is 64-bit because a maxBytes near INT32_MAX would overflow. Lowering
    // the limit frees nothing; the writer cannot step on until recycling brings osIdx_ below
    // maxBufs_ - 1.
    int64_t n = (int64_t(maxBytes) + bufSize_ - 1) / bufSize_ + 1;
    maxBufs_ = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  } else {
    // Even without a limit, the buffers together stay within int32_t: 2147483647 / 2048 = 1048575
    // of them.
    maxBufs_ = INT32_MAX / bufSize_;
  }
}

MemIoStream::Item MemIoStream::newBuffer() {
  // Size 0 still gets a real one-byte block, but its window is empty, so a write to the open pipe
  // ends in overrun's OutStreamFull.
  const int32_t bytes = bufSize_ > 0 ? bufSize_ : 1;
  uint8_t* b = nullptr;
  if (heap_) {
    // The tag must exist before allocate takes its address; on failure it is dropped, so tags_
    // keeps one per block.
    tags_.emplace_back();
    try {
      b = static_cast<uint8_t*>(
          plat::secureHeap::allocate(static_cast<size_t>(bytes), &tags_.back()));
    } catch (...) {
      tags_.pop_back();
      throw;
    }
  } else {
    b = new uint8_t[bytes];
  }
  return Item{b, b + bufSize_};
}

void MemIoStream::pushBack(const Item& item) {
  uint64_t count = tail_ - head_;
  // A full ring doubles, since the index mask needs a power of two. With 4 slots, head_ 3 and
  // tail_ 7, the items in slots 3, 0, 1, 2 go to slots 0 to 3, head_ becomes 0 and tail_ 4, and
  // the new item lands in slot 4 of 8.
  if (count == ring_.size()) {
    uint64_t newCapacity = 4;
    while (newCapacity <= count) newCapacity *= 2;
    PLAT_ASSERT(0 < newCapacity && newCapacity <= 0x3fffffffu);
    std::vector<Item> grown(newCapacity);
    for (uint64_t i = 0; i < count; i++) grown[i] = at(static_cast<int32_t>(i));
    ring_.swap(grown);
    head_ = 0;
    tail_ = count;
  }
  ring_[tail_ & (ring_.size() - 1)] = item;
  tail_++;
}

// n must not exceed isIdx_, or the reader's own buffer would go. Each item leaves the head before
// it is pushed, so a slot is free and the ring does not grow. Both indexes count from the head and
// drop with it: 2 and 3 become 0 and 1 after recycle(2).
void MemIoStream::recycle(int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    Item item = at(0);
    head_++;
    if (secure_) plat::secureZero(item.begin, static_cast<size_t>(bufSize_));
    item.end = item.begin + bufSize_;
    pushBack(item);
  }
  isIdx_ -= n;
  osIdx_ -= n;
}

// (i, p) must not lie after (j, q). Buffers the writer left count up to their end, not their full
// size: from offset 2000 in a buffer ending at 2046, over a full one of 2048, to offset 10 is 46 +
// 2048 + 10 = 2104.
uint32_t MemIoStream::span(int32_t i, const uint8_t* p, int32_t j, const uint8_t* q) const {
  if (i == j) return static_cast<uint32_t>(q - p);
  uint32_t n = static_cast<uint32_t>(at(i).end - p);
  for (int32_t k = i + 1; k < j; k++) n += static_cast<uint32_t>(at(k).end - at(k).begin);
  return n + static_cast<uint32_t>(q - at(j).begin);
}

uint32_t MemIoStream::unread() const {
  return span(isIdx_, InStream::ptr_, osIdx_, OutStream::ptr_);
}

bool MemIoStream::hasData() const { return closed_ || error_ || unread() > 0; }

void MemIoStream::setError(const plat::Exception& error) {
  // Copying through the base type would cut a SystemException down to a plain Exception, so it is
  // copied as itself; throwError makes the same distinction.
  if (auto* se = dynamic_cast<const plat::SystemException*>(&error))
    error_.reset(new plat::SystemException(*se));
  else
    error_.reset(new plat::Exception(error));
}

void MemIoStream::throwError() const {
  if (auto* se = dynamic_cast<const plat::SystemException*>(error_.get()))
    throw plat::SystemException(*se);
  throw plat::Exception(*error_);
}

int32_t MemIoStream::pos() const {
  // Added unsigned, so that a position past INT32_MAX wraps instead of overflowing a signed
  // integer.
  return static_cast<int32_t>(uint32_t(checkpointPos_) +
                              span(0, checkpointPtr_, isIdx_, InStream::ptr_));
}

int32_t MemIoStream::length() const {
  return static_cast<int32_t>(uint32_t(checkpointPos_) +
                              span(0, checkpointPtr_, osIdx_, OutStream::ptr_));
}

void MemIoStream::setCheckpoint() {
  // The checkpoint must leave the older buffers before they are recycled; afterwards the reader's
  // buffer is the head and holds the checkpoint again.
  InStream::setCheckpoint();
  [[maybe_unused]] const uint8_t* ptr = InStream::ptr_;
  [[maybe_unused]] const uint8_t* checkpointPtr = checkpointPtr_;
  PLAT_ASSERT(ptr == checkpointPtr);
  // Taken before recycle, which lowers osIdx_ and would hide the stall. With maxBufs_ 4, buffer 3
  // full and the reader in buffer 2, recycle(2) puts the writer at index 1 with two more buffers
  // to use, and the callback is told.
  bool writerStalled = osIdx_ >= maxBufs_ - 1 && OutStream::ptr_ == OutStream::end_;
  int32_t done = isIdx_;
  if (done == 0) return;
  recycle(done);
  if (writerStalled && !closed_ && callback_) callback_->spaceAvailable(this);
}

void MemIoStream::rewind() {
  InStream::rewind();
  // The checkpoint is in the head buffer, so reading restarts at index 0; the window ends at the
  // writer if it is still there, else where it left off.
  isIdx_ = 0;
  InStream::end_ = osIdx_ == 0 ? OutStream::ptr_ : at(0).end;
}

// Answers true once the window holds at least one unread byte, whatever number was asked for, and
// false when the reader has caught up with an open pipe. The loop takes another turn when the next
// buffer is the writer's and still empty.
bool MemIoStream::overrun(int32_t) {
  for (;;) {
    if (isIdx_ == osIdx_) {
      InStream::end_ = OutStream::ptr_;
      if (InStream::ptr_ < InStream::end_) return true;
      break;
    }
    InStream::end_ = at(isIdx_).end;
    if (InStream::ptr_ < InStream::end_) return true;
    // This buffer is read: go on in the next one. A head buffer whose very
    // end holds the checkpoint can never be rewound into again.
    bool releaseHead = isIdx_ == 0 && checkpointPtr_ == at(0).end;
    isIdx_++;
    if (releaseHead) {
      recycle(1);
      int32_t isIdx = isIdx_;
      PLAT_ASSERT(isIdx == 0);
      // The old head's end and the new head's beginning are the same stream position, so pos()
      // does not change.
      checkpointPtr_ = at(0).begin;
    }
    InStream::ptr_ = at(isIdx_).begin;
    InStream::end_ = isIdx_ == osIdx_ ? OutStream::ptr_ : at(isIdx_).end;
    if (InStream::ptr_ < InStream::end_) return true;
  }
  // When both are set, the error wins over the close.
  if (error_) throwError();
  if (closed_) throw EndOfStream("End of in-memory IO stream");
  return false;
}

// An item is not split over buffers: with 2 bytes left of 2048, writeU32 leaves this buffer ending
// at 2046 and starts in the next. The answer counts the whole items that fit there, so 1000 items
// of 4 bytes give 2048 / 4 = 512.
int32_t MemIoStream::overrun(int32_t itemSize, int32_t nItems) {
  if (closed_) throw PipeException("Stream closed for writing");
  if (itemSize < 1) itemSize = 1;
  if (nItems < 1) nItems = 1;
  if (osIdx_ >= maxBufs_ - 1 && callback_ && (error_ || unread() > 0)) {
    // Let the reader drain the pipe first; it may free buffers.
    callback_->dataAvailable(this);
  }
  // Tested after the callback, since a reader that set a checkpoint has lowered osIdx_.
  if (osIdx_ >= maxBufs_ - 1) throw OutStreamFull("MemIoStream: maxBufs exceeded");
  if (itemSize > bufSize_) throw plat::Exception("MemIoStream: item exceeds buffer size");

  // The writer moves on: the reader may now read up to here.
  at(osIdx_).end = OutStream::ptr_;
  if (isIdx_ == osIdx_) InStream::end_ = OutStream::ptr_;
  osIdx_++;
  if (osIdx_ == bufferCount()) pushBack(newBuffer());
  OutStream::ptr_ = at(osIdx_).begin;
  OutStream::end_ = OutStream::ptr_ + bufSize_;
  int32_t fit = bufSize_ / itemSize;
  return fit < nItems ? fit : nItems;
}

void MemIoStream::flush() {
  if (isIdx_ == osIdx_) InStream::end_ = OutStream::ptr_;
  if (!callback_) return;
  if (closed_ || error_ || unread() > 0) callback_->dataAvailable(this);
  // callback_ and closed_ are tested anew, because dataAvailable may have called setCallback or
  // closeOutput.
  if (callback_ && space() > 0 && !closed_) callback_->spaceAvailable(this);
}

int32_t MemIoStream::unflushedBytes() { return callback_ ? callback_->pendingBytes(this) : 0; }

int32_t MemIoStream::space() {
  // With maxBufs_ 4, osIdx_ 1 and 48 bytes free in a buffer of 2048, this gives 2 * 2048 + 48 =
  // 4144. It can fall below 0 when setMaxBytes has cut maxBufs_ under the buffers in use.
  int64_t s = int64_t(maxBufs_ - 1 - osIdx_) * bufSize_ + (OutStream::end_ - OutStream::ptr_);
  if (s < 0) return 0;
  return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

bool MemIoStream::closeOutput() {
  closed_ = true;
  // The empty window sends the next write into overrun, which throws PipeException.
  OutStream::end_ = OutStream::ptr_;
  try {
    flush();
  } catch (const EndOfStream&) {
  }
  return callback_ ? callback_->outputClosed(this) : true;
}

void MemIoStream::serialize(OutStream& out) {
  out.writeU32(static_cast<uint32_t>(maxBufs_));
  out.writeU32(static_cast<uint32_t>(isIdx_));
  out.writeU32(static_cast<uint32_t>(osIdx_));
  out.writeU8(closed_ ? 1 : 0);
  out.writeU32(static_cast<uint32_t>(bufferCount()));
  for (int32_t i = 0; i < bufferCount(); i++) {
    // Each buffer says how many bytes it holds: a buffer the writer left
    // before filling it ends short, and spares hold nothing.
    const Item& item = at(i);
    int32_t n = 0;
    if (i < osIdx_)
      n = static_cast<int32_t>(item.end - item.begin);
    else if (i == osIdx_)
      n = static_cast<int32_t>(OutStream::ptr_ - item.begin);
    out.writeU32(static_cast<uint32_t>(n));
    out.writeBytes(item.begin, n);
  }
  // Pointers are written as offsets in their buffers, since the restored pipe has blocks of its
  // own.
  out.writeU32(static_cast<uint32_t>(InStream::ptr_ - at(isIdx_).begin));
  out.writeU32(static_cast<uint32_t>(InStream::end_ - at(isIdx_).begin));
  out.writeU32(static_cast<uint32_t>(checkpointPtr_ - at(0).begin));
  out.writeU32(static_cast<uint32_t>(checkpointPos_));
  out.writeU8(rewindable_ ? 1 : 0);
  out.writeU32(static_cast<uint32_t>(OutStream::ptr_ - at(osIdx_).begin));
  out.writeU32(static_cast<uint32_t>(OutStream::end_ - at(osIdx_).begin));
}

void MemIoStream::deserialize(InStream& in) {
  const char* bad = "MemIoStream: bad serialized state";
  uint32_t maxBufs = in.readU32();
  uint32_t isIdx = in.readU32();
  uint32_t osIdx = in.readU32();
  bool closed = in.readU8() != 0;
  uint32_t count = in.readU32();
  if (maxBufs < 1 || maxBufs > INT32_MAX || isIdx > osIdx || osIdx >= count || osIdx >= maxBufs)
    throw plat::Exception(bad);

  // Everything is read and checked before the pipe changes. Only buffers up
  // to the write buffer are kept; spares hold nothing.
  std::vector<std::vector<uint8_t>> data;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t n = in.readU32();
    // A buffer behind the writer cannot be empty: overrun leaves one only when an item no larger
    // than bufSize_ does not fit in its rest.
    if (n > uint32_t(bufSize_) || (i > osIdx && n != 0) || (i < osIdx && n == 0))
      throw plat::Exception(bad);
    if (i > osIdx) continue;
    std::vector<uint8_t> bytes(n);
    if (n) in.copyBytes(bytes.data(), static_cast<int32_t>(n));
    data.push_back(std::move(bytes));
  }
  uint32_t inPtr = in.readU32();
  uint32_t inEnd = in.readU32();
  uint32_t checkpoint = in.readU32();
  uint32_t checkpointPos = in.readU32();
  bool rewindable = in.readU8() != 0;
  uint32_t outPtr = in.readU32();
  uint32_t outEnd = in.readU32();
  // While the reader is in the head buffer, the checkpoint cannot be past it; once the reader has
  // moved on, the checkpoint may lie anywhere up to the head's end.
  uint32_t headLimit = isIdx == 0 ? inPtr : uint32_t(data[0].size());
  if (inPtr > inEnd || inEnd > data[isIdx].size() || checkpoint > headLimit ||
      outPtr != data[osIdx].size() || outEnd < outPtr || outEnd > uint32_t(bufSize_) ||
      (!closed && outEnd != uint32_t(bufSize_)))
    throw plat::Exception(bad);

  while (uint32_t(bufferCount()) <= osIdx) pushBack(newBuffer());
  for (uint32_t i = 0; i < uint32_t(bufferCount()); i++) {
    Item& item = at(static_cast<int32_t>(i));
    size_t n = i <= osIdx ? data[i].size() : 0;
    if (n) std::memcpy(item.begin, data[i].data(), n);
    // span and the reader's overrun rely on the stored length as the end of each buffer behind the
    // writer.
    item.end = item.begin + (i < osIdx ? n : size_t(bufSize_));
  }
  maxBufs_ = static_cast<int32_t>(maxBufs);
  isIdx_ = static_cast<int32_t>(isIdx);
  osIdx_ = static_cast<int32_t>(osIdx);
  closed_ = closed;
  InStream::ptr_ = at(isIdx_).begin + inPtr;
  InStream::end_ = at(isIdx_).begin + inEnd;
  checkpointPtr_ = at(0).begin + checkpoint;
  checkpointPos_ = static_cast<int32_t>(checkpointPos);
  rewindable_ = rewindable;
  OutStream::ptr_ = at(osIdx_).begin + outPtr;
  OutStream::end_ = at(osIdx_).begin + outEnd;
}

}  // namespace rdr
