#include "os/SocketUtil.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/IpInfo.h"
#include "os/Accounts.h"
#include "os/AppInfo.h"
#include "os/SocketUtilDetail.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"
#include "plat/StrUtil.h"

namespace os {

static plat::LogSrc vlog("SocketUtil");

namespace {

bool socketLayerDone = false;
bool limitsSaved = false;
struct rlimit savedLimits;
bool noDupfdCloexec = false;
int dscpValue = 0;

constexpr rlim_t kSelectableFds = 1024;

// Closes the descriptor unless released; keeps errno across the close.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

bool setInheritableNoThrow(int fd, bool inheritable) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return false;
  const int wanted = inheritable ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC);
  return wanted == flags || ::fcntl(fd, F_SETFD, wanted) == 0;
}

void setInheritable(int fd, bool inheritable, bool closeOnFailure) {
  if (setInheritableNoThrow(fd, inheritable)) return;
  const int err = errno;
  if (closeOnFailure) ::close(fd);
  throw plat::SystemException("setInheritable", err);
}

bool getInheritable(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) throw plat::SystemException("getInheritable", errno);
  return !(flags & FD_CLOEXEC);
}

void setBlocking(int fd, bool blocking) {
  if (::fcntl(fd, F_SETFL, blocking ? 0 : O_NONBLOCK) < 0)
    throw plat::SystemException("setBlocking", errno);
}

int dupNoInherit(int fd) {
  if (!noDupfdCloexec) {
    const int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (d >= 0) return d;
    const int err = errno;
    bool unavailable = err == EINVAL;
    if (err == EBADF) {
      const int probe = ::dup(fd);
      if (probe >= 0) {
        ::close(probe);
        unavailable = true;
      }
    }
    if (!unavailable) throw plat::SystemException("fcntl(F_DUPFD_CLOEXEC)", err);
    noDupfdCloexec = true;
  }
  const int d = ::dup(fd);
  if (d < 0) throw plat::SystemException("dup", errno);
  setInheritable(d, false, true);
  return d;
}

bool dup2NoInheritNoThrow(int oldFd, int newFd) {
  if (oldFd == newFd) {
    errno = EINVAL;
    return false;
  }
  // dup3 sets close-on-exec in the same step.
  return ::dup3(oldFd, newFd, O_CLOEXEC) >= 0;
}

int dup2NoInherit(int oldFd, int newFd) {
  if (!dup2NoInheritNoThrow(oldFd, newFd)) throw plat::SystemException("dup2", errno);
  return newFd;
}

void pipeNoInherit(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) < 0) throw plat::SystemException("pipe", errno);
}

void socketPairNoInherit(int fds[2]) {
  initSocketLayer();
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0)
    throw plat::SystemException("socketpair", errno);
}

void closeFd(int fd) { ::close(fd); }

void initSocketLayer() {
  if (socketLayerDone) return;
  socketLayerDone = true;
  struct sigaction current;
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
      current.sa_handler == SIG_DFL) {
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
  }
  struct rlimit lim;
  if (::getrlimit(RLIMIT_NOFILE, &lim) < 0) {
    vlog.error("%s", plat::SystemException("getrlimit(RLIMIT_NOFILE)", errno).msg());
    return;
  }
  savedLimits = lim;
  limitsSaved = true;
  if (lim.rlim_cur <= kSelectableFds) return;
  lim.rlim_cur = kSelectableFds;
  if (::setrlimit(RLIMIT_NOFILE, &lim) < 0)
    vlog.error("%s", plat::SystemException("setrlimit(RLIMIT_NOFILE)", errno).msg());
}

void resetForExec(bool restoreLimit) {
  ::signal(SIGPIPE, SIG_DFL);
  if (!limitsSaved || !restoreLimit) return;
  struct rlimit lim;
  if (::getrlimit(RLIMIT_NOFILE, &lim) < 0) return;
  lim.rlim_cur = savedLimits.rlim_cur;
  if (lim.rlim_max != RLIM_INFINITY && lim.rlim_cur > lim.rlim_max) lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
}

int socketNoInherit(int domain, int type, int protocol) {
  initSocketLayer();
  // Close-on-exec from the start: no window in which a fork could inherit it.
  return ::socket(domain, type | SOCK_CLOEXEC, protocol);
}

