#pragma once

#include <string>

namespace plattest {

// A new empty folder for one test, removed with everything in it afterwards.
class ScratchDir {
 public:
  // Made under `base` (default: the temporary folder).
  explicit ScratchDir(const char* base = nullptr);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The folder joined with a relative name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes the bytes to a file, replacing it.
void writeFile(const std::string& path, const std::string& bytes, int perms = 0644);
// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace plattest
