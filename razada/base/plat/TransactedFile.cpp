#include "plat/TransactedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"

namespace plat {

namespace {

LogSrc vlog("TransactedFile");

// Whether the temporary name still leads to the file we write.
bool holdsTemp(FILE* file, const char* tempPath) {
  try {
    return fileIsSameAsFd(::fileno(file), tempPath);
  } catch (Exception&) {
    return false;
  }
}

}  // namespace

TransactedFile::TransactedFile(const char* path, int flags)
    : targetPath_(path), tempPath_(strFormat("%s.tmp", path)) {
  // Whatever stands at the temporary name (a stale file with its own mode, a
  // planted link) goes; the file written is always one made here, so its mode
  // is ours and nobody else can hold it open.
  ::unlink(tempPath_.get());
  const bool priv = flags & kPrivate;
  FILE* f = fileFdOpen(tempPath_.get(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, "w",
                       priv ? 0600 : 0664);
  if (!f) {
    int err = errno;
    throw SystemExceptionFmt("Error opening \"%s\"", err, tempPath_.get());
  }
  reset(f, true);
  try {
    // A private file never gains group or other bits, not even for a moment.
    fileCopyPerms(targetPath_.get(), file_, priv ? 07700 : 07777);
  } catch (Exception& e) {
    vlog.error("%s", e.msg());
  }
}

TransactedFile::~TransactedFile() {
  bool ours = true;
  if (file_) {
    ours = holdsTemp(file_, tempPath_.get());
    setLogCloseErrors(false);
    try {
      reset(nullptr, false);
    } catch (Exception&) {
    }
  }
  if (tempPath_ && ours) fileRemoveNoThrow(tempPath_.get());
}

void TransactedFile::commit() {
  if (!file_) return;
  flush();
  // Another writer of the same file may have put its own temporary file in
  // the place of ours: that one must neither become the target nor be removed.
  if (!holdsTemp(file_, tempPath_.get())) {
    reset(nullptr, false);
    String temp = std::move(tempPath_);
    throw ExceptionFmt("Error saving \"%s\": \"%s\" was replaced by another writer",
                       targetPath_.get(), temp.get());
  }
  reset(nullptr, false);
  fileRename(tempPath_.get(), targetPath_.get());
  tempPath_.reset();
}

}  // namespace plat