int bindSocket(const io::IpInfo& address, int type, bool reusePort) {
  const int fd = socketNoInherit(address.family(), type, 0);
  if (fd < 0) throw plat::SystemException("socket", errno);
  FdCloser closer(fd);
  const int one = 1;
  if (type == SOCK_STREAM && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0)
    throw plat::SystemException("setsockopt", errno);
  if (reusePort && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) < 0)
    throw plat::SystemException("setsockopt", errno);
  if (address.family() == AF_INET6 &&
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) < 0)
    vlog.debug("%s", plat::SystemException("setsockopt(IPV6_V6ONLY)", errno).msg());
  if (::bind(fd, address.sockaddrPtr(), address.length()) < 0)
    throw plat::SystemException("bind", errno);
  if (type == SOCK_DGRAM) applyDscp(fd);
  return closer.release();
}

int connectSocket(const io::IpInfo& address, int type, bool blocking) {
  const int fd = socketNoInherit(address.family(), type, 0);
  if (fd < 0) throw plat::SystemException("socket", errno);
  FdCloser closer(fd);
  if (!blocking) setBlocking(fd, false);
  connectFd(fd, address, type);
  return closer.release();
}

void connectFd(int fd, const io::IpInfo& address, int type) {
  int r;
  do {
    r = ::connect(fd, address.sockaddrPtr(), address.length());
  } while (r < 0 && errno == EINTR);
  if (r < 0 && errno != EINPROGRESS) throw plat::SystemException("connect", errno);
  if (type != SOCK_STREAM) applyDscp(fd);
}

int acceptSocket(int listenFd) {
  int fd;
  do {
    // accept4 makes the socket close-on-exec atomically.
    fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return -1;
    throw plat::SystemException("accept", errno);
  }
  applyDscp(fd);
  return fd;
}

void setDscp(int value) { dscpValue = value; }

int getDscp() { return dscpValue; }

void applyDscp(int fd) {
  if (dscpValue <= 0) return;
  const int family = socketFamily(fd);
  const int tos = dscpValue * 4;
  int r = 0;
  if (family == AF_INET)
    r = ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  else if (family == AF_INET6)
    r = ::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
  if (r < 0) vlog.debug("setsockopt(DSCP, %d): %s", dscpValue, strerror(errno));
}

void applyDscpIfValid(int fd) {
  if (fd >= 0) applyDscp(fd);
}

namespace detail {

int growBuffer(int wanted, const char* optionName, const std::function<int(int&)>& get,
               const std::function<int(int)>& set) {
  int current = 0;
  if (int err = get(current)) throw plat::SystemExceptionFmt("getsockopt(%s)", err, optionName);
  if (current >= wanted || current <= 0) return current;
  for (;;) {
    const int err = set(wanted);
    if (err == 0) {
      int now = 0;
      if (int e = get(now)) throw plat::SystemExceptionFmt("getsockopt(%s)", e, optionName);
      return now;
    }
    if (err != ENOMEM && err != ENOBUFS)
      throw plat::SystemExceptionFmt("setsockopt(%s)", err, optionName);
    wanted = (wanted / 5) * 4;
    if (wanted <= current) return current;
  }
}

}  // namespace detail

int growSocketBuffer(int fd, int wanted, int option, const char* optionName) {
  return detail::growBuffer(
      wanted, optionName,
      [fd, option](int& v) {
        socklen_t len = sizeof v;
        return ::getsockopt(fd, SOL_SOCKET, option, &v, &len) < 0 ? errno : 0;
      },
      [fd, option](int v) {
        return ::setsockopt(fd, SOL_SOCKET, option, &v, sizeof v) < 0 ? errno : 0;
      });
}

int setReceiveBufferSize(int fd, int bytes) {
  const int size = growSocketBuffer(fd, bytes, SO_RCVBUF, "SO_RCVBUF");
  vlog.debug("Using receive buffer size of %d KiB", size / 1024);
  return size;
}

int setSendBufferSize(int fd, int bytes) {
  const int size = growSocketBuffer(fd, bytes, SO_SNDBUF, "SO_SNDBUF");
  vlog.debug("Using send buffer size of %d KiB", size / 1024);
  return size;
}

