/*
 * Drains the output buffer into a descriptor and reports through the callback whether it accepted
 * data. writeBuffer may take only part of the bytes; the base class keeps the rest pending and
 * calls again.
 */
#include "rdr/FdOutStream.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "io/FdManager.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace rdr {

static plat::LogSrc vlog("FdOutStream");

FdOutStream::Callback::~Callback() = default;

FdOutStream::FdOutStream(int fd, int32_t maxBufferSize)
    : BufferedLazyOutStream(-1, maxBufferSize), fd_(fd) {}

FdOutStream::~FdOutStream() {
  try {
    // Done here because the base destructor can no longer reach this class's writeBuffer.
    // Exceptions must not leave a destructor, so a failed last write is dropped.
    flushBuffer(false);
  } catch (plat::Exception&) {
  }
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

int32_t FdOutStream::writeBuffer(const uint8_t* data, int32_t length, bool wait) {
  int32_t count;
  for (;;) {
    const ssize_t n = ::write(fd_, data, static_cast<size_t>(length));
    if (n >= 0) {
      count = static_cast<int32_t>(n);
      break;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      if (!wait) {
        count = 0;
        break;
      }
      if (!io::waitForFd(fd_, timeoutMs(), false, true)) {
        PLAT_ASSERT((throwErrors() || blockingFlush()));
        throw plat::TimedOut("Timed out");
      }
      continue;
    }
    plat::SystemException e("write", err);
    // Only with both flags off is the error logged and reported as nothing taken, without a
    // callback.
    if ((throwErrors() || blockingFlush())) throw e;
    vlog.debug("%s", e.msg());
    const bool needWrite = wait;
    PLAT_ASSERT(!needWrite);
    return 0;
  }
  if (callback_) callback_->outputBlocked(this, count == 0);
  return count;
}

bool FdOutStream::closeOutput() {
  // With bytes pending the shutdown call is not reached, yet the callback still runs.
  if (unflushedBytes() == 0 && ::shutdown(fd_, SHUT_WR) < 0)
    throw plat::SystemException("shutdown(SHUT_WR)", errno);
  if (callback_) callback_->outputClosed(this);
  return true;
}

}  // namespace rdr
