/*
 * Refills the input buffer from a descriptor, either waiting up to a time limit or answering 0
 * when nothing is ready. fillBuffer picks a plain read or readWithFds, which also queues
 * descriptors passed along with the bytes. Queued descriptors belong to the stream until
 * takeReceivedFd hands them to the caller.
 */
#include "rdr/FdInStream.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "io/FdManager.h"
#include "plat/Exception.h"

namespace rdr {

FdInStream::FdInStream(int fd, int32_t bufferSize)
    : BufferedNonBlockableInStream(bufferSize), fd_(fd) {}

FdInStream::FdInStream(FdInStream&& other) noexcept
    : BufferedNonBlockableInStream(std::move(other)),
      timeoutMs_(other.timeoutMs_),
      fd_(other.fd_),
      ownsFd_(other.ownsFd_),
      timedOut_(other.timedOut_),
      receiveFds_(other.receiveFds_),
      receivedFds_(std::move(other.receivedFds_)) {
  // ownsFd_ stays set in the other stream, but -1 keeps its destructor from closing the
  // descriptor.
  other.fd_ = -1;
  // A moved-from deque need not be empty, and leftovers would be closed twice.
  other.receivedFds_.clear();
}

FdInStream::~FdInStream() {
  for (int fd : receivedFds_) ::close(fd);
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

int FdInStream::takeReceivedFd() {
  if (receivedFds_.empty()) return -1;
  const int fd = receivedFds_.front();
  receivedFds_.pop_front();
  return fd;
}

ssize_t FdInStream::readWithFds(uint8_t* dest, int32_t maxLength) {
  constexpr int kPerRead = 4;
  struct iovec iov = {dest, static_cast<size_t>(maxLength)};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * kPerRead)];
  struct msghdr msg {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  const ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
  if (n < 0) return n;
  for (struct cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
    if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
    // Two descriptors give a payload of 8 bytes with 4-byte ints, so count is 2.
    const size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; i++) {
      int fd;
      memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof(int));
      // Received descriptors are already open in this process, so surplus ones must be closed or
      // they would leak.
      if (receivedFds_.size() < kMaxReceivedFds)
        receivedFds_.push_back(fd);
      else
        ::close(fd);
    }
  }
  return n;
}

FdInStreamOwn::~FdInStreamOwn() = default;

int32_t FdInStream::fillBuffer(uint8_t* dest, int32_t maxLength) {
  for (;;) {
    if (timedOut_) throw plat::TimedOut("Timed out");
    const ssize_t n = receiveFds_ ? readWithFds(dest, maxLength)
                                  : ::read(fd_, dest, static_cast<size_t>(maxLength));
    if (n > 0) return static_cast<int32_t>(n);
    // Reads 0 as the end, which holds because overrun always asks for at least one byte.
    if (n == 0) throw EndOfStream("End of IO stream");
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) throw plat::SystemException("read", err);
    if (nonBlocking()) return 0;
    // The limit applies to each wait, not to the whole read, and only matters if the descriptor
    // itself is non-blocking; otherwise the read does the waiting.
    if (!io::waitForFd(fd_, timeoutMs_, true, false)) throw plat::TimedOut("Timed out");
  }
}

}  // namespace rdr
