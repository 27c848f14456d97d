#include "sysauth/BlocklistCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "crypto/Sha.h"
#include "io/Io.h"
#include "io/IpInfo.h"
#include "loc/Localize.h"
#include "os/LaunchProcess.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/StrUtil.h"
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

int64_t ageOf(const struct stat& st) {
  return nowTicks() - (plat::kUnixEpochTicks + int64_t(st.st_mtim.tv_sec) * plat::kTicksPerSecond);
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

// Anything but a plain file at a count's path was planted: refuse to count
// through it. False when there is none.
bool statCount(const std::string& path, struct stat& st) {
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) throw plat::SystemException("stat", errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) throw plat::SystemException("stat", ELOOP);
  return true;
}

void appendOne(int fd) {
  if (::write(fd, " ", 1) != 1) throw plat::SystemException("write", errno);
}

void takeOneBack(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw plat::SystemException("fstat", errno);
  if (st.st_size >= 1 && ::ftruncate(fd, st.st_size - 1) != 0)
    throw plat::SystemException("ftruncate", errno);
}

// Every count of a uid changes with the uid's own, so once that one is a
// window old all of them are: they go together, which bounds the files a
// guesser with many sources leaves behind.
void removeSourceCounts(const std::string& dir, uint32_t uid) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw plat::SystemException("opendir", errno);
  const std::string prefix = std::to_string(uid) + "-";
  while (struct dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) != 0 && errno != ENOENT) {
      const int err = errno;
      ::closedir(d);
      throw plat::SystemException("unlink", err);
    }
  }
  ::closedir(d);
}

// A name that no source or account text can steer: the digest of the key.
std::string keyName(const std::string& key) {
  plat::MBuf digest;
  crypto::shaDigest(256, key.size(), key.data(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (int32_t i = 0; i < 16 && i < digest.size(); i++) {
    name += kHex[digest.data()[i] >> 4];
    name += kHex[digest.data()[i] & 15];
  }
  return name;
}

// The caps of the source's counts (countFiles' second and third).
constexpr int64_t kCaps[] = {0, BlocklistCheck::kSourceThreshold, BlocklistCheck::kThreshold};

}  // namespace

std::string BlocklistCheck::folder() {
#ifdef QTM_TEST_BUILD
  // Test builds count in a folder of the test's own.
  if (const char* dir = std::getenv("QTM_TEST_BLOCKLIST_DIR"); dir && dir[0]) return dir;
#endif
  return kFolder;
}

std::string BlocklistCheck::sourceOf(const plat::StringSet& properties) {
  const char* prefix = io::Io::kPeerAddress;
  auto it = properties.lower_bound(plat::String(prefix));
  if (it == properties.end() || !plat::strStartsWith(it->get(), prefix)) return {};
  return it->get() + std::strlen(prefix);
}

std::vector<std::string> BlocklistCheck::countFiles(uint32_t uid, const std::string& source,
                                                    const std::string& account) {
  const std::string base = folder() + "/" + std::to_string(uid);
  std::string pair = io::IpInfo::sourceKey(source.c_str()).c_str();
  const std::string key = pair;
  pair.push_back('\0');
  pair += account;
  return {base, base + "-s" + keyName(key), base + "-a" + keyName(pair)};
}

BlocklistCheck::BlocklistCheck(uint32_t uid, const std::string& source,
                               const std::string& account) {
  if (!count(uid, source, account)) return;
  // Outside the lock: the attempts of other sources wait beside this one.
  delayedMs_ = kGlobalDelayMs;
  std::this_thread::sleep_for(std::chrono::milliseconds(delayedMs_));
}

bool BlocklistCheck::count(uint32_t uid, const std::string& source, const std::string& account) {
  const std::string dir = folder();
  ensureFolder(dir);
  paths_ = countFiles(uid, source, account);

  struct stat st;
  statCount(paths_[0], st);
  // The uid's own count is the lock: from here to the append no other
  // attempt for this uid looks.
  os::Fd lock = openLocked(paths_[0]);
  if (::fstat(lock.get(), &st) != 0) throw plat::SystemException("fstat", errno);
  if (ageOf(st) >= kWindowTicks) {
    // Truncated, not unlinked: a waiter holds the lock on this file.
    if (::ftruncate(lock.get(), 0) != 0) throw plat::SystemException("ftruncate", errno);
    removeSourceCounts(dir, uid);
  }
  struct stat counts[3];
  bool present[3] = {true, false, false};
  if (::fstat(lock.get(), &counts[0]) != 0) throw plat::SystemException("fstat", errno);
  for (size_t i = 1; i < paths_.size(); i++) present[i] = statCount(paths_[i], counts[i]);
  // The source's caps refuse; the server user's only slows.
  for (size_t i = 1; i < paths_.size(); i++) {
    if (!present[i]) continue;
    const int64_t age = ageOf(counts[i]);
    if (counts[i].st_size >= kCaps[i] && age < kWindowTicks) {
      vlog.status("Blocklist active: last attempt %ds ago", int(age / plat::kTicksPerSecond));
      throw qvauth::TooManySecFail(LOC_TEXT("qvauth_error_too_many_failures"));
    }
    if (age >= kWindowTicks && ::unlink(paths_[i].c_str()) != 0 && errno != ENOENT)
      throw plat::SystemException("unlink", errno);
  }

  const bool slowed = counts[0].st_size >= kGlobalThreshold;
  if (!slowed) {
    appendOne(lock.get());
    if (counts[0].st_size + 1 == kGlobalThreshold)
      vlog.status("%d failed logins for this user within a minute: each attempt now waits %d ms",
                  int(kGlobalThreshold), kGlobalDelayMs);
  } else {
    // Held at its cap, so the file stays small under a long run of
    // attempts; the quiet minute counts from this one if it fails.
    heldAtCap_ = true;
  }
  for (size_t i = 1; i < paths_.size(); i++) {
    os::Fd fd(
        ::open(paths_[i].c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664));
    if (fd.get() < 0) throw plat::SystemException("open", errno);
    appendOne(fd.get());
  }
  return slowed;
}

BlocklistCheck::~BlocklistCheck() {
  if (!heldAtCap_ || succeeded_) return;
  // A failure at the cap renews the minute. Only a failure: were every
  // attempt to, the logins that go on after the guessing stopped would keep
  // everyone waiting for good.
  try {
    os::Fd lock = openLocked(paths_[0]);
    if (::futimens(lock.get(), nullptr) != 0) throw plat::SystemException("futimens", errno);
  } catch (const plat::Exception& e) {
    vlog.error("Failed login not counted: %s", e.msg());
  }
}

void BlocklistCheck::succeeded() {
  succeeded_ = true;
  os::Fd lock = openLocked(paths_[0]);
  if (!heldAtCap_) takeOneBack(lock.get());
  for (size_t i = 1; i < paths_.size(); i++) {
    os::Fd fd(::open(paths_[i].c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      // Gone with the uid's count after a quiet window: nothing to take back.
      if (errno == ENOENT) continue;
      throw plat::SystemException("open", errno);
    }
    takeOneBack(fd.get());
  }
}

}  // namespace sysauth
