/*
 * Collects written bytes in an owned buffer and hands them to the concrete sink through
 * writeBuffer. Bytes from sentPtr_ to ptr_ are pending, those before sentPtr_ are already sent,
 * and end_ limits how far writers may go before overrun is called. overrun drains without waiting,
 * then grows the buffer, and waits for the sink only at the maximum size. written_ and
 * wipePending_ follow where secret bytes may still lie, so each step that moves ptr_ back or swaps
 * the buffer has to keep them up to date.
 */
#include "rdr/BufferedOutStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "plat/ConfigParameter.h"
#include "plat/HexDump.h"
#include "plat/SecureHeap.h"
#include "plat/StrUtil.h"
#include "rdr/Exceptions.h"

namespace rdr {

namespace {

plat::IntParameter gMaxOutBufferSize(
    "MaxOutBufferSize",
    "The maximum number of bytes to buffer internally when writing to slow connections.  Larger "
    "values improve concurrency, smaller values reduce memory usage.  Changes to this setting "
    "affect new connections only.",
    0x8000000, true, nullptr, 16384, INT32_MAX);

// Streams are made on any thread; they read this copy, kept by a callback.
std::atomic<int32_t> gMaxOutBufferSizeValue{0x8000000};

class MaxOutBufferSizeChanged : public plat::ParameterChangedCallback {
 public:
  void parameterChanged(plat::ConfigParameter* param, int) override {
    gMaxOutBufferSizeValue = param->getInt();
  }
};

MaxOutBufferSizeChanged gMaxOutBufferSizeChanged;
// Registered last, because objects in one source file are constructed in order and both the
// parameter and the callback must exist by now.
plat::ParamCallbackReg gMaxOutBufferSizeReg(&gMaxOutBufferSize, &gMaxOutBufferSizeChanged);

}  // namespace

plat::IntParameter& maxOutBufferSizeParam() { return gMaxOutBufferSize; }

// Relaxed order is enough, as no other data is published together with this number.
int32_t maxOutBufferSize() { return gMaxOutBufferSizeValue.load(std::memory_order_relaxed); }

BufferedOutStream::BufferedOutStream(int32_t bufferSize, int32_t maxBufferSize)
    : bufSize_(bufferSize < 0 ? kDefaultSize : bufferSize) {
  // The maximum is never below the initial size, so overrun can compare the two without a special
  // case.
  maxBufSize_ = std::max(bufSize_, maxBufferSize < 0 ? maxOutBufferSize() : maxBufferSize);
  start_ = new uint8_t[static_cast<size_t>(bufSize_)];
  ptr_ = sentPtr_ = start_;
  end_ = start_ + std::min(bufSize_, kWindowStep);
}

BufferedOutStream::~BufferedOutStream() { freeBuffer(); }

uint8_t* BufferedOutStream::allocate(int32_t size, bool& inHeap) {
  inHeap = secure_;
  if (!secure_) return new uint8_t[static_cast<size_t>(size)];
  return static_cast<uint8_t*>(plat::secureHeap::allocate(static_cast<size_t>(size), &tag_));
}

void BufferedOutStream::freeBuffer() noexcept {
  if (heap_) {
    plat::secureHeap::release(start_);  // zeroes it
  } else {
    // bufSize_ must still describe the old block here, which is why replaceBuffer stores the new
    // size only after this call.
    if (secure_ || wipePending_ > 0) plat::secureZero(start_, static_cast<size_t>(bufSize_));
    delete[] start_;
  }
  start_ = nullptr;
  heap_ = false;
}

// Only pending bytes are carried over, so size must be at least their number. The sent bytes
// dropped from the front go into offset_, which keeps length() the same across the swap.
void BufferedOutStream::replaceBuffer(uint8_t* fresh, bool inHeap, int32_t size) {
  const int32_t pending = static_cast<int32_t>(ptr_ - sentPtr_);
  const int32_t window = static_cast<int32_t>(end_ - ptr_);
  if (pending > 0) std::memcpy(fresh, sentPtr_, static_cast<size_t>(pending));
  offset_ = wrapAdd(offset_, static_cast<int32_t>(sentPtr_ - start_));
  // A secret may be part way into the buffer, not yet marked: the old block
  // goes back to the heap wiped.
  noteWritten();
  if (!heap_) plat::secureZero(start_, static_cast<size_t>(written_));
  written_ = pending;
  freeBuffer();
  start_ = fresh;
  heap_ = inHeap;
  bufSize_ = size;
  sentPtr_ = start_;
  ptr_ = sentPtr_ + pending;
  end_ = ptr_ + std::min(window, size - pending);
}

void BufferedOutStream::setSecure(bool secure) {
  secure_ = secure;
  if (!secure || heap_) return;
  bool inHeap = false;
  uint8_t* fresh = allocate(bufSize_ > 0 ? bufSize_ : 1, inHeap);
  replaceBuffer(fresh, inHeap, bufSize_);
}

void BufferedOutStream::wipeWhenSent() {
  // Everything pending is marked, not just the secret. The count runs from sentPtr_, so it stays
  // right when compaction or growth moves the data.
  wipePending_ = static_cast<int32_t>(ptr_ - sentPtr_);
  // While the secret was written a write-out may have taken its start (left
  // before sentPtr_) or emptied the buffer under it (left past ptr_).
  plat::secureZero(start_, static_cast<size_t>(sentPtr_ - start_));
  if (written_ > ptr_ - start_)
    plat::secureZero(ptr_, static_cast<size_t>(written_ - (ptr_ - start_)));
  written_ = static_cast<int32_t>(ptr_ - start_);
}

void BufferedOutStream::flush() { flushBuffer(blockingFlush_); }

int32_t BufferedOutStream::space() { return maxBufSize_ - static_cast<int32_t>(ptr_ - sentPtr_); }

int32_t BufferedOutStream::writeOut(bool wait) {
  int32_t pending = static_cast<int32_t>(ptr_ - sentPtr_);
  if (pending <= 0) return 0;
  int32_t n = writeBuffer(sentPtr_, pending, wait);
  if (n <= 0) return 0;
  // The dump has to come before the wipe, or it would show zeroes.
  if (dumpData_) plat::hexDump(sentPtr_, n, " --> ");
  if (wipePending_ > 0) {
    // With 10 bytes marked and 6 taken, those 6 are zeroed and 4 stay marked for the next
    // write-out.
    const int32_t wiped = std::min(n, wipePending_);
    plat::secureZero(sentPtr_, static_cast<size_t>(wiped));
    wipePending_ -= wiped;
  }
  sentPtr_ += n;
  return n;
}

bool BufferedOutStream::flushBuffer(bool wait) {
  while (sentPtr_ < ptr_)
    if (writeOut(wait) == 0) return false;
  // offset_ gains exactly what ptr_ loses, so length() does not change. noteWritten must run while
  // ptr_ still shows how far the data reached.
  offset_ = wrapAdd(offset_, static_cast<int32_t>(ptr_ - start_));
  noteWritten();
  ptr_ = sentPtr_ = start_;
  return true;
}

bool BufferedOutStream::writeAvailable(bool wait) {
  while (sentPtr_ < ptr_)
    if (writeOut(wait) == 0) return false;
  return true;
}

// Slides pending bytes to the start of the buffer. end_ is left as it was, so the caller must set
// it again, as overrun does.
void BufferedOutStream::compact() {
  uint8_t* base = start_;
  if (sentPtr_ == base) return;
  noteWritten();
  int32_t pending = static_cast<int32_t>(ptr_ - sentPtr_);
  if (pending > 0) std::memmove(base, sentPtr_, static_cast<size_t>(pending));
  // The move leaves a copy of the tail behind the data.
  if (wipePending_ > 0)
    plat::secureZero(base + pending, static_cast<size_t>(ptr_ - base - pending));
  offset_ = wrapAdd(offset_, static_cast<int32_t>(sentPtr_ - base));
  sentPtr_ = base;
  ptr_ = base + pending;
}

int32_t BufferedOutStream::overrun(int32_t itemSize, int32_t nItems) {
  if (bufSize_ == 0) throw OutStreamFull("OutStream full");
  if (itemSize > maxBufSize_)
    throw plat::Exception("BufferedOutStream overrun: buffer size exceeded");

  // First let the sink take what it can without waiting.
  while (sentPtr_ < ptr_ && writeOut(false) > 0) {
  }
  if (sentPtr_ == ptr_) {
    offset_ = wrapAdd(offset_, static_cast<int32_t>(ptr_ - start_));
    noteWritten();
    ptr_ = sentPtr_ = start_;
  }

  // With a 16384-byte buffer, 16000 bytes pending and an item of 1000, only 384 bytes are free, so
  // the buffer doubles to 32768. At the maximum size each pass instead waits for the sink, and a
  // wait that moves nothing ends in the exception.
  while (bufSize_ - (ptr_ - sentPtr_) < itemSize) {
    if (bufSize_ < maxBufSize_) {
      int32_t grown = static_cast<int32_t>(std::min<int64_t>(maxBufSize_, int64_t(bufSize_) * 2));
      bool inHeap = false;
      uint8_t* fresh = allocate(grown, inHeap);
      replaceBuffer(fresh, inHeap, grown);
    } else if (writeOut(true) == 0) {
      throw plat::Exception("BufferedOutStream overrun: unable to write");
    }
  }
  // Free space was counted as if pending bytes began at the start of the buffer; this makes it so.
  // After growth they already do, and nothing moves.
  compact();

  // The window reaches one step past the data, and always far enough for
  // one item, however large.
  int64_t used = ptr_ - start_;
  int64_t reach = used + std::max(kWindowStep, itemSize);
  end_ = start_ + std::min<int64_t>(bufSize_, reach);
  // In the example above end_ lands at 16000 + 16384 = 32384, which leaves room for 16 items of
  // 1000. The answer may be less than nItems.
  return std::min(nItems, static_cast<int32_t>((end_ - ptr_) / itemSize));
}

void BufferedLazyOutStream::setNonBlocking(bool nonBlocking) {
  // The flush mode is set first, so it holds even if the write-out below throws.
  setBlockingFlush(!nonBlocking);
  writeAvailable(!nonBlocking);
}

}  // namespace rdr
