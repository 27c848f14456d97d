#pragma once

#include <cstdint>

#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/MBuf.h"
#include "plat/String.h"
#include "rdr/Exceptions.h"

namespace rdr {

// A byte input stream seen through a window [ptr, end) that a concrete stream
// refills in overrun. Typed items are big-endian and read straight from the
// window. A parser that must not block sets a checkpoint after each finished
// step; when data runs out a rewindable stream goes back to it and either
// answers false or throws BlockException, and the parser starts the step
// again once more data has arrived.
class InStream {
 public:
  virtual ~InStream();

  // Bytes consumed since the stream began.
  virtual int32_t pos() const = 0;
  virtual void setCheckpoint();
  virtual void rewind();
  virtual void reposition(int32_t position);
  // True when the stream knows that nothing is left.
  virtual bool atEnd();

  // The one gate to overrun: makes at least one byte available (not
  // necessarily size bytes). False, or BlockException with throwOnBlock, when
  // no data can be had now.
  bool check(bool throwOnBlock, int32_t size);

  int32_t nUnread() const { return static_cast<int32_t>(end_ - ptr_); }
  const uint8_t* getPtr() const { return ptr_; }
  const uint8_t* getEnd() const { return end_; }
  void setPtr(const uint8_t* p) {
    [[maybe_unused]] const uint8_t* ptr = ptr_;
    [[maybe_unused]] const uint8_t* end = end_;
    PLAT_ASSERT(p >= ptr && p <= end);
    ptr_ = p;
  }
  // Steps over n bytes already in the window; answers where they start.
  const uint8_t* consume(int32_t n) {
    PLAT_ASSERT(nUnread() >= n);
    const uint8_t* p = ptr_;
    ptr_ += n;
    return p;
  }

  uint8_t readU8() {
    if (ptr_ == end_) [[unlikely]]
      check(true, 1);
    return *ptr_++;
  }
  uint16_t readU16() {
    if (end_ - ptr_ < 2) [[unlikely]]
      return static_cast<uint16_t>(readSlow(2));
    uint16_t v = static_cast<uint16_t>((ptr_[0] << 8) | ptr_[1]);
    ptr_ += 2;
    return v;
  }
  uint32_t readU32() {
    if (end_ - ptr_ < 4) [[unlikely]]
      return static_cast<uint32_t>(readSlow(4));
    uint32_t v = load32(ptr_);
    ptr_ += 4;
    return v;
  }
  uint64_t readU64() {
    if (end_ - ptr_ < 8) [[unlikely]]
      return readSlow(8);
    uint64_t v = (uint64_t(load32(ptr_)) << 32) | load32(ptr_ + 4);
    ptr_ += 8;
    return v;
  }
  int8_t readS8() { return static_cast<int8_t>(readU8()); }
  int16_t readS16() { return static_cast<int16_t>(readU16()); }
  int32_t readS32() { return static_cast<int32_t>(readU32()); }
  int64_t readS64() { return static_cast<int64_t>(readU64()); }

  // n bytes: a pointer into the window when they lie there together (valid
  // until the next read), else copied into buf.
  const uint8_t* readBytes(void* buf, int32_t n);
  // n bytes always copied into dst.
  void copyBytes(void* dst, int32_t n);
  void skip(int32_t n);

  // n bytes as a new NUL-terminated text; invalid UTF-8 repaired when asked.
  plat::String readStringBytes(int32_t n, bool fixUtf8 = false);
  // A u32 length, then the bytes; a length above maxLength throws
  // StringTooLongException before any byte of the text is read.
  plat::String readString(int32_t maxLength, bool fixUtf8 = false);
  // A u8 length, then the bytes.
  plat::String readString8(bool fixUtf8 = false);
  void readDString(int32_t n, plat::DString& text, bool fixUtf8 = false);
  // Reads a line up to LF (not stored), dropping every CR. maxLength 0 means
  // 262144; a longer line empties text and throws StringTooLongException. A
  // partial last line before the end of the data is returned. With fixUtf8
  // the answer is false when the line had to be repaired.
  bool readLine(plat::DString& text, int32_t maxLength = 0, bool* sawNul = nullptr,
                bool fixUtf8 = false);
  // A value below bound drawn from the stream's u32 values (bound 0: raw).
  uint32_t readUniformU32(uint32_t bound);
  plat::MBuf readMBuf(int32_t n);

  // As many whole items as lie together in the window (at most *nItems,
  // which is lowered to the count), or one item copied into buf.
  const uint8_t* getItems(void* buf, int32_t itemSize, int32_t* nItems);
  // As getItems without the copy: null when no whole item is available now.
  const uint8_t* getItemsNoWait(int32_t itemSize, int32_t* nItems, bool throwOnBlock);

  bool rewindable() const { return rewindable_; }
  void setRewindable(bool rewindable) { rewindable_ = rewindable; }
  int32_t checkpointPos() const { return checkpointPos_; }

 protected:
  InStream() = default;
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;

  // Makes more bytes available, ideally need of them together. True when the
  // window was refilled (perhaps with fewer), false (or BlockException) when
  // no data can be had now.
  virtual bool overrun(int32_t need) = 0;

  static uint32_t load32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }

  const uint8_t* ptr_ = nullptr;
  const uint8_t* end_ = nullptr;
  const uint8_t* checkpointPtr_ = nullptr;
  int32_t checkpointPos_ = 0;
  bool rewindable_ = true;

 private:
  uint64_t readSlow(int size);
};

}  // namespace rdr
