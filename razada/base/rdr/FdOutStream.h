#pragma once

#include <cstdint>

#include "rdr/BufferedOutStream.h"

namespace rdr {

// Buffered output over a descriptor. Under a loop the owner makes it
// non-blocking and learns through the callback when the descriptor is full.
class FdOutStream : public BufferedLazyOutStream {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // After every write that reached the descriptor; blocked when it took nothing.
    virtual void outputBlocked(FdOutStream* stream, bool blocked) = 0;
    virtual void outputClosed(FdOutStream* stream) = 0;
  };

  explicit FdOutStream(int fd, int32_t maxBufferSize = -1);
  // Writes what it can without waiting, then closes an owned descriptor.
  ~FdOutStream() override;

  // With nothing pending shuts the write direction down at once; otherwise
  // the owner does so once the pending bytes are out.
  bool closeOutput() override;

  int fd() const { return fd_; }
  void setOwnsFd(bool owns) { ownsFd_ = owns; }
  void setCallback(Callback* callback) { callback_ = callback; }

 protected:
  int32_t writeBuffer(const uint8_t* data, int32_t length, bool wait) override;

  int fd_;
  bool ownsFd_ = false;
  Callback* callback_ = nullptr;
};

}  // namespace rdr