bool isSocket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int socketType(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) < 0 ? -1 : type;
}

int socketFamily(int fd) {
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  memset(&ss, 0, sizeof ss);
  if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&ss), &len) < 0) return -1;
  if (len < sizeof(sa_family_t)) return AF_UNIX;
  return ss.ss_family;
}

bool isIpv6Family(int family) { return family == AF_INET6; }

const char* tmpDir() { return "/tmp"; }

plat::String tmpSocketDirPath(const char* user) {
  plat::DString path("%s/.%s-", tmpDir(), getAppPathComp());
  if (user && *user)
    path.append(user);
  else
    path.appendf("%u", static_cast<unsigned>(::geteuid()));
  return path.take();
}

namespace {

// The account a socket folder is named after, or -1 when unknown.
long ownerOfUserText(const char* user) {
  if (!user || !*user) return static_cast<long>(::geteuid());
  const char* cursor = user;
  uint32_t uid;
  if (plat::parseUInt(uid, cursor) && *cursor == 0) return static_cast<long>(uid);
  try {
    Passwd pw;
    getPasswd(pw, true, user, 0);
    return static_cast<long>(pw.pw.pw_uid);
  } catch (plat::Exception&) {
    return -1;
  }
}

// A socket folder is trusted only when nobody else could have planted or
// changed what is in it.
void checkPrivateDir(const char* path, const struct stat& st, const char* user) {
  if (!S_ISDIR(st.st_mode))
    throw plat::SystemExceptionFmt("socketDir(%s): not a folder", ENOTDIR, path);
  const uid_t me = ::geteuid();
  const bool ownerOk =
      st.st_uid == me || (me == 0 && static_cast<long>(st.st_uid) == ownerOfUserText(user));
  if (!ownerOk) throw plat::SystemExceptionFmt("socketDir(%s): owned by another user", EPERM, path);
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    throw plat::SystemExceptionFmt("socketDir(%s): open to other users", EPERM, path);
}

// A folder of the account's that nobody else may change: a real one with
// no access for others at all when `closed` (a runtime folder), else one
// writable by its owner alone, reached through links (a home may be one).
bool isFolderOf(const char* path, uid_t uid, bool closed) {
  struct stat st;
  if (!path || path[0] != '/' || (closed ? ::lstat(path, &st) : ::stat(path, &st)) != 0 ||
      !S_ISDIR(st.st_mode) || st.st_uid != uid)
    return false;
  return !(st.st_mode & (closed ? (S_IRWXG | S_IRWXO) : (S_IWGRP | S_IWOTH)));
}

// Where the account's private socket folder lies, and the folder of the
// caller's home to make first when it lies there (else empty).
std::string privateSocketDir(const char* user, std::string* homeFolder) {
  const long owner = ownerOfUserText(user);
  if (owner < 0) return tmpSocketDirPath(user).get();
  const uid_t uid = static_cast<uid_t>(owner);
  const bool self = uid == ::geteuid();
  const std::string comp = getAppPathComp();
  // The runtime folder is the user's alone and lasts for the session. The
  // environment is the caller's, so not taken in a set-user-ID start.
  const char* runtime = self ? ::secure_getenv("XDG_RUNTIME_DIR") : nullptr;
  if (isFolderOf(runtime, uid, true)) return std::string(runtime) + "/" + comp;
  const std::string run = "/run/user/" + std::to_string(uid);
  if (isFolderOf(run.c_str(), uid, true)) return run + "/" + comp;
  // The home only for the caller's own: root making folders in another
  // user's home would follow the links that user may lay there.
  std::vector<std::string> homes;
  if (self) {
    if (const char* home = ::secure_getenv("HOME")) homes.emplace_back(home);
    try {
      Passwd pw;
      getPasswd(pw, false, nullptr, uid);
      if (pw.pw.pw_dir) homes.emplace_back(pw.pw.pw_dir);
    } catch (plat::Exception&) {
      // No account: no home of its own.
    }
  }
  for (const std::string& home : homes) {
    if (!isFolderOf(home.c_str(), uid, false)) continue;
    const std::string folder = (home == "/" ? "" : home) + "/." + comp;
    if (homeFolder) *homeFolder = folder;
    return folder + "/run";
  }
  // An account with neither (a system account without a home), or another
  // user's without a runtime folder: the temporary folder's, where a folder
  // someone else made first is refused.
  return tmpSocketDirPath(user).get();
}

// Gives a folder just made to its user.
void giveFolder(const char* path, long owner) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool given =
      fd >= 0 && ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(-1)) == 0;
  const int err = errno;
  if (fd >= 0) ::close(fd);
  if (!given) throw plat::SystemExceptionFmt("chown(%s)", err, path);
}

