#include "rdr/BufferedOutStream.h"

#include <cstring>

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/HexDump.h"
#include "rdr/Exceptions.h"

namespace rdr {

plat::IntParameter maxOutBufferSize(
    "MaxOutBufferSize",
    "The maximum number of bytes to buffer internally when writing to slow connections.  "
    "Larger values improve concurrency, smaller values reduce memory usage.  Changes to this "
    "setting affect new connections only.",
    0x8000000, true, nullptr, 16384, INT32_MAX);

BufferedOutStream::BufferedOutStream(int32_t bufferSize, int32_t maxBufferSize)
    : bufSize_(bufferSize < 0 ? kDefaultSize : bufferSize) {
  const int32_t limit = maxBufferSize < 0 ? maxOutBufferSize.getInt() : maxBufferSize;
  maxBufSize_ = limit > bufSize_ ? limit : bufSize_;
  start_ = bufSize_ ? new uint8_t[static_cast<size_t>(bufSize_)] : nullptr;
  ptr_ = sentPtr_ = start_;
  end_ = start_ + (bufSize_ < kWindowStep ? bufSize_ : kWindowStep);
}

BufferedOutStream::~BufferedOutStream() { delete[] start_; }

int32_t BufferedOutStream::length() const {
  return static_cast<int32_t>(uint32_t(offset_) + uint32_t(ptr_ - start_));
}

void BufferedOutStream::flush() { flushBuffer(blockingFlush_); }

int32_t BufferedOutStream::unflushedBytes() { return static_cast<int32_t>(ptr_ - sentPtr_); }

int32_t BufferedOutStream::space() { return maxBufSize_ - static_cast<int32_t>(ptr_ - sentPtr_); }

void BufferedOutStream::setThrowErrors(bool throwErrors) { throwErrors_ = throwErrors; }

int32_t BufferedOutStream::writeOut(const uint8_t* data, int32_t length, bool wait) {
  const int32_t n = writeBuffer(data, length, wait);
  if (n > 0 && dumpData_) plat::hexDump(data, n, " --> ");
  return n;
}

bool BufferedOutStream::flushBuffer(bool wait) {
  while (sentPtr_ < ptr_) {
    const int32_t n = writeOut(sentPtr_, static_cast<int32_t>(ptr_ - sentPtr_), wait);
    if (n == 0) return false;
    sentPtr_ += n;
  }
  offset_ = static_cast<int32_t>(uint32_t(offset_) + uint32_t(ptr_ - start_));
  ptr_ = sentPtr_ = start_;
  setWindow();
  return true;
}

bool BufferedOutStream::writeAvailable(bool wait) {
  bool took = false;
  while (sentPtr_ < ptr_) {
    const int32_t n = writeOut(sentPtr_, static_cast<int32_t>(ptr_ - sentPtr_), wait);
    took = n > 0;
    if (!took) break;
    sentPtr_ += n;
  }
  return took;
}

void BufferedOutStream::compact() {
  const int32_t dropped = static_cast<int32_t>(sentPtr_ - start_);
  if (dropped == 0) return;
  const size_t pending = static_cast<size_t>(ptr_ - sentPtr_);
  if (pending) std::memmove(start_, sentPtr_, pending);
  offset_ = static_cast<int32_t>(uint32_t(offset_) + uint32_t(dropped));
  sentPtr_ = start_;
  ptr_ = start_ + pending;
}

void BufferedOutStream::setWindow() {
  const int32_t used = static_cast<int32_t>(ptr_ - start_);
  const int32_t room = bufSize_ - used < kWindowStep ? bufSize_ - used : kWindowStep;
  end_ = ptr_ + room;
}

int32_t BufferedOutStream::overrun(int32_t itemSize, int32_t nItems) {
  if (bufSize_ == 0) throw OutStreamFull();
  if (itemSize > maxBufSize_) throw plat::Exception("BufferedOutStream overrun: buffer size exceeded");

  // Drain what the sink takes without waiting before anything grows.
  while (sentPtr_ < ptr_) {
    const int32_t n = writeOut(sentPtr_, static_cast<int32_t>(ptr_ - sentPtr_), false);
    if (n == 0) break;
    sentPtr_ += n;
  }
  if (sentPtr_ == ptr_) {
    offset_ = static_cast<int32_t>(uint32_t(offset_) + uint32_t(ptr_ - start_));
    ptr_ = sentPtr_ = start_;
  }

  while (bufSize_ - (ptr_ - sentPtr_) < itemSize) {
    if (bufSize_ < maxBufSize_) {
      const int32_t newSize =
          bufSize_ > maxBufSize_ / 2 ? maxBufSize_ : bufSize_ * 2;
      uint8_t* fresh = new uint8_t[static_cast<size_t>(newSize)];
      const size_t pending = static_cast<size_t>(ptr_ - sentPtr_);
      if (pending) std::memcpy(fresh, sentPtr_, pending);
      offset_ = static_cast<int32_t>(uint32_t(offset_) + uint32_t(sentPtr_ - start_));
      delete[] start_;
      start_ = sentPtr_ = fresh;
      ptr_ = fresh + pending;
      bufSize_ = newSize;
    } else {
      const int32_t n = writeOut(sentPtr_, static_cast<int32_t>(ptr_ - sentPtr_), true);
      if (n == 0) throw plat::Exception("BufferedOutStream overrun: unable to write");
      sentPtr_ += n;
    }
  }
  compact();
  const int32_t used = static_cast<int32_t>(ptr_ - start_);
  const int32_t reach = bufSize_ - used < kWindowStep ? bufSize_ : used + kWindowStep;
  end_ = start_ + reach;
  const int32_t fit = static_cast<int32_t>(end_ - ptr_) / itemSize;
  return nItems < fit ? nItems : fit;
}

BufferedNBOutStream::BufferedNBOutStream(int32_t bufferSize)
    : BufferedOutStream(bufferSize < 0 ? kDefaultSize : bufferSize,
                        bufferSize < 0 ? kDefaultSize : bufferSize) {}

BufferedNBOutStream::~BufferedNBOutStream() = default;

int32_t BufferedNBOutStream::space() { return INT32_MAX; }

BufferedLazyOutStream::~BufferedLazyOutStream() = default;

void BufferedLazyOutStream::setNonBlocking(bool nonBlocking) {
  blockingFlush_ = !nonBlocking;
  while (sentPtr_ < ptr_) {
    const int32_t n = writeBuffer(sentPtr_, static_cast<int32_t>(ptr_ - sentPtr_), !nonBlocking);
    if (n == 0) break;
    sentPtr_ += n;
  }
}

}  // namespace rdr
