#pragma once

#include <cstdint>
#include <utility>

#include "plat/MBuf.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rdr/StreamCount.h"

namespace rdr {

// An input stream over an owned buffer that a concrete source refills
// through fillBuffer.
class BufferedInStream : public InStream {
 public:
  static constexpr int32_t kDefaultSize = 16800;

  // A size below 0 means kDefaultSize.
  explicit BufferedInStream(int32_t bufferSize = -1);
  // Takes the other's buffer, window, checkpoint and counts, leaving it empty.
  BufferedInStream(BufferedInStream&& other) noexcept;
  ~BufferedInStream() override;

  int32_t pos() const override { return wrapAdd(offset_, ptr_ - start()); }

  // Writes the unread bytes as a u32 count and the bytes, for another owner.
  void saveUnread(OutStream& out);
  // Reads what saveUnread wrote and appends it to the window; throws "Too
  // much data for InStream buffer" when it does not fit behind the window.
  void loadUnread(InStream& in);

  int32_t bufferSize() const { return buffer_.size(); }
  // Lets the buffer grow, up to maxSize bytes, when a read needs more than
  // it holds from the checkpoint on (a non-blocking reader that starts over
  // keeps its whole message). A smaller value stops further growth.
  void setMaxBufferSize(int32_t maxSize) { maxSize_ = maxSize; }
  int32_t maxBufferSize() const { return maxSize_ > buffer_.size() ? maxSize_ : buffer_.size(); }
  // A secure buffer lives in the secure heap and is wiped before it is freed.
  void setSecure(bool secure);
  // Dumps every refill in hexadecimal on standard error.
  void setDumpData(bool dump) { dumpData_ = dump; }

 protected:
  bool overrun(int32_t need) override;
  // Places up to maxLength bytes at dest; 0 when none can be had without waiting.
  virtual int32_t fillBuffer(uint8_t* dest, int32_t maxLength) = 0;

  uint8_t* start() const { return const_cast<uint8_t*>(buffer_.data()); }
  uint8_t* bufferEnd() const { return start() + buffer_.size(); }

  int32_t offset_ = 0;

 private:
  // Makes room for need bytes at ptr_ when the limit allows it.
  void grow(int32_t need);

  plat::MBuf buffer_;
  int32_t maxSize_ = 0;
  bool dumpData_ = false;
};

// A buffered input whose source can be switched between blocking and
// non-blocking reads; the concrete source consults nonBlocking() when it fills.
class BufferedNonBlockableInStream : public BufferedInStream {
 public:
  explicit BufferedNonBlockableInStream(int32_t bufferSize = -1) : BufferedInStream(bufferSize) {}
  BufferedNonBlockableInStream(BufferedNonBlockableInStream&& other) noexcept
      : BufferedInStream(std::move(other)), nonBlocking_(other.nonBlocking_) {}

  // Non-blocking use makes the stream rewindable, so a read that finds no
  // data goes back to the last checkpoint.
  virtual void setNonBlocking(bool nonBlocking);
  bool nonBlocking() const { return nonBlocking_; }

 private:
  bool nonBlocking_ = false;
};

}  // namespace rdr
