#pragma once

#include <string>

namespace plattest {

// Gives the test program an application identity of its own (the prefix
// and the process id), so that its per-user folder and shared-memory names
// touch nothing of other programs; the folder is removed at destruction.
class TestAppIdentity {
 public:
  explicit TestAppIdentity(const char* prefix);
  ~TestAppIdentity();
  TestAppIdentity(const TestAppIdentity&) = delete;
  TestAppIdentity& operator=(const TestAppIdentity&) = delete;

 private:
  std::string pathComp_;
};

// Removes the process's socket folder with what it holds, and, when it lies
// in the home, the identity's own folder there (~/.<path component>).
void removeSocketFolder();

}  // namespace plattest
