// Linked into every test program: it starts in its own folder, as CTest
// starts it, since the data paths it was compiled with are relative to that
// folder (the same text in every clone, so the compiler cache serves them).
#include <limits.h>
#include <string.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void startInOwnFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = 0;
  char* slash = strrchr(path, '/');
  if (!slash) return;
  *slash = 0;
  if (chdir(path) != 0) return;
}

}  // namespace
