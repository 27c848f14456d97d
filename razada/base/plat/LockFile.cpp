#include "plat/LockFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace plat {

namespace {

LogSrc vlog("LockFile");

// Open-file-description locks: unlike lockf they conflict within one
// process too, and closing another descriptor of the same file (a test
// from this process) does not drop them.
int lockWhole(int fd, bool test) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  if (!test) return fcntl(fd, F_OFD_SETLK, &fl);
  if (fcntl(fd, F_OFD_GETLK, &fl) < 0) return -1;
  if (fl.l_type == F_UNLCK) return 0;
  errno = EAGAIN;
  return -1;
}

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

LockFile::LockFile(const char* path, const char* contents, bool test, bool isPrivate) {
  open(path, contents, test, isPrivate);
}

LockFile::LockFile(const char* path) {
  char pid[32];
  snprintf(pid, sizeof(pid), "%ld\n", static_cast<long>(getpid()));
  open(path, pid, false, false);
}

void LockFile::open(const char* path, const char* contents, bool test, bool isPrivate) {
  test_ = test;
  mode_t mode = isPrivate ? 0600 : 0644;
  int fd =
      test ? ::open(path, O_RDONLY | O_CLOEXEC) : ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) {
    if (test && errno == ENOENT) return;
    throw SystemExceptionFmt("open(%s)", errno, path);
  }
  if (!test && fchmod(fd, mode) < 0) {
    int err = errno;
    close(fd);
    throw SystemException("fchmod", err);
  }
  if (lockWhole(fd, test) == 0) {
    if (test) {
      close(fd);
      return;
    }
    if (ftruncate(fd, 0) < 0 || !writeAll(fd, contents, strlen(contents))) {
      char buf[Exception::kMsgSize];
      vlog.error("Failed to write lockfile contents: %s",
                 exceptionText(buf, SystemException("write", errno), ""));
    }
    if (!isPrivate) fchmod(fd, 0644);
    fd_ = fd;
    path_ = path;
    return;
  }
  int err = errno;
  if (err == EACCES || err == EAGAIN) {
    if (test)
      fd_ = fd;
    else
      close(fd);
    return;
  }
  close(fd);
  throw SystemException("lockf", err);
}

// Removes the entry that is still our file: one replaced meanwhile by
// someone else is left alone.
void LockFile::removeOwnFile() {
  struct stat own {};
  if (fstat(fd_, &own) < 0) return;
  std::string dir = ".";
  size_t slash = path_.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path_.substr(0, slash);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    if (e->d_ino != own.st_ino) continue;
    std::string full = dir + "/" + e->d_name;
    struct stat st {};
    if (lstat(full.c_str(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino) {
      unlink(full.c_str());
      break;
    }
  }
  closedir(d);
}

LockFile::~LockFile() {
  if (fd_ < 0) return;
  if (!test_) removeOwnFile();
  close(fd_);
}

}  // namespace plat
