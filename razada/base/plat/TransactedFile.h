#pragma once

#include "plat/FilePtr.h"
#include "plat/String.h"

namespace plat {

// Writes a new version of a file beside it ("<path>.tmp") and puts it in the
// target's place with one rename on commit, so readers see either the old or
// the complete new file. Without a commit the target stays as it was.
class TransactedFile : public FilePtr {
 public:
  // Flags as FilePtr's write mode (kAppend, kPrivate). The new file takes the
  // target's permission bits; with kPrivate it is kept to its owner.
  TransactedFile(const char* path, int flags);
  ~TransactedFile() override;

  // Flushes, closes and renames over the target. Nothing happens when no
  // stream is open. A failed commit leaves the target untouched.
  void commit();

  const char* targetPath() const { return targetPath_.get(); }
  const char* tempPath() const { return tempPath_.get(); }

 private:
  String targetPath_;
  String tempPath_;
};

}  // namespace plat
