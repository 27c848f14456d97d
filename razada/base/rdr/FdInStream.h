#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>

#include "rdr/BufferedInStream.h"

namespace rdr {

// Buffered input over a descriptor: blocking with a time limit, or
// non-blocking under the thread's loop (a read that finds nothing answers
// would-block).
class FdInStream : public BufferedNonBlockableInStream {
 public:
  explicit FdInStream(int fd, int32_t bufferSize = -1);
  // Takes the other stream's descriptor and buffer, leaving it with -1.
  FdInStream(FdInStream&& other) noexcept;
  ~FdInStream() override;

  int fd() const { return fd_; }
  void setTimeout(int32_t ms) { timeoutMs_ = ms; }
  int32_t timeoutMs() const { return timeoutMs_; }
  // Makes every later refill fail with "Timed out".
  void setTimedOut(bool timedOut) { timedOut_ = timedOut; }
  bool timedOut() const { return timedOut_; }

  // On a Unix-domain socket: read with room for passed descriptors, which
  // wait here (close-on-exec) in the order their bytes came, instead of
  // being lost with a plain read. At most kMaxReceivedFds wait; more are
  // closed.
  static constexpr size_t kMaxReceivedFds = 16;
  void setReceiveFds(bool on) { receiveFds_ = on; }
  // The oldest descriptor received and not yet taken, or -1.
  int takeReceivedFd();

 protected:
  int32_t fillBuffer(uint8_t* dest, int32_t maxLength) override;

  int32_t timeoutMs_ = -1;
  int fd_;
  bool ownsFd_ = false;
  bool timedOut_ = false;
  bool receiveFds_ = false;
  std::deque<int> receivedFds_;

 private:
  ssize_t readWithFds(uint8_t* dest, int32_t maxLength);
};

// The same stream owning its descriptor.
class FdInStreamOwn : public FdInStream {
 public:
  explicit FdInStreamOwn(int fd, int32_t bufferSize = -1) : FdInStream(fd, bufferSize) {
    ownsFd_ = true;
  }
  ~FdInStreamOwn() override;
};

}  // namespace rdr
