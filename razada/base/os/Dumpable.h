#pragma once

namespace os {

// While one of these lives the process is not dumpable: a crash leaves no
// core file, and other processes of the user can neither trace it nor read
// its memory (/proc/<pid>/mem; its /proc files belong to root meanwhile).
// The last one to go makes the process dumpable again if it was before.
class NoDumpScope {
 public:
  NoDumpScope();
  ~NoDumpScope();
  NoDumpScope(const NoDumpScope&) = delete;
  NoDumpScope& operator=(const NoDumpScope&) = delete;
};

// PR_GET_DUMPABLE: whether a crash of this process would leave a core file.
bool processDumpable();

}  // namespace os
