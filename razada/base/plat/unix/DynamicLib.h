#pragma once

#include <vector>

#include "plat/String.h"

namespace plat {

// One function bound at run time: the first library of a list that opens
// and holds one of several symbol names. The library stays open while the
// binding lives, its symbols kept out of the process's global scope.
// Construction never fails; callers check fn() and raise
// plat::DynamicFnLoadFailed when it is null.
class DynamicLib {
 public:
  // `libraries` is a comma-separated list. Unless `plainNames` is set, an
  // entry is a bare name tried as "lib<name>.so", or "lib<name>.so.<v>" for
  // each version of "name[v1,v2]"; an entry holding "/" is a path. With
  // `plainNames` each entry is tried exactly as written. `symbols` is a
  // comma-separated list of alternative names.
  DynamicLib(const char* libraries, const char* symbols, bool plainNames = false);
  ~DynamicLib();
  DynamicLib(const DynamicLib&) = delete;
  DynamicLib& operator=(const DynamicLib&) = delete;

  // The files tried for a library list, in order.
  static std::vector<String> candidates(const char* libraries, bool plainNames = false);

  void* fn() const { return fn_; }
  template <typename F>
  F as() const {
    return reinterpret_cast<F>(fn_);
  }
  // The file that was opened, for messages; null when nothing bound.
  const char* libraryFile() const { return file_[0] ? file_ : nullptr; }

 private:
  bool tryFile(const char* file, const char* symbols);

  void* fn_ = nullptr;
  void* lib_ = nullptr;
  char file_[256] = {};
};

}  // namespace plat
