#include "os/NamedPipe.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include "io/Endpoint.h"
#include "io/TcpIo.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"

namespace os {

static plat::LogSrc vlog("NamedPipeListener");

static plat::IntParameter gRefreshInterval("_UnixSocketRefreshInterval", "", 3600, false, nullptr,
                                           0, 2147483647);

int32_t refreshIntervalMs(int seconds) {
  if (seconds >= 2147484) return 2147483647;
  return seconds * 1000;
}

namespace {

// Fills the address; a path that does not fit its field is refused.
bool fillAddress(struct sockaddr_un& sa, const char* path) {
  memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  if (!path || strlen(path) >= sizeof sa.sun_path) return false;
  strcpy(sa.sun_path, path);
  return true;
}

bool peerCred(int fd, struct ucred& cred) {
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred;
}

}  // namespace

// ---- NamedPipeListener ----

NamedPipeListener::NamedPipeListener(const char* path, const NamedPipeOptions& options)
    : io::FdHandler(-1, true),
      path_(path),
      options_(options),
      refreshTimer_(this),
      backoffTimer_(this) {
  if (!options_.replace && UnixIo::isNameBound(path, options_.datagram))
    throw plat::SystemException("name already bound", EADDRINUSE);
  create();
  refreshTimer_.start(refreshIntervalMs(gRefreshInterval));
}

NamedPipeListener::~NamedPipeListener() {
  setAcceptor(nullptr);
  if (path_) ::unlink(path_.get());
  refreshTimer_.cancel();
  backoffTimer_.cancel();
}

void NamedPipeListener::create() {
  struct sockaddr_un sa;
  if (!fillAddress(sa, path_.get())) throw plat::SystemException("NamedPipeListener", ENAMETOOLONG);
  const bool chownToOwner = options_.owner != NamedPipeOptions::kNoOwner && ::geteuid() == 0;
  if (options_.makeFolder) {
    // The folder may have gone since the start (a cleaner of the temporary
    // folder) and come back as someone else's, open to others or as a link:
    // then it is not used. Only a folder made here is given to the owner.
    plat::String dir = plat::dirName(path_.get());
    if (::mkdir(dir.get(), 0700) == 0) {
      if (chownToOwner) {
        const int dfd = ::open(dir.get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool given = dfd >= 0 && ::fchown(dfd, options_.owner, static_cast<gid_t>(-1)) == 0;
        const int err = errno;
        if (dfd >= 0) ::close(dfd);
        if (!given)
          throw plat::SystemExceptionFmt("chown(%s,%d,%d)", err, dir.get(),
                                         static_cast<int>(options_.owner), -1);
      }
    } else if (errno != EEXIST) {
      throw plat::SystemExceptionFmt("mkDir(%s)", errno, dir.get());
    }
    struct stat st;
    if (::lstat(dir.get(), &st) < 0) throw plat::SystemExceptionFmt("lstat(%s)", errno, dir.get());
    // Root may listen in the folder of the user its caller named; a folder
    // made again later must be that same user's.
    const uid_t me = ::geteuid();
    const uint32_t wanted = chownToOwner ? options_.owner : folderOwner_;
    if (!S_ISDIR(st.st_mode))
      throw plat::SystemExceptionFmt("socketDir(%s): not a folder", ENOTDIR, dir.get());
    if (st.st_uid != me && st.st_uid != wanted &&
        !(me == 0 && wanted == NamedPipeOptions::kNoOwner))
      throw plat::SystemExceptionFmt("socketDir(%s): owned by another user", EPERM, dir.get());
    if (st.st_mode & (S_IRWXG | S_IRWXO))
      throw plat::SystemExceptionFmt("socketDir(%s): open to other users", EPERM, dir.get());
    folderOwner_ = st.st_uid;
  }
  const int fd = socketNoInherit(AF_UNIX, options_.datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) throw plat::SystemException("socket", errno);
  ::unlink(path_.get());
  const mode_t old = ::umask(options_.ownerOnly ? 0177 : 0111);
  const int r = ::bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa);
  const int bindErr = errno;
  ::umask(old);
  if (r < 0) {
    ::close(fd);
    throw plat::SystemException("bind", bindErr);
  }
  if (chownToOwner && ::chown(path_.get(), options_.owner, static_cast<gid_t>(-1)) < 0) {
    const int err = errno;
    ::close(fd);
    throw plat::SystemExceptionFmt("chown(%s,%d,%d)", err, path_.get(),
                                   static_cast<int>(options_.owner), -1);
  }
  try {
    plat::fileMakeSticky(path_.get());
  } catch (plat::Exception& e) {
    vlog.debug("Failed to set sticky bit on %s: %s", path_.get(), e.msg());
  }
  if (!options_.datagram && ::listen(fd, 5) < 0) {
    const int err = errno;
    ::close(fd);
    throw plat::SystemException("listen", err);
  }
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = fd;
  ownsFd_ = true;
  setBlocking(fd_, false);
}

void NamedPipeListener::watch(bool on) {
  if (on) {
    if (!manager_) {
      manager_ = io::FdManager::current();
      if (!manager_) return;
      manager_->setRegistered(this, true);
    }
    manager_->setInterest(this, true, false, false, true);
  } else if (manager_) {
    manager_->setInterest(this, false, false);
    manager_->setRegistered(this, false);
    manager_ = nullptr;
  }
}

void NamedPipeListener::setAcceptor(io::IoAcceptor* acceptor) {
  acceptor_ = acceptor;
  watch(acceptor != nullptr);
}

io::Io* NamedPipeListener::acceptIo() {
  int fd;
  try {
    fd = acceptSocket(fd_);
  } catch (plat::SystemException& e) {
    if (acceptor_ && (e.err() == ENFILE || e.err() == EMFILE)) {
      // Out of descriptors: stop watching for a while rather than spin.
      vlog.error("%s", e.msg());
      watch(false);
      backoffTimer_.start(1000);
      return nullptr;
    }
    throw;
  }
  if (fd < 0) return nullptr;
  return new UnixIo(path_.get(), fd, false);
}

void NamedPipeListener::fdReadable() {
  // One connection per call: the acceptor may delete this listener, and the
  // loop calls again while more are waiting.
  if (!acceptor_) return;
  if (io::Io* io = acceptIo()) acceptor_->ioAccept(io);
}

void NamedPipeListener::fdManagerGone() { manager_ = nullptr; }

void NamedPipeListener::refresh() {
  if (plat::pathExists(path_.get())) {
    ::utime(path_.get(), nullptr);
    return;
  }
  vlog.debug("Recreating socket: %s", path_.get());
  io::IoAcceptor* acceptor = acceptor_;
  setAcceptor(nullptr);
  try {
    create();
  } catch (plat::Exception& e) {
    vlog.debug("Failed to recreate socket: %s", e.msg());
  }
  setAcceptor(acceptor);
}

bool NamedPipeListener::timerExpired(plat::Timer* timer) {
  if (timer == &backoffTimer_) {
    if (acceptor_) watch(true);
    return false;
  }
  refresh();
  return true;
}

// ---- UnixIo ----

int UnixIo::connectUnix(const char* path, bool datagram, bool nonBlocking) {
  struct sockaddr_un sa;
  if (!fillAddress(sa, path)) throw plat::SystemException("UnixIo", ENAMETOOLONG);
  const int fd = socketNoInherit(AF_UNIX, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) throw plat::SystemException("socket", errno);
  if (nonBlocking) {
    try {
      setBlocking(fd, false);
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    const int err = errno;
    ::close(fd);
    throw plat::SystemException("connect", err);
  }
  return fd;
}

bool UnixIo::isNameBound(const char* path, bool datagram) {
  try {
    ::close(connectUnix(path, datagram, !datagram));
    return true;
  } catch (plat::SystemException& e) {
    if (e.err() == ENOENT || e.err() == EDESTADDRREQ || e.err() == ECONNREFUSED) return false;
    if (e.err() == EAGAIN && !datagram) return true;
    throw;
  }
}

UnixIo::UnixIo(const char* path, int fd, bool datagram)
    : io::FdIo(fd >= 0 ? fd : connectUnix(path, datagram, false), true, false, -1, -1, true),
      path_(path),
      client_(fd < 0) {
  setFlag(io::Io::kSecureTransport);
}

UnixIo::~UnixIo() {}

const char* UnixIo::displayName() {
  if (!name_.length()) {
    name_.appendf("<unix-%s-%s", client_ ? "client" : "server", path_ ? path_.get() : "anon");
    struct ucred cred;
    if (peerCred(fd(), cred)) name_.appendf("-uid-%u", static_cast<unsigned>(cred.uid));
    name_.append(">");
  }
  return name_.get();
}

const char* UnixIo::peerEndpoint() {
  if (peerDone_) return peer_.c_str();
  peerDone_ = true;
  struct sockaddr_un sa;
  socklen_t len = sizeof sa;
  memset(&sa, 0, sizeof sa);
  if (::getpeername(fd(), reinterpret_cast<struct sockaddr*>(&sa), &len) < 0 || len < 3 ||
      sa.sun_path[0] != '/') {
    peer_ = plat::String("");
    return peer_.c_str();
  }
  plat::DString text("[unix:");
  plat::String path(sa.sun_path, static_cast<int>(strnlen(sa.sun_path, sizeof sa.sun_path)));
  char* cursor = path.buf();
  bool first = true;
  while (cursor) {
    char* slash = strchr(cursor, '/');
    if (slash) *slash = 0;
    if (!first) text.append("/");
    first = false;
    text.append(io::uriEscape(cursor).get());
    cursor = slash ? slash + 1 : nullptr;
  }
  text.append("]");
  peer_ = text.take();
  return peer_.c_str();
}

uid_t UnixIo::getPeerEuid() {
  struct ucred cred;
  if (!peerCred(fd(), cred)) throw plat::SystemException("getPeerEuid", errno);
  return cred.uid;
}

pid_t UnixIo::getPeerPid() {
  struct ucred cred;
  return peerCred(fd(), cred) && cred.pid > 0 ? cred.pid : -1;
}

uid_t namedPipeCredCheck(io::Io* io, uid_t uid) {
  UnixIo* uio = dynamic_cast<UnixIo*>(io);
  if (!uio) throw plat::Exception("namedPipeCredCheck: uid mismatch");
  const uid_t peer = uio->getPeerEuid();
  if (peer != uid) throw plat::Exception("namedPipeCredCheck: uid mismatch");
  return peer;
}

io::Io* ioFromFd(int fd) {
  setInheritable(fd, false);
  if (socketType(fd) == SOCK_STREAM) {
    const int family = socketFamily(fd);
    if (family == AF_INET || family == AF_INET6) return new io::TcpIo(fd, true);
    if (family == AF_UNIX) return new UnixIo(nullptr, fd, false);
  }
  return new io::FdIo(fd, true, false, -1, -1, true);
}

}  // namespace os
