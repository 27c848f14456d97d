#include "fops/Beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace fops {

namespace {

// Until the kernel says it has none.
std::atomic<bool> gUseOpenat2{true};

int openat2Beneath(int dirFd, const char* relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dirFd, relative, &how, sizeof how));
}

bool isDotDot(const char* p, size_t n) { return n == 2 && p[0] == '.' && p[1] == '.'; }

// O_NOFOLLOW fails on a link with ELOOP, or ENOTDIR when a folder was asked
// for; the link is then told apart from a real loop or a file as leaving.
int linkRefused(int dirFd, const char* name, int err) {
  struct stat st;
  if ((err == ELOOP || err == ENOTDIR) && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return EXDEV;
  return err;
}

// No link is followed: each folder on the way is opened on its own with
// O_NOFOLLOW, and so is the last element; ".." is refused as leaving.
int openWalking(int dirFd, const char* relative, int flags, mode_t mode) {
  const char* p = relative;
  int current = dirFd;
  for (;;) {
    const char* slash = std::strchr(p, '/');
    if (!slash) break;
    std::string element(p, static_cast<size_t>(slash - p));
    if (isDotDot(element.data(), element.size())) {
      if (current != dirFd) ::close(current);
      errno = EXDEV;
      return -1;
    }
    int next = element.empty() ? ::dup(current)
                               : ::openat(current, element.c_str(),
                                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = next < 0 ? linkRefused(current, element.c_str(), errno) : 0;
    if (current != dirFd) ::close(current);
    if (next < 0) {
      errno = err;
      return -1;
    }
    current = next;
    p = slash + 1;
  }
  if (isDotDot(p, std::strlen(p))) {
    if (current != dirFd) ::close(current);
    errno = EXDEV;
    return -1;
  }
  int fd = ::openat(current, p, flags | O_NOFOLLOW, mode);
  int err = fd < 0 ? linkRefused(current, p, errno) : 0;
  if (current != dirFd) ::close(current);
  errno = err;
  return fd;
}

}  // namespace

int openBeneath(int dirFd, const char* relative, int flags, mode_t mode) {
  flags |= O_CLOEXEC;
  if (!relative || !*relative) relative = ".";
  if (gUseOpenat2) {
    int fd = openat2Beneath(dirFd, relative, flags, mode);
    if (fd >= 0 || errno != ENOSYS) return fd;
    gUseOpenat2 = false;
  }
  return openWalking(dirFd, relative, flags, mode);
}

bool beneathUsesOpenat2() { return gUseOpenat2; }

void setBeneathUsesOpenat2(bool use) { gUseOpenat2 = use; }

}  // namespace fops
