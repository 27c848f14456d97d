#include "io/FdTransfer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/FdIo.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/FdInStream.h"
#include "rdr/InStream.h"

namespace io {

void fdTransferOut(int socketFd, int fd) {
  char byte = 'W';
  struct iovec iov = {&byte, 1};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  memset(control, 0, sizeof(control));
  struct msghdr msg {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  struct cmsghdr* cm = CMSG_FIRSTHDR(&msg);
  cm->cmsg_level = SOL_SOCKET;
  cm->cmsg_type = SCM_RIGHTS;
  cm->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(cm), &fd, sizeof(int));
  ssize_t n;
  do {
    n = sendmsg(socketFd, &msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n != 1) throw plat::SystemException("fdTransferOut failed", n < 0 ? errno : EIO);
}

int fdTransferIn(int socketFd, rdr::InStream* is) {
  char byte = 0;
  struct iovec iov = {&byte, 1};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  struct msghdr msg {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n;
  do {
    n = recvmsg(socketFd, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n == 0) throw rdr::EndOfStream("fdTransferIn end of stream");
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (is) is->rewind();
      throw rdr::BlockException();
    }
    throw plat::SystemException("fdTransferIn failed", errno);
  }
  int fd = -1;
  struct cmsghdr* cm = CMSG_FIRSTHDR(&msg);
  if (cm && cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_RIGHTS &&
      cm->cmsg_len == CMSG_LEN(sizeof(int)))
    memcpy(&fd, CMSG_DATA(cm), sizeof(int));
  if (fd < 0 || (msg.msg_flags & MSG_CTRUNC)) {
    if (fd >= 0) close(fd);
    throw plat::Exception("fdTransferIn failed");
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

namespace {
int socketOf(Io* io) {
  FdIo* fdIo = dynamic_cast<FdIo*>(io);
  PLAT_ASSERT(fdIo);
  return fdIo->fd();
}
}  // namespace

void fdTransferOut(Io* io, int fd) { fdTransferOut(socketOf(io), fd); }

void receiveFds(Io* io) {
  FdIo* fdIo = dynamic_cast<FdIo*>(io);
  PLAT_ASSERT(fdIo);
  fdIo->fdIn().setReceiveFds(true);
}

int fdTransferIn(Io* io, rdr::InStream* is) {
  if (!is) return fdTransferIn(socketOf(io), nullptr);
  FdIo* fdIo = dynamic_cast<FdIo*>(io);
  PLAT_ASSERT(fdIo);
  // The byte travels in the stream; its descriptor waits in the connection's
  // input, which took both in one read.
  if (is->atEnd()) throw plat::Exception("fdTransferIn failed");
  if (!is->check(false, 1)) {
    is->rewind();
    throw rdr::BlockException();
  }
  is->readU8();
  int fd = fdIo->fdIn().takeReceivedFd();
  if (fd < 0) throw plat::Exception("fdTransferIn failed");
  return fd;
}

}  // namespace io
