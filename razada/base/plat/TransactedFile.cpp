#include "plat/TransactedFile.h"

#include <cerrno>
#include <cstdio>

#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/LogSrc.h"

namespace plat {

namespace {

LogSrc vlog("TransactedFile");

}  // namespace

TransactedFile::TransactedFile(const char* path, int flags)
    : targetPath_(path), tempPath_(strFormat("%s.tmp", path)) {
  open(tempPath_.get(), kWrite, flags & ~kNoThrow);
  try {
    bool existed = fileCopyPerms(targetPath_.get(), file_);
    if (existed && (flags & kPrivate)) fileMakePrivate(file_, tempPath_.get());
  } catch (Exception& e) {
    vlog.error("%s", e.msg());
  }
}

TransactedFile::~TransactedFile() {
  if (file_) {
    setLogCloseErrors(false);
    try {
      reset(nullptr, false);
    } catch (Exception&) {
    }
  }
  if (tempPath_) fileRemoveNoThrow(tempPath_.get());
}

void TransactedFile::commit() {
  if (!file_) return;
  flush();
  reset(nullptr, false);
  fileRename(tempPath_.get(), targetPath_.get());
  tempPath_.reset();
}

}  // namespace plat
