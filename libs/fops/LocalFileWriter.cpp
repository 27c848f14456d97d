#include "fops/LocalFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "fops/LocalEntry.h"
#include "fops/Path.h"
#include "os/FileFdOutStream.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace fops {

namespace {

plat::LogSrc vlog("LocalFileWriter");

plat::BoolParameter gPreserveTimestamps("_FopsPreserveTimestamps", "", false);

constexpr int kMaxNumbered = 99;

static_assert(LocalFileWriter::kViewerOptions.flags == (O_WRONLY | O_CREAT | O_TRUNC));

// The process's umask, read without changing it (umask(2) would, for every
// thread); 022 when the kernel does not say.
mode_t currentUmask() {
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned value;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    std::fclose(f);
  }
  return mask;
}

timespec toTimespec(int64_t ticks) {
  // 100 ns ticks since 1601 to the Unix epoch.
  constexpr int64_t kEpochTicks = 116444736000000000LL;
  int64_t since = ticks - kEpochTicks;
  int64_t sec = since / 10000000, rem = since % 10000000;
  if (rem < 0) {
    rem += 10000000;
    sec--;
  }
  return timespec{static_cast<time_t>(sec), static_cast<long>(rem * 100)};
}

// Chunks of a transfer are large: each goes to the file in one write
// rather than through the stream's small buffer.
class ChunkOutStream : public os::FileFdOutStream {
 public:
  using FileFdOutStream::FileFdOutStream;
  int32_t length() const override {
    return static_cast<int32_t>(direct_ + FileFdOutStream::length());
  }
  void writeBytes(const void* data, int32_t length) override {
    if (length < kBufferSize) return FileFdOutStream::writeBytes(data, length);
    flush();
    if (unflushedBytes() > 0) return FileFdOutStream::writeBytes(data, length);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
      int32_t n = writeBuffer(p, length);
      if (n <= 0) throw plat::SystemException("write", EIO);
      p += n;
      length -= n;
      direct_ += n;
    }
  }

 private:
  int64_t direct_ = 0;
};

// The start of a live process in seconds since the epoch; -1 when no
// process has that id, 0 when its start cannot be read.
double processStart(pid_t pid) {
  static const double bootTime = [] {
    double boot = 0;
    if (FILE* f = std::fopen("/proc/stat", "re")) {
      char line[256];
      unsigned long long value;
      while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "btime %llu", &value) == 1) boot = static_cast<double>(value);
      std::fclose(f);
    }
    return boot;
  }();
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (!f) return -1;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The command name may hold anything: the fields after it follow the last ')'.
  const char* p = std::strrchr(buf, ')');
  unsigned long long ticks = 0;
  if (!p || std::sscanf(p + 1,
                        " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d "
                        "%*d %*d %*d %llu",
                        &ticks) != 1)
    return 0;
  return bootTime + static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The process id in a temporary's name, or 0 when it is not one.
pid_t temporaryOwner(const char* name) {
  size_t prefix = std::strlen(kTemporaryPrefix);
  if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return 0;
  char* end = nullptr;
  long pid = std::strtol(name + prefix, &end, 10);
  if (pid <= 0 || pid > INT32_MAX || *end != '-') return 0;
  return static_cast<pid_t>(pid);
}

uint32_t& serial() {
  // Starting anywhere keeps names of processes that reuse an id apart.
  static uint32_t next = [] {
    uint32_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random)
      random = static_cast<uint32_t>(plat::monotonicNow());
    return random;
  }();
  return next;
}

}  // namespace

uint32_t nextTemporarySerial() { return serial(); }

plat::String temporaryName(uint32_t serialNumber) {
  plat::DString name;
  name.appendf("%s%d-%08x", kTemporaryPrefix, static_cast<int>(::getpid()), serialNumber);
  return plat::String(name.c_str());
}

int removeStaleTemporaries(const char* folder) {
  int fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int removed = removeStaleTemporariesAt(fd, folder);
  ::close(fd);
  return removed;
}

int removeStaleTemporariesAt(int folderFd, const char* folder) {
  int dirFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return 0;
  }
  int removed = 0;
  const uid_t self = ::geteuid();
  while (dirent* d = ::readdir(dir)) {
    pid_t owner = temporaryOwner(d->d_name);
    if (owner == 0) continue;
    struct stat st {};
    if (::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != self) continue;
    // Written to since its process started: that process may still be at
    // it. The start is known to a second or so.
    double start = processStart(owner);
    double modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
    if (start >= 0 && modified + 2 >= start) continue;
    if (::unlinkat(dirFd, d->d_name, 0) == 0) {
      vlog.info("Removed %s/%s left by process %d", folder, d->d_name, static_cast<int>(owner));
      removed++;
    }
  }
  ::closedir(dir);
  return removed;
}

