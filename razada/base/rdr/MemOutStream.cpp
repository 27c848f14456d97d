/*
 * Grows one block by copying it into a larger one, with the written bytes in [start_, ptr_) and
 * the room for more in [ptr_, end_). cutWindow ends that room at the capacity or the maximum,
 * whichever is lower, so a write that does not fit reaches overrun, which grows the block or
 * refuses. heap_ tells how the present block must be freed, secure_ where the next one comes from.
 */
#include "rdr/MemOutStream.h"

#include <climits>
#include <cstring>

#include "plat/SecureHeap.h"
#include "plat/StrUtil.h"
#include "rdr/Exceptions.h"

namespace rdr {

MemOutStream::MemOutStream(int32_t initialSize, int32_t maxSize)
    : maxSize_(maxSize > 0 ? maxSize : 0) {
  if (initialSize < 0) initialSize = 256;
  if (initialSize > 0) {
    start_ = new uint8_t[initialSize];
    capacity_ = initialSize;
  }
  ptr_ = start_;
  cutWindow();
}

MemOutStream::~MemOutStream() { freeBlock(); }

uint8_t* MemOutStream::allocate(int32_t size, bool& inHeap) {
  // Reported through inHeap because heap_ must go on describing the old block until freeBlock is
  // done with it.
  inHeap = secure_;
  if (!secure_) return new uint8_t[size];
  return static_cast<uint8_t*>(plat::secureHeap::allocate(static_cast<size_t>(size), &tag_));
}

// Leaves ptr_, end_ and capacity_ untouched, so a caller takes length() before this call and sets
// them after it.
void MemOutStream::freeBlock() noexcept {
  if (heap_) {
    plat::secureHeap::release(start_);  // zeroes it
  } else {
    if (secure_ && start_) plat::secureZero(start_, static_cast<size_t>(capacity_));
    delete[] start_;
  }
  start_ = nullptr;
  heap_ = false;
}

void MemOutStream::setSecure(bool secure) {
  secure_ = secure;
  if (!secure || heap_ || !start_) return;
  bool inHeap = false;
  uint8_t* block = allocate(capacity_, inHeap);
  const int32_t len = length();
  if (len > 0) std::memcpy(block, start_, static_cast<size_t>(len));
  freeBlock();
  start_ = block;
  heap_ = inHeap;
  ptr_ = start_ + len;
  cutWindow();
}

void MemOutStream::cutWindow() {
  int32_t limit = capacity_;
  if (maxSize_ > 0 && maxSize_ < limit) limit = maxSize_;
  end_ = start_ + limit;
  // A maximum set below what is written leaves an empty window: 40 bytes under a maximum of 30
  // give end_ = ptr_ = start_ + 40.
  if (end_ < ptr_) end_ = ptr_;
}

int32_t MemOutStream::space() {
  if (maxSize_ > 0) return maxSize_ > length() ? maxSize_ - length() : 0;
  return INT32_MAX;
}

void MemOutStream::clear() {
  if (secure_ && start_) plat::secureZero(start_, static_cast<size_t>(ptr_ - start_));
  ptr_ = start_;
  cutWindow();
}

void MemOutStream::truncate(int32_t length) {
  if (length < 0 || length >= this->length()) return;
  if (secure_) plat::secureZero(start_ + length, static_cast<size_t>(ptr_ - start_ - length));
  ptr_ = start_ + length;
  cutWindow();
}

void MemOutStream::setMaxSize(int32_t maxSize) {
  maxSize_ = maxSize > 0 ? maxSize : 0;
  cutWindow();
}

void MemOutStream::writeBytes(const void* data, int32_t length) {
  if (length <= 0) return;
  // Asks for the whole length as one item, so a write beyond the maximum throws before any byte is
  // copied.
  if (end_ - ptr_ < length) overrun(length, 1);
  std::memcpy(ptr_, data, static_cast<size_t>(length));
  ptr_ += length;
}

int32_t MemOutStream::overrun(int32_t itemSize, int32_t nItems) {
  if (itemSize < 1) itemSize = 1;
  if (nItems < 1) nItems = 1;
  int64_t len = length();
  if (maxSize_ > 0 && len + itemSize > maxSize_) throw OutStreamFull("OutStream full");
  if (len + itemSize > INT32_MAX) throw OutStreamFull("OutStream full");
  // At least doubles, within the limits: a full block of 256 asked for 20 items of 4 needs 336 and
  // gets 512, or 300 under a maximum of 300. Then (300 - 256) / 4 = 11 items fit; the checks above
  // ensure room for one.
  int64_t size = len + int64_t(itemSize) * nItems;
  if (size < 2 * int64_t(capacity_)) size = 2 * int64_t(capacity_);
  if (size > INT32_MAX) size = INT32_MAX;
  if (maxSize_ > 0 && size > maxSize_) size = maxSize_;

  bool inHeap = false;
  // Allocated before the old block goes, so a failure leaves the stream as it was.
  uint8_t* block = allocate(static_cast<int32_t>(size), inHeap);
  if (len > 0) std::memcpy(block, start_, static_cast<size_t>(len));
  freeBlock();
  start_ = block;
  heap_ = inHeap;
  capacity_ = static_cast<int32_t>(size);
  ptr_ = start_ + len;
  cutWindow();
  int64_t fit = (end_ - ptr_) / itemSize;
  return static_cast<int32_t>(fit < nItems ? fit : nItems);
}

uint8_t* MemOutStream::release() {
  uint8_t* block = start_;
  if (heap_) {
    // A block of the secure heap is not the caller's to delete: a copy.
    const int32_t len = length();
    block = new uint8_t[len > 0 ? len : 1];
    if (len > 0) std::memcpy(block, start_, static_cast<size_t>(len));
    freeBlock();
  }
  start_ = ptr_ = end_ = nullptr;
  heap_ = false;
  capacity_ = 0;
  return block;
}

int32_t MemOutStream::releaseInto(plat::MBuf& out) {
  const int32_t len = length();
  // An empty stream hands over no block; the next write allocates anew.
  if (len == 0) {
    freeBlock();
    start_ = ptr_ = end_ = nullptr;
    capacity_ = 0;
    out.clear();
    return 0;
  }
  if (heap_) {
    // Heap to heap: the buffer's own block, the bytes copied.
    out.setSecure(true);
    out.clear();
    out.assign(len, start_);
    freeBlock();
    start_ = ptr_ = end_ = nullptr;
    capacity_ = 0;
    return len;
  }
  uint8_t* block = release();
  if (secure_) out.setSecure(true);
  out.adopt(block, len);
  return len;
}

void MemOutStream::terminate() {
  if (length() > 0 && ptr_[-1] == 0) return;
  int32_t savedMax = maxSize_;
  // One byte more lets the NUL into a full stream: 10 bytes under a maximum of 10 become 11.
  // Restoring 10 then leaves an empty window.
  if (maxSize_ > 0) setMaxSize(maxSize_ < INT32_MAX ? maxSize_ + 1 : maxSize_);
  try {
    writeU8(0);
  } catch (...) {
    setMaxSize(savedMax);
    throw;
  }
  setMaxSize(savedMax);
}

void MemOutStream::releaseString(plat::String& text) {
  // This also ensures that there is a block to hand over, as an empty stream gets its one NUL.
  terminate();
  text = plat::String::adopt(reinterpret_cast<char*>(release()));
}

}  // namespace rdr