// The caller's home's folder of the product: made 0700 when missing, else
// one that only the caller may change.
void makeHomeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw plat::SystemExceptionFmt("mkDir(%s)", errno, path.c_str());
  if (!isFolderOf(path.c_str(), ::geteuid(), false))
    throw plat::SystemExceptionFmt("socketDir(%s): not the user's own folder", EPERM, path.c_str());
}

plat::String pipePathIn(const plat::String& dir, const char* name, const char* app, int64_t pid,
                        int index) {
  plat::DString path("%s/", dir.get());
  path.appendf("%s.", app ? app : getAppName());
  path.append(name);
  if (pid == -1) pid = ::getpid();
  if (pid != 0 || index >= 1) path.appendf(".%lld", static_cast<long long>(pid));
  if (index >= 0) path.appendf(".%d", index);
  return path.take();
}

}  // namespace

plat::String socketDirPath(const char* user) {
  return plat::String(privateSocketDir(user, nullptr).c_str());
}

void makePrivateDir(const char* path, const char* user) {
  const bool made = ::mkdir(path, 0700) == 0;
  if (!made && errno != EEXIST) throw plat::SystemExceptionFmt("mkDir(%s)", errno, path);
  // Root makes another user's folder for that user: one of root's at the
  // name would shut the user's own programs out of it.
  const long owner = made && ::geteuid() == 0 ? ownerOfUserText(user) : 0;
  if (owner > 0) giveFolder(path, owner);
  struct stat st;
  if (::lstat(path, &st) < 0) throw plat::SystemExceptionFmt("lstat(%s)", errno, path);
  checkPrivateDir(path, st, user);
}

plat::String socketDir(const char* user) {
  std::string home;
  const std::string path = privateSocketDir(user, &home);
  if (!home.empty()) makeHomeFolder(home);
  makePrivateDir(path.c_str(), user);
  return plat::String(path.c_str());
}

plat::String tmpSocketDir(const char* user) {
  plat::String path = tmpSocketDirPath(user);
  makePrivateDir(path.get(), user);
  return path;
}

plat::String namedPipePath(const char* name, const char* user, const char* app, int64_t pid,
                           int index) {
  return pipePathIn(socketDir(user), name, app, pid, index);
}

plat::String tmpPipePath(const char* name, const char* user, const char* app, int64_t pid,
                         int index) {
  return pipePathIn(tmpSocketDir(user), name, app, pid, index);
}