void removeStaleTemporariesOnce(const char* folder) {
  int fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  removeStaleTemporariesOnceAt(fd, folder);
  ::close(fd);
}

void removeStaleTemporariesOnceAt(int folderFd, const char* folder) {
  static std::set<std::string> done;
  if (done.insert(folder).second) removeStaleTemporariesAt(folderFd, folder);
}

namespace {

int openWriterFolder(const char* folder) {
  int fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw plat::SystemExceptionFmt("fileOpenFd(%s)", errno, folder);
  return fd;
}

}  // namespace

plat::BoolParameter& preserveTimestampsParam() { return gPreserveTimestamps; }

LocalFileWriter::LocalFileWriter(const DirEntry& entry, const char* folder, OpenOptions options)
    : LocalFileWriter(entry, openWriterFolder(folder), folder, options) {}

LocalFileWriter::LocalFileWriter(const DirEntry& entry, int folderFd, const char* folder,
                                 OpenOptions options)
    : FileWriter(entry),
      folderFd_(folderFd),
      folder_(folder),
      target_(joinPath(folder_, entry.name.c_str())),
      mode_(static_cast<mode_t>(unixMode(entry) & 0777 & ~currentUmask())) {
  try {
    removeStaleTemporariesOnceAt(folderFd_, folder);
    int flags = static_cast<int>(options.flags & ~static_cast<uint32_t>(O_ACCMODE | O_TRUNC)) |
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // Each name is claimed by the open itself: whatever lies there already
    // (a file, a planted link) is left alone and another name is tried.
    int fd = -1;
    for (int n = 0; fd < 0; n++) {
      if (n > kMaxNumbered) throw plat::Exception("Too many files with same name");
      plat::String candidate = temporaryName(serial()++);
      fd = ::openat(folderFd_, candidate.c_str(), flags, 0600);
      if (fd < 0 && errno != EEXIST)
        throw plat::SystemExceptionFmt("fileOpenFd(%s)", errno,
                                       joinPath(folder_, candidate.c_str()).c_str());
      if (fd >= 0) {
        tempPath_ = joinPath(folder_, candidate.c_str());
        temp_ = std::move(candidate);
      }
    }
    stream_ = std::make_unique<ChunkOutStream>(fd, true);
  } catch (...) {
    if (temp_.c_str()[0]) ::unlinkat(folderFd_, temp_.c_str(), 0);
    ::close(folderFd_);
    throw;
  }
  vlog.debug("Writing to %s/%s", folder_.c_str(), temp_.c_str());
}

LocalFileWriter::~LocalFileWriter() {
  stream_.reset();
  if (temp_.c_str()[0]) {
    vlog.debug("Removing %s/%s", folder_.c_str(), temp_.c_str());
    ::unlinkat(folderFd_, temp_.c_str(), 0);
  }
  ::close(folderFd_);
}

rdr::OutStream& LocalFileWriter::stream() { return *stream_; }

void LocalFileWriter::commit() {
  stream_->flush();
  int fd = stream_->fd();
  if (::fchmod(fd, mode_) != 0) throw plat::SystemExceptionFmt("fchmod(%s)", errno, temp_.c_str());
  if (gPreserveTimestamps) {
    timespec times[2] = {toTimespec(entry_.accessed), toTimespec(entry_.modified)};
    if (::futimens(fd, times) != 0) vlog.info("Failed to set timestamps: %s", std::strerror(errno));
  }
  stream_.reset();
  // The final name is claimed by the move itself: a file that appeared
  // there meanwhile is kept and the next free name taken.
  for (int n = 0;; n++) {
    if (n > kMaxNumbered) throw plat::Exception("Too many files with same name");
    plat::String final = numberedElement(entry_.name.c_str(), n);
    vlog.debug("Renaming as %s from %s", final.c_str(), temp_.c_str());
    int err = renameNoReplaceAt(folderFd_, temp_.c_str(), folderFd_, final.c_str());
    if (err == 0) {
      target_ = joinPath(folder_, final.c_str());
      break;
    }
    if (err != EEXIST)
      throw plat::SystemExceptionFmt("fileRename(%s,%s)", err,
                                     joinPath(folder_, temp_.c_str()).c_str(),
                                     joinPath(folder_, final.c_str()).c_str());
  }
  temp_ = plat::String("");
  tempPath_ = plat::String("");
}

}  // namespace fops
