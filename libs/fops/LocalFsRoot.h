#pragma once

#include "plat/String.h"

namespace plat {
class BoolParameter;
}

namespace fops {

// A folder of the local disk under which the protocol's relative paths lie.
class LocalFsRoot {
 public:
  // The folder must be absolute (plat::AssertionFail otherwise).
  explicit LocalFsRoot(const char* rootFolder);

  const char* rootFolder() const { return root_.c_str(); }
  // The full path of a relative path (the root itself for an empty one).
  plat::String fullPath(const char* relativePath) const;
  // The relative path of a full path below the root. Outside it (the root
  // itself included): BadPath "Path is not absolute or not within root dir"
  // when mustBeInside, else the empty path. Compared byte for byte, or
  // upper-cased when _FopsCaseSensitive is off.
  plat::String resolve(const char* fullPath, bool mustBeInside) const;
  bool isWholeFileSystem() const;

 private:
  plat::String root_;
  plat::String prefix_;  // the root and one '/'
};

// "_FopsCaseSensitive": whether paths below a root compare case-sensitively.
plat::BoolParameter& caseSensitiveParam();

}  // namespace fops
