#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qtmbench {

// The baseline of loading files: every file of the folder read with plain
// system calls (and those of its sub-folders when asked); the bytes read.
inline size_t readFolderFiles(const std::string& path, bool subFolders) {
  static thread_local std::vector<char> buf(1 << 16);
  size_t bytes = 0;
  DIR* dir = opendir(path.c_str());
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string full = path + "/" + e->d_name;
    struct stat st {};
    if (subFolders && stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      bytes += readFolderFiles(full, true);
      continue;
    }
    int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) bytes += size_t(n);
    close(fd);
  }
  closedir(dir);
  return bytes;
}

}  // namespace qtmbench
