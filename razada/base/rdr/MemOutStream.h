#pragma once

#include "plat/MBuf.h"
#include "plat/SecureHeap.h"
#include "plat/String.h"
#include "rdr/OutStream.h"

namespace rdr {

// Output collected in one growable block, handed over as a block, a byte
// buffer or a text.
class MemOutStream : public OutStream {
 public:
  // initialSize below 0 means 256 (0: nothing until the first write);
  // maxSize 0 means no limit.
  explicit MemOutStream(int32_t initialSize = -1, int32_t maxSize = 0);
  ~MemOutStream() override;

  void writeBytes(const void* data, int32_t length) override;
  int32_t length() const override { return static_cast<int32_t>(ptr_ - start_); }
  int32_t space() override;

  const uint8_t* data() const { return start_; }
  // Forgets what was written, keeping the block.
  void clear();
  // Forgets what was written past length bytes.
  void truncate(int32_t length);
  void setMaxSize(int32_t maxSize);
  int32_t maxSize() const { return maxSize_; }
  // A secure stream keeps its block in the secure heap (what it holds so far
  // moves there now), wipes every block it gives up (growth, clear,
  // destruction) and hands its block to secure buffers only.
  void setSecure(bool secure);

  // Hands the block to the caller (freed with delete[]); the stream is empty.
  uint8_t* release();
  // The buffer takes the block with size length(); its old bytes are wiped
  // first when it is secure. Answers the length.
  int32_t releaseInto(plat::MBuf& out);
  // Makes the data end with a NUL (written and counted unless the last byte
  // already is one), even past a set maximum.
  void terminate();
  // terminate, then the text takes the block.
  void releaseString(plat::String& text);

 protected:
  int32_t overrun(int32_t itemSize, int32_t nItems) override;

 private:
  void cutWindow();
  // A block of size bytes: the secure heap's while secure.
  uint8_t* allocate(int32_t size, bool& inHeap);
  void freeBlock() noexcept;

  uint8_t* start_ = nullptr;
  int32_t capacity_ = 0;
  int32_t maxSize_ = 0;
  bool secure_ = false;
  bool heap_ = false;  // start_ is a block of the secure heap
  [[no_unique_address]] plat::secureHeap::LeakTag tag_;
};

}  // namespace rdr
