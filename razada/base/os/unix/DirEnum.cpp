#include "os/DirEnum.h"

#include <cerrno>
#include <cstring>

#include "plat/Assert.h"
#include "plat/Exception.h"

namespace os {

DirEnum::DirEnum(const char* path) {
  PLAT_ASSERT(path && path[0]);
  dir_ = ::opendir(path);
  if (!dir_) throw plat::StdlibException("opendir(%s)", path);
  path_.append(path);
  if (path_.c_str()[path_.length() - 1] != '/') path_.appendChar('/');
  folderLength_ = path_.length();
}

DirEnum::~DirEnum() {
  if (dir_) ::closedir(dir_);
}

const char* DirEnum::next() {
  for (;;) {
    errno = 0;
    entry_ = ::readdir(dir_);
    if (!entry_) {
      if (errno) throw plat::SystemException("readdir", errno);
      path_.truncate(folderLength_);
      return nullptr;
    }
    const char* n = entry_->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    path_.truncate(folderLength_);
    path_.append(n);
    return n;
  }
}

}  // namespace os
