#pragma once

#include <cstdint>
#include <vector>

#include "plat/Exception.h"
#include "plat/SecureHeap.h"
#include "plat/SharedPtr.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rdr/Serializable.h"

namespace rdr {

// An in-memory pipe: bytes written at the output end are read at the input
// end, in order, through a queue of fixed-size buffers. Read buffers are
// recycled to the tail of the queue, so a pipe in steady use allocates
// nothing. Writer, reader and callback all run on the owning thread.
class MemIoStream : public InStream, public OutStream, public Serializable {
 public:
  class Callback {
   public:
    // The reader has something to do: data, the end, or an error.
    virtual void dataAvailable(MemIoStream* pipe) = 0;
    // The writer may write again.
    virtual void spaceAvailable(MemIoStream* pipe) = 0;
    virtual int32_t pendingBytes(MemIoStream* pipe) = 0;
    // The answer of the pipe's closeOutput.
    virtual bool outputClosed(MemIoStream* pipe) = 0;
    virtual ~Callback();
  };

  // maxBytes below 0: no practical limit; bufSize below 0 means 2048.
  explicit MemIoStream(Callback* callback = nullptr, int32_t maxBytes = -1, int32_t bufSize = -1);
  ~MemIoStream() override;

  void setMaxBytes(int32_t maxBytes);
  // A secure pipe (one carrying plaintext of an encrypted connection) keeps
  // its buffers in the secure heap (those it has move there now), wipes each
  // once it has been read, and all of them when it goes.
  void setSecure(bool secure);
  // From now on the pipe is secure.
  void wipeWhenSent() override { setSecure(true); }
  void setCallback(Callback* callback) { callback_ = callback; }
  // The reader gets this error (a copy) once it has read every byte written.
  void setError(const plat::Exception& error);
  // Closed, failed, or holding unread bytes.
  bool hasData() const;
  bool closed() const { return closed_; }

  InStream& in() { return *this; }
  OutStream& out() { return *this; }
  int32_t bufSize() const { return bufSize_; }
  int32_t maxBufs() const { return maxBufs_; }
  // Buffers held, spares included.
  int32_t bufferCount() const { return static_cast<int32_t>(tail_ - head_); }

  // Input side.
  int32_t pos() const override;
  void setCheckpoint() override;
  void rewind() override;

  // Output side.
  int32_t length() const override;
  void flush() override;
  int32_t unflushedBytes() override;
  int32_t space() override;
  bool closeOutput() override;

  // The queue, both windows and the checkpoint, each buffer with the length
  // of the bytes it holds; restored into a pipe of the same buffer size.
  void serialize(OutStream& out) override;
  void deserialize(InStream& in) override;

 protected:
  bool overrun(int32_t need) override;
  int32_t overrun(int32_t itemSize, int32_t nItems) override;

 private:
  struct Item {
    uint8_t* begin;
    uint8_t* end;  // where written data stops once the writer moved on
  };

  Item& at(int32_t i) { return ring_[(head_ + uint64_t(i)) & (ring_.size() - 1)]; }
  const Item& at(int32_t i) const { return ring_[(head_ + uint64_t(i)) & (ring_.size() - 1)]; }
  void pushBack(const Item& item);
  Item newBuffer();
  void freeBuffer(uint8_t* b) noexcept;
  void moveToSecureHeap();
  // Moves n read buffers from the head to the tail as spares.
  void recycle(int32_t n);
  // Bytes from (i, p) to (j, q), buffer indexes and positions in them.
  uint32_t span(int32_t i, const uint8_t* p, int32_t j, const uint8_t* q) const;
  uint32_t unread() const;
  [[noreturn]] void throwError() const;

  std::vector<Item> ring_;  // power-of-two capacity
  uint64_t head_ = 0;
  uint64_t tail_ = 0;
  Callback* callback_;
  plat::SharedPtr<plat::Exception> error_;
  int32_t bufSize_;
  int32_t maxBufs_ = 1;
  int32_t isIdx_ = 0;
  int32_t osIdx_ = 0;
  bool closed_ = false;
  bool secure_ = false;
  bool heap_ = false;                            // the buffers are blocks of the secure heap
  std::vector<plat::secureHeap::LeakTag> tags_;  // one for each buffer in the heap
};

}  // namespace rdr
