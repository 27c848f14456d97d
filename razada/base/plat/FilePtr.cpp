#include "plat/FilePtr.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"

namespace plat {

namespace {

LogSrc vlog("FilePtr");

}  // namespace

FilePtr::FilePtr(const char* path, int mode, int flags) { open(path, mode, flags); }

FilePtr::FilePtr(FILE* file, bool owned) : owned_(owned), file_(file) {}

FilePtr::~FilePtr() {
  try {
    reset(nullptr, false);
  } catch (Exception& e) {
    if (logCloseErrors_) vlog.error("%s", e.msg());
  }
}

void FilePtr::open(const char* path, int mode, int flags) {
  reset(nullptr, false);
  if (std::strcmp(path, "-") == 0) {
    if (mode == kRead)
      reset(stdin, false);
    else if (mode == kWrite)
      reset(stdout, false);
    else
      throw Exception("Invalid mode for stdin/stdout");
    return;
  }
  int oflags;
  const char* smode;
  if (mode == kWrite) {
    if (flags & kAppend) {
      oflags = O_WRONLY | O_APPEND | O_CREAT;
      smode = "a";
    } else {
      oflags = O_WRONLY | O_CREAT | O_TRUNC;
      smode = "w";
    }
  } else if (mode == kReadWrite) {
    if (flags & kCreateTruncate) {
      oflags = O_RDWR | O_CREAT | O_TRUNC;
      smode = "w+";
    } else {
      oflags = O_RDWR | ((flags & kCreate) ? O_CREAT : 0);
      smode = "r+";
    }
  } else {
    oflags = O_RDONLY;
    smode = "r";
  }
  FILE* f = fileFdOpen(path, oflags, smode, (flags & kPrivate) ? 0600 : 0664);
  if (!f) {
    if (flags & kNoThrow) return;
    throw SystemExceptionFmt("Error opening \"%s\"", errno, path);
  }
  reset(f, true);
}

void FilePtr::reset(FILE* file, bool owned) {
  FILE* old = file_;
  bool wasOwned = owned_;
  file_ = file;
  owned_ = owned;
  if (old && wasOwned && std::fclose(old) != 0) throw StdlibException("fclose");
}

FILE* FilePtr::release() {
  FILE* f = file_;
  file_ = nullptr;
  owned_ = false;
  return f;
}

void FilePtr::flush() {
  if (file_ && std::fflush(file_) != 0) throw StdlibException("fflush");
}

bool FilePtr::readLine(DString& line) {
  line.clear();
  line.reserve(64);
  char* buf = nullptr;
  size_t cap = 0;
  errno = 0;
  ssize_t n = ::getline(&buf, &cap, file_);
  if (n < 0) {
    int err = errno;
    bool failed = std::ferror(file_) != 0;
    std::free(buf);
    if (failed) throw SystemException("Error reading from file", err);
    return false;
  }
  if (n > 0 && buf[n - 1] == '\n') --n;
  line.append(buf, static_cast<int>(n));
  std::free(buf);
  line.makeValidUtf8();
  return true;
}

void FilePtr::readAll(MBuf& out, int32_t limit) {
  int64_t length = fileLength(file_) - fileTell(file_);
  if (length < 0) length = 0;
  if (length > limit)
    throw ExceptionFmt("Error: file is too large (%lld > %d)", (long long)length, limit);
  out.resize(static_cast<int32_t>(length));
  if (length == 0) return;
  size_t got = std::fread(out.data(), 1, static_cast<size_t>(length), file_);
  if (got == static_cast<size_t>(length)) return;
  if (std::ferror(file_)) throw StdlibException("Reading from file failed");
  // The file shrank between measuring and reading.
  throw ExceptionFmt("Reading from file failed: %lld of %lld bytes read", (long long)got,
                     (long long)length);
}

}  // namespace plat
