#pragma once

#include <dirent.h>

#include "plat/DString.h"

namespace os {

// Lists the entries of a folder, without "." and "..".
class DirEnum {
 public:
  // Throws plat::StdlibException "opendir(<path>)" when the folder cannot be opened.
  explicit DirEnum(const char* path);
  ~DirEnum();
  DirEnum(const DirEnum&) = delete;
  DirEnum& operator=(const DirEnum&) = delete;

  // The next entry's name, or null at the end; a read error throws
  // plat::SystemException "readdir".
  const char* next();
  // The full path of the current entry (the folder, "/", the name).
  const char* path() const { return path_.c_str(); }
  const char* name() const { return entry_ ? entry_->d_name : nullptr; }

 private:
  DIR* dir_ = nullptr;
  struct dirent* entry_ = nullptr;
  plat::DString path_;
  int folderLength_ = 0;
};

}  // namespace os
