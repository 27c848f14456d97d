#pragma once

#include <cstdint>

#include "rdr/OutStream.h"

namespace plat {
class IntParameter;
}

namespace rdr {

// The most a growable output buffer may hold.
extern plat::IntParameter maxOutBufferSize;

// An output stream over an owned buffer that a concrete sink drains through
// writeBuffer. [sentPtr, ptr) is pending. When the sink lags the buffer
// doubles, up to maxBufSize.
class BufferedOutStream : public OutStream {
 public:
  static constexpr int32_t kDefaultSize = 16384;
  static constexpr int32_t kWindowStep = 16384;

  // Negative sizes: kDefaultSize and MaxOutBufferSize.
  explicit BufferedOutStream(int32_t bufferSize = -1, int32_t maxBufferSize = -1);
  // Frees the buffer without writing pending bytes.
  ~BufferedOutStream() override;

  int32_t length() const override;
  void flush() override;
  int32_t unflushedBytes() override;
  int32_t space() override;
  void setThrowErrors(bool throwErrors) override;

  // Writes pending bytes until all are out (true) or a write takes nothing
  // (false, the rest stays pending).
  bool flushBuffer(bool wait);
  // Writes pending bytes without moving the buffer; true when the last
  // write took something.
  bool writeAvailable(bool wait);

  void setTimeout(int32_t ms) { timeoutMs_ = ms; }
  int32_t timeoutMs() const { return timeoutMs_; }
  void setBlockingFlush(bool blocking) { blockingFlush_ = blocking; }
  bool blockingFlush() const { return blockingFlush_; }
  bool throwErrors() const { return throwErrors_; }
  void setDumpData(bool dump) { dumpData_ = dump; }
  int32_t bufSize() const { return bufSize_; }
  int32_t maxBufSize() const { return maxBufSize_; }

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override;
  // Takes up to length bytes; 0 when the sink can take nothing now.
  virtual int32_t writeBuffer(const uint8_t* data, int32_t length, bool wait) = 0;
  // Errors of the sink are thrown rather than only logged.
  bool doesThrowErrors() const { return throwErrors_ || blockingFlush_; }

  int32_t bufSize_;
  int32_t maxBufSize_;
  int32_t offset_ = 0;
  int32_t timeoutMs_ = 30000;
  uint8_t* start_ = nullptr;
  uint8_t* sentPtr_ = nullptr;
  bool blockingFlush_ = true;
  bool throwErrors_ = true;
  bool dumpData_ = false;

 private:
  int32_t writeOut(const uint8_t* data, int32_t length, bool wait);
  void compact();
  void setWindow();
};

// A fixed buffer that never grows; space is unlimited since the sink blocks.
class BufferedNBOutStream : public BufferedOutStream {
 public:
  explicit BufferedNBOutStream(int32_t bufferSize = -1);
  ~BufferedNBOutStream() override;
  int32_t space() override;
};

// Output that its owner switches between non-blocking use under a loop and
// blocking use.
class BufferedLazyOutStream : public BufferedOutStream {
 public:
  using BufferedOutStream::BufferedOutStream;
  ~BufferedLazyOutStream() override;
  // Stores the mode, then writes what is pending (waiting when blocking).
  virtual void setNonBlocking(bool nonBlocking);
};

}  // namespace rdr
