#include "rdr/FdInStream.h"

#include <errno.h>
#include <unistd.h>

#include <utility>

#include "io/FdManager.h"
#include "plat/Exception.h"

namespace rdr {

FdInStream::FdInStream(int fd, int32_t bufferSize) : BufferedNonBlockableInStream(bufferSize), fd_(fd) {}

FdInStream::FdInStream(FdInStream&& other) noexcept
    : BufferedNonBlockableInStream(std::move(other)),
      timeoutMs_(other.timeoutMs_),
      fd_(other.fd_),
      ownsFd_(other.ownsFd_),
      timedOut_(other.timedOut_) {
  other.fd_ = -1;
}

FdInStream::~FdInStream() {
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

FdInStreamOwn::~FdInStreamOwn() = default;

int32_t FdInStream::fillBuffer(uint8_t* dest, int32_t maxLength) {
  for (;;) {
    if (timedOut_) throw plat::TimedOut("Timed out");
    const ssize_t n = ::read(fd_, dest, static_cast<size_t>(maxLength));
    if (n > 0) return static_cast<int32_t>(n);
    if (n == 0) throw EndOfStream("End of IO stream");
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) throw plat::SystemException("read", err);
    if (nonBlocking()) return 0;
    if (!io::waitForFd(fd_, timeoutMs_, true, false)) throw plat::TimedOut("Timed out");
  }
}

}  // namespace rdr
