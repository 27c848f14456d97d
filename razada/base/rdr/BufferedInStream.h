#pragma once

#include <cstdint>

#include "plat/MBuf.h"
#include "rdr/InStream.h"

namespace rdr {

class OutStream;

// An input stream over an owned buffer that a concrete source refills
// through fillBuffer.
class BufferedInStream : public InStream {
 public:
  static constexpr int32_t kDefaultSize = 16800;

  // A negative size means kDefaultSize.
  explicit BufferedInStream(int32_t bufferSize = -1);
  // Takes the other stream's buffer, window, checkpoint and offset.
  BufferedInStream(BufferedInStream&& other) noexcept;
  ~BufferedInStream() override;

  int32_t pos() const override;

  // A u32 count of the unread bytes, then those bytes.
  void saveUnread(OutStream& os) const;
  // Appends bytes written by saveUnread behind the window; throws
  // "Too much data for InStream buffer" when they do not fit.
  void loadUnread(InStream& is);

  void setSecure(bool secure) { buffer_.setSecure(secure); }
  void setDumpData(bool dump) { dumpData_ = dump; }
  int32_t bufferSize() const { return buffer_.size(); }

 protected:
  bool overrun(int32_t need) override;
  // Places up to maxLength bytes at dest; 0 when none can be had now.
  virtual int32_t fillBuffer(uint8_t* dest, int32_t maxLength) = 0;

  int32_t offset_ = 0;
  plat::MBuf buffer_;
  bool dumpData_ = false;
};

// A buffered input that its owner switches between blocking and
// non-blocking use.
class BufferedNonBlockableInStream : public BufferedInStream {
 public:
  explicit BufferedNonBlockableInStream(int32_t bufferSize = -1) : BufferedInStream(bufferSize) {}
  BufferedNonBlockableInStream(BufferedNonBlockableInStream&& other) noexcept;
  ~BufferedNonBlockableInStream() override;

  virtual void setNonBlocking(bool nonBlocking);
  bool nonBlocking() const { return nonBlocking_; }

 protected:
  bool nonBlocking_ = false;
};

}  // namespace rdr
