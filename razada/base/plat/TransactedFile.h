#pragma once

#include "plat/FilePtr.h"
#include "plat/String.h"

namespace plat {

// Writes a new version of a file beside it ("<path>.tmp") and puts it in the
// target's place with one rename on commit, so readers see either the old or
// the complete new file. Without a commit the target stays as it was.
class TransactedFile : public FilePtr {
 public:
  // Flags as FilePtr's write mode; only kPrivate counts, since the temporary
  // file is always created afresh (anything at its name is removed first, and
  // links are not followed). The new file takes the target's permission bits;
  // with kPrivate it is 0600 from the start and never gains group or other bits.
  // Failure: plat::SystemException "Error opening \"<temporary path>\"".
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
