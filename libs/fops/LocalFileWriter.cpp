#include "fops/LocalFileWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

plat::BoolParameter& preserveTimestampsParam() { return gPreserveTimestamps; }

LocalFileWriter::LocalFileWriter(const DirEntry& entry, const char* folder, OpenOptions options)
    : FileWriter(entry),
      folder_(folder),
      target_(joinPath(folder_, entry.name.c_str())),
      mode_(static_cast<mode_t>(unixMode(entry) & 0777 & ~currentUmask())) {
  plat::DString tmpName;
  tmpName.appendf("%s.tmp", entry.name.c_str());
  int flags = static_cast<int>(options.flags & ~static_cast<uint32_t>(O_ACCMODE | O_TRUNC)) |
              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // Each name is claimed by the open itself: whatever lies there already
  // (a file, a planted link) is left alone and the next name is tried.
  int fd = -1;
  for (int n = 0; fd < 0; n++) {
    if (n > kMaxNumbered) throw plat::Exception("Too many files with same name");
    plat::String candidate = numberedName(folder, tmpName.c_str(), n);
    fd = plat::fileOpenFdNoThrow(candidate.c_str(), flags, 0600);
    if (fd < 0 && errno != EEXIST)
      throw plat::SystemExceptionFmt("fileOpenFd(%s)", errno, candidate.c_str());
    if (fd >= 0) temp_ = std::move(candidate);
  }
  stream_ = std::make_unique<ChunkOutStream>(fd, true);
  vlog.debug("Writing to %s", temp_.c_str());
}

LocalFileWriter::~LocalFileWriter() {
  stream_.reset();
  if (temp_.c_str()[0]) {
    vlog.debug("Removing %s", temp_.c_str());
    plat::fileRemoveNoThrow(temp_.c_str());
  }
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
  // The final name is claimed by the rename itself: a file that appeared
  // there meanwhile is kept and the next free name taken.
  for (int n = 0;; n++) {
    if (n > kMaxNumbered) throw plat::Exception("Too many files with same name");
    plat::String final = numberedName(folder_.c_str(), entry_.name.c_str(), n);
    vlog.debug("Renaming as %s from %s", final.c_str(), temp_.c_str());
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) {
      target_ = std::move(final);
      break;
    }
    if (errno != EEXIST)
      throw plat::SystemExceptionFmt("fileRename(%s,%s)", errno, temp_.c_str(), final.c_str());
  }
  temp_ = plat::String("");
}

}  // namespace fops
