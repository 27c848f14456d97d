#include "sysauth/BlocklistCheck.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "loc/Localize.h"
#include "os/LaunchProcess.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/QvauthStrings.h"

namespace sysauth {

namespace {

plat::LogSrc vlog("BlocklistCheck");
qvauth::RegisterStrings gQvauthStrings;

constexpr const char* kFolder = "/run/qtmserver-auth";

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The parent is made like its own parent when missing; the folder itself is
// root's alone whatever it was before (a link there is refused, not followed).
void ensureFolder(const std::string& folder) {
  std::string parent = parentOf(folder);
  struct stat ps;
  if (::stat(parent.c_str(), &ps) != 0) {
    if (errno != ENOENT) throw plat::SystemException("stat", errno);
    struct stat gs;
    if (::stat(parentOf(parent).c_str(), &gs) != 0) throw plat::SystemException("stat", errno);
    if (::mkdir(parent.c_str(), gs.st_mode & 07777) != 0 && errno != EEXIST)
      throw plat::SystemException("mkdir", errno);
    if (::chown(parent.c_str(), gs.st_uid, gs.st_gid) != 0)
      throw plat::SystemException("chown", errno);
    if (::chmod(parent.c_str(), gs.st_mode & 07777) != 0)
      throw plat::SystemException("chmod", errno);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw plat::SystemException("mkdir", errno);
  os::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) throw plat::SystemException("open", errno);
  struct stat fs;
  if (::fstat(dir.get(), &fs) != 0) throw plat::SystemException("fstat", errno);
  if (fs.st_uid != ::geteuid() && ::fchown(dir.get(), ::geteuid(), static_cast<gid_t>(-1)) != 0)
    throw plat::SystemException("fchown", errno);
  if ((fs.st_mode & 077) != 0 && ::fchmod(dir.get(), fs.st_mode & 0700) != 0)
    throw plat::SystemException("fchmod", errno);
}

int64_t nowTicks() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return plat::kUnixEpochTicks + int64_t(ts.tv_sec) * plat::kTicksPerSecond;
}

// Opened for appending without following a link; locked until closed.
os::Fd openLocked(const std::string& path) {
  os::Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664));
  if (fd.get() < 0) throw plat::SystemException("open", errno);
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw plat::SystemException("flock", errno);
  }
  return fd;
}

}  // namespace

std::string BlocklistCheck::folder() {
#ifdef QTM_TEST_BUILD
  // Test builds count in a folder of the test's own.
  if (const char* dir = std::getenv("QTM_TEST_BLOCKLIST_DIR"); dir && dir[0]) return dir;
#endif
  return kFolder;
}

BlocklistCheck::BlocklistCheck(uint32_t uid) {
  std::string dir = folder();
  ensureFolder(dir);
  path_ = dir + "/" + std::to_string(uid);

  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0) {
    // Anything but a plain file here was planted: refuse to count through it.
    if (!S_ISREG(st.st_mode)) throw plat::SystemException("stat", ELOOP);
    int64_t age =
        nowTicks() - (plat::kUnixEpochTicks + int64_t(st.st_mtim.tv_sec) * plat::kTicksPerSecond);
    if (st.st_size >= kThreshold && age < kWindowTicks) {
      vlog.status("Blocklist active: last attempt %ds ago", int(age / plat::kTicksPerSecond));
      throw qvauth::TooManySecFail(LOC_TEXT("qvauth_error_too_many_failures"));
    }
    if (age >= kWindowTicks && ::unlink(path_.c_str()) != 0 && errno != ENOENT)
      throw plat::SystemException("unlink", errno);
  } else if (errno != ENOENT) {
    throw plat::SystemException("stat", errno);
  }

  os::Fd fd = openLocked(path_);
  if (::write(fd.get(), " ", 1) != 1) throw plat::SystemException("write", errno);
}

void BlocklistCheck::succeeded() {
  os::Fd fd = openLocked(path_);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) throw plat::SystemException("fstat", errno);
  if (st.st_size >= 1 && ::ftruncate(fd.get(), st.st_size - 1) != 0)
    throw plat::SystemException("ftruncate", errno);
}

}  // namespace sysauth