void claimTmpSocketDir(uid_t uid, gid_t gid) {
  if (::geteuid() != 0) throw plat::SystemException("claimTmpSocketDir", EPERM);
  const plat::String name = tmpSocketDirPath(std::to_string(uid).c_str());
  const char* path = name.get();
  const auto usersOwn = [&] {
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           !(st.st_mode & (S_IRWXG | S_IRWXO));
  };
  if (usersOwn()) return;
  // The user's folder is made whole at a name nobody chose beforehand,
  // then takes the name in the same step as whatever stood there leaves it
  // for that name: someone making the folder again as soon as it is gone
  // has no moment to do so. What stood there is its owner's, so moved
  // aside, not removed.
  uint64_t r = 0;
  if (::getrandom(&r, sizeof r, 0) != sizeof r) throw plat::SystemException("getrandom", errno);
  const plat::String made =
      plat::strFormat("%s.taken-%016llx", path, static_cast<unsigned long long>(r));
  if (::mkdir(made.get(), 0700) != 0)
    throw plat::SystemExceptionFmt("mkDir(%s)", errno, made.get());
  {
    // Root's new folder, which nobody else may rename or remove from the
    // sticky /tmp: given to the user.
    const int fd = ::open(made.get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    FdCloser closer(fd);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != 0 || ::fchown(fd, uid, gid) != 0 ||
        ::fchmod(fd, 0700) != 0) {
      const int err = errno;
      ::rmdir(made.get());
      throw plat::SystemExceptionFmt("chown(%s)", err, made.get());
    }
  }
  // Each pass ends with the user's folder at the name unless someone made
  // one there in between; what the user's folder holds can't be taken away.
  for (int pass = 0; pass < 8; pass++) {
    if (pass > 0 && usersOwn()) {
      ::rmdir(made.get());
      return;
    }
    if (::renameat2(AT_FDCWD, made.get(), AT_FDCWD, path, RENAME_EXCHANGE) == 0) {
      vlog.error("%s was not user %u's own: moved to %s", path, static_cast<unsigned>(uid),
                 made.get());
      return;
    }
    int err = errno;
    if (err == ENOENT) {
      if (::renameat2(AT_FDCWD, made.get(), AT_FDCWD, path, RENAME_NOREPLACE) == 0) return;
      err = errno;
      if (err == EEXIST) continue;
    }
    // A file system without the exchange: the name free, or an empty folder there.
    if (err == EINVAL) err = ::rename(made.get(), path) == 0 ? 0 : errno;
    if (err == 0) return;
    ::rmdir(made.get());
    throw plat::SystemExceptionFmt("rename(%s)", err, path);
  }
  ::rmdir(made.get());
  throw plat::SystemExceptionFmt("socketDir(%s): taken again and again", EAGAIN, path);
}

uid_t parseUid(const char* text) {
  if (!text) return ::geteuid();
  if (text[0] == '-') return static_cast<uid_t>(plat::toInt(text));
  return static_cast<uid_t>(plat::toUInt(text));
}

bool namedPipeMatches(const char* fileName, const char* name, const char* app) {
  plat::String copy(fileName);
  char* cursor = copy.buf();
  const char* first = plat::strToken(cursor, '.', false);
  const char* second = cursor ? plat::strToken(cursor, '.', false) : nullptr;
  if (app && (!first || strcmp(app, first) != 0)) return false;
  if (name && (!second || strcmp(name, second) != 0)) return false;
  return true;
}

bool isSocketNameBound(const char* path) {
  struct sockaddr_un sa;
  memset(&sa, 0, sizeof sa);
  sa.sun_family = AF_UNIX;
  if (plat::strLen(path) >= sizeof sa.sun_path)
    throw plat::SystemExceptionFmt("connect(%s)", ENAMETOOLONG, path);
  plat::strCopy(sa.sun_path, path, sizeof sa.sun_path);
  const int fd = socketNoInherit(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) throw plat::SystemException("socket", errno);
  FdCloser closer(fd);
  if (::connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) == 0) return true;
  const int err = errno;
  if (err == EAGAIN || err == EINPROGRESS) return true;  // a listener with a full backlog
  if (err == ECONNREFUSED || err == ENOENT) return false;
  throw plat::SystemExceptionFmt("connect(%s)", err, path);
}

void cleanNamedPipesIn(const char* dir, const char* name, const char* app) {
  // Opened without following a link, and trusted only when private to us.
  const int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{d};
  struct stat st;
  if (::fstat(dfd, &st) < 0) return;
  try {
    checkPrivateDir(dir, st, nullptr);
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
    return;
  }
  while (struct dirent* ent = ::readdir(d)) {
    if (ent->d_name[0] == '.' || !namedPipeMatches(ent->d_name, name, app)) continue;
    struct stat est;
    if (::fstatat(dfd, ent->d_name, &est, AT_SYMLINK_NOFOLLOW) < 0 || !S_ISSOCK(est.st_mode))
      continue;
    plat::DString path("%s/%s", dir, ent->d_name);
    try {
      if (isSocketNameBound(path.c_str())) continue;
    } catch (plat::Exception& e) {
      vlog.debug("%s", e.msg());
      continue;
    }
    if (::unlinkat(dfd, ent->d_name, 0) == 0) vlog.debug("Removed stale socket %s", path.c_str());
  }
}

void cleanNamedPipes(const char* name, const char* app) {
  plat::String dir = socketDirPath(nullptr);
  cleanNamedPipesIn(dir.get(), name, app);
}

}  // namespace os
