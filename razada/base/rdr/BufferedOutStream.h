#pragma once

#include <cstdint>

#include "plat/SecureHeap.h"
#include "rdr/OutStream.h"
#include "rdr/StreamCount.h"

namespace plat {
class IntParameter;
}

namespace rdr {

// The largest buffer a growable output stream may reach (MaxOutBufferSize).
plat::IntParameter& maxOutBufferSizeParam();
// Its value, safe to read on any thread.
int32_t maxOutBufferSize();

// An output stream over an owned buffer that a concrete sink drains through
// writeBuffer. When the sink lags, the buffer doubles up to its maximum
// before a write waits for the sink. Pending bytes are not written out on
// destruction: owners flush first.
class BufferedOutStream : public OutStream {
 public:
  static constexpr int32_t kDefaultSize = 16384;
  // The window never reaches further than this past the data, so that the
  // buffer grows with real demand only.
  static constexpr int32_t kWindowStep = 16384;

  // bufferSize below 0 means kDefaultSize; the maximum is the larger of the
  // buffer size and maxBufferSize, or MaxOutBufferSize when that is below 0.
  explicit BufferedOutStream(int32_t bufferSize = -1, int32_t maxBufferSize = -1);
  ~BufferedOutStream() override;

  int32_t length() const override { return wrapAdd(offset_, ptr_ - start_); }
  void flush() override;
  int32_t unflushedBytes() override { return static_cast<int32_t>(ptr_ - sentPtr_); }
  int32_t space() override;
  void setThrowErrors(bool throwErrors) override { throwErrors_ = throwErrors; }

  // Writes out pending bytes until all are written (true; the buffer is
  // empty again) or a write takes nothing (false; the rest stays pending).
  bool flushBuffer(bool wait);
  // Writes out pending bytes without moving the buffer; false when a write
  // took nothing before all were written.
  bool writeAvailable(bool wait);

  int32_t bufferSize() const { return bufSize_; }
  int32_t maxBufferSize() const { return maxBufSize_; }
  int32_t timeoutMs() const { return timeoutMs_; }
  void setTimeoutMs(int32_t ms) { timeoutMs_ = ms; }
  bool blockingFlush() const { return blockingFlush_; }
  void setBlockingFlush(bool blocking) { blockingFlush_ = blocking; }
  bool throwErrors() const { return throwErrors_; }
  // Dumps every write-out in hexadecimal on standard error.
  void setDumpData(bool dump) { dumpData_ = dump; }
  // A secure stream keeps its buffer in the secure heap (what is pending
  // moves there now) and wipes it when it is outgrown and when it goes.
  void setSecure(bool secure);
  void wipeWhenSent() override;

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override;
  // Hands bytes to the sink: the number taken, 0 when none could be taken
  // without waiting (or, with wait, at all).
  virtual int32_t writeBuffer(const uint8_t* data, int32_t length, bool wait) = 0;

  int32_t offset_ = 0;

 private:
  // One write-out of pending bytes; the number taken.
  int32_t writeOut(bool wait);
  void compact();
  // Before ptr_ moves back: bytes past it stay in the buffer.
  void noteWritten() {
    if (ptr_ - start_ > written_) written_ = static_cast<int32_t>(ptr_ - start_);
  }
  // A buffer of size bytes: the secure heap's while secure.
  uint8_t* allocate(int32_t size, bool& inHeap);
  // Takes fresh (pending bytes copied to its start) in place of the buffer.
  void replaceBuffer(uint8_t* fresh, bool inHeap, int32_t size);
  void freeBuffer() noexcept;

  int32_t bufSize_;
  int32_t maxBufSize_;
  int32_t timeoutMs_ = 30000;
  uint8_t* start_ = nullptr;
  uint8_t* sentPtr_;
  bool blockingFlush_ = true;
  bool throwErrors_ = true;
  bool dumpData_ = false;
  bool secure_ = false;
  bool heap_ = false;  // start_ is a block of the secure heap
  [[no_unique_address]] plat::secureHeap::LeakTag tag_;
  // Pending bytes, from sentPtr_ on, to wipe once they are written out.
  int32_t wipePending_ = 0;
  // How far into the buffer bytes were written before ptr_ last moved back
  // (a write-out that emptied it, a compaction): what lies past ptr_ up to
  // there is left over.
  int32_t written_ = 0;
};

// A buffer that never grows; writes that find it full wait for the sink.
// Base of the file and discarding streams.
class BufferedNBOutStream : public BufferedOutStream {
 public:
  explicit BufferedNBOutStream(int32_t bufferSize = -1)
      : BufferedOutStream(bufferSize < 0 ? kDefaultSize : bufferSize,
                          bufferSize < 0 ? kDefaultSize : bufferSize) {}

  int32_t space() override { return INT32_MAX; }
};

// A buffered output that its owner switches between non-blocking use (while
// an event loop drives it) and blocking use.
class BufferedLazyOutStream : public BufferedOutStream {
 public:
  using BufferedOutStream::BufferedOutStream;

  // Sets the flush mode and writes out what is pending, waiting for the sink
  // in blocking use.
  virtual void setNonBlocking(bool nonBlocking);
};

}  // namespace rdr
