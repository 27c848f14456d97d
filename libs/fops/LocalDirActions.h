#pragma once

#include <sys/types.h>

#include "fops/DirActions.h"
#include "plat/String.h"

namespace fops {

class LocalFsRoot;

// The folder requests performed on the local disk below a root. Each
// result reaches the callback before the call returns. Nothing leaves the
// root through a request: paths are checked, a link is deleted rather than
// what it points to, and a rename never replaces an existing entry.
class LocalDirActions : public DirActions {
 public:
  LocalDirActions(DirActions::Callback* callback, LocalFsRoot* root, const char* rootName,
                  bool sortEntries);
  ~LocalDirActions() override;

  // Errors are raised to the caller.
  void getRoot() override;
  // Listing errors are reported as "NotFound", "AccessDenied", "NotReady"
  // or "System-%d"; other errors (a bad path) are raised. Flags are unused.
  void dirScan(const char* path, bool firstFlag, bool secondFlag) override;
  // Under the first free name (name, name(1), ... name(99)), private.
  void createFolder(const char* parent, const char* name) override;
  void deleteFileOrFolder(const char* path) override;
  void renameFileOrFolder(const char* oldPath, const char* newPath) override;

 private:
  DirActions::Callback* callback_;
  LocalFsRoot* root_;
  plat::String rootName_;
  bool sort_;
};

// Makes a new folder in parent (made too, owner-only, when missing) under
// the first free name of the numbered series "name", "name(1)" ... "name(99)";
// answers its full path.
plat::String createNumberedFolder(const char* parent, const char* name, mode_t mode);
// The same in an open folder; answers the name it took.
plat::String createNumberedFolderAt(int parentFd, const char* name, mode_t mode);

}  // namespace fops
