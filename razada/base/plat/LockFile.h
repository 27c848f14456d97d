#pragma once

#include <string>

namespace plat {

// Marks a resource as owned by a live process with an advisory lock on a
// small file. The lock ends with the holder's process however it ends, and
// another process (or another object in this one) can test it.
class LockFile {
 public:
  // Take mode (test false): holds the lock unless someone else does.
  // Test mode: the descriptor stays open only while someone else holds it.
  // Private files are 0600, others 0644. Errors throw plat::SystemException.
  LockFile(const char* path, const char* contents, bool test, bool isPrivate);
  // Takes the lock with this process's id as contents.
  explicit LockFile(const char* path);
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Take mode: this object holds the lock; test mode: another holder does.
  bool isHeld() const { return fd_ >= 0; }

 private:
  void open(const char* path, const char* contents, bool test, bool isPrivate);
  void removeOwnFile();

  int fd_ = -1;
  bool test_ = false;
  std::string path_;
};

}  // namespace plat
