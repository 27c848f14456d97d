#pragma once

#include <sys/types.h>

#include "plat/String.h"

namespace plat {
class BoolParameter;
}

namespace fops {

// A folder of the local disk under which the protocol's relative paths lie.
// A confined root (the server's shared folder) opens every path beneath
// itself, so that no link inside it leads out (Beneath.h); the viewer's own
// disk is not confined and follows links as a file manager does.
class LocalFsRoot {
 public:
  // The folder must be absolute (plat::AssertionFail otherwise). The whole
  // file system ("/") is never confined: nothing lies outside it.
  explicit LocalFsRoot(const char* rootFolder, bool confine = false);

  const char* rootFolder() const { return root_.c_str(); }
  // The full path of a relative path (the root itself for an empty one).
  plat::String fullPath(const char* relativePath) const;
  // The relative path of a full path below the root. Outside it (the root
  // itself included): BadPath "Path is not absolute or not within root dir"
  // when mustBeInside, else the empty path. Compared byte for byte, or
  // upper-cased when _FopsCaseSensitive is off.
  plat::String resolve(const char* fullPath, bool mustBeInside) const;
  bool isWholeFileSystem() const;
  bool confined() const { return confined_; }

  // Opens a relative path (open(2) flags; O_CLOEXEC added): beneath the root
  // when confined, else by its full path. Throws plat::SystemException
  // "open(%s)" naming the relative path.
  int open(const char* relativePath, int flags, mode_t mode = 0) const;
  // The folder holding the path's last element (an O_PATH descriptor), and
  // that element; the path must have one.
  int openParent(const char* relativePath, plat::String& last) const;
  // A folder (O_PATH), made first with any missing parents (owner-only)
  // when `make` is set.
  int openFolder(const char* relativePath, bool make) const;
  // How logs and errors name a relative path: itself when confined ("<root>"
  // for the root), else the full path.
  plat::String logName(const char* relativePath) const;

 private:
  plat::String root_;
  plat::String prefix_;  // the root and one '/'
  bool confined_;
};

// "_FopsCaseSensitive": whether paths below a root compare case-sensitively.
plat::BoolParameter& caseSensitiveParam();

}  // namespace fops
