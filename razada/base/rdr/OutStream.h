#pragma once

#include <cstdint>
#include <cstring>

#include "plat/Assert.h"

namespace rdr {

// A byte output stream seen through a window [ptr, end) that a concrete
// stream drains or grows in overrun. Typed items are big-endian.
class OutStream {
 public:
  virtual ~OutStream();

  // Copies into the window, asking overrun for more room as it fills.
  virtual void writeBytes(const void* data, int32_t length);
  // Bytes written since the stream began.
  virtual int32_t length() const = 0;
  virtual void flush();
  // The innermost stream of a chain of wrappers.
  virtual OutStream* bottomStream();
  // Bytes accepted but not yet delivered.
  virtual int32_t unflushedBytes();
  // Bytes that can still be accepted (2147483647 for unlimited streams).
  virtual int32_t space() = 0;
  // Ends the output direction; false when the stream has none to end.
  virtual bool closeOutput();
  virtual void setThrowErrors(bool throwErrors);
  // The bytes written so far held a secret: the stream's own buffers wipe
  // them once they are delivered (and whatever copies buffer moves left).
  // Streams whose buffers are wiped anyway, or that keep none, do nothing.
  virtual void wipeWhenSent() {}

  void writeU8(uint8_t v) {
    if (ptr_ == end_) [[unlikely]]
      overrun(1, 1);
    *ptr_++ = v;
  }
  void writeU16(uint16_t v) {
    makeRoom(2);
    ptr_[0] = static_cast<uint8_t>(v >> 8);
    ptr_[1] = static_cast<uint8_t>(v);
    ptr_ += 2;
  }
  void writeU32(uint32_t v) {
    makeRoom(4);
    store32(ptr_, v);
    ptr_ += 4;
  }
  void writeU64(uint64_t v) {
    makeRoom(8);
    store32(ptr_, static_cast<uint32_t>(v >> 32));
    store32(ptr_ + 4, static_cast<uint32_t>(v));
    ptr_ += 8;
  }
  void writeS8(int8_t v) { writeU8(static_cast<uint8_t>(v)); }
  void writeS16(int16_t v) { writeU16(static_cast<uint16_t>(v)); }
  void writeS32(int32_t v) { writeU32(static_cast<uint32_t>(v)); }
  void writeS64(int64_t v) { writeU64(static_cast<uint64_t>(v)); }

  // A u32 length (the text's, at most length bytes when length >= 0) and the bytes.
  void writeString(const char* text, int32_t length = -1);
  // A u8 length and the bytes, cut at 255.
  void writeString8(const char* text);
  // Steps over n bytes that the caller fills in later.
  void reserveBytes(int32_t n);

  // Makes n bytes of room in the window; answers the free bytes.
  int32_t makeRoom(int32_t n) {
    if (end_ - ptr_ < n) overrun(n, 1);
    return static_cast<int32_t>(end_ - ptr_);
  }
  uint8_t* getPtr() const { return ptr_; }
  uint8_t* getEnd() const { return end_; }
  void setPtr(uint8_t* p) {
    [[maybe_unused]] uint8_t* ptr = ptr_;
    [[maybe_unused]] uint8_t* end = end_;
    PLAT_ASSERT(p >= ptr && p <= end);
    ptr_ = p;
  }

 protected:
  OutStream() = default;
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Called when fewer than itemSize bytes are free: makes room and answers
  // how many whole items fit now (at least 1, at most nItems).
  virtual int32_t overrun(int32_t itemSize, int32_t nItems) = 0;

  static void store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
  }

  uint8_t* ptr_ = nullptr;
  uint8_t* end_ = nullptr;
};

}  // namespace rdr
