#include "os/Dumpable.h"

#include <sys/prctl.h>

#include <mutex>

namespace os {

namespace {

std::mutex gLock;
int gScopes = 0;
bool gWasDumpable = false;

}  // namespace

NoDumpScope::NoDumpScope() {
  std::lock_guard<std::mutex> hold(gLock);
  if (gScopes++ > 0) return;
  // 2 (suid_dumpable's "root only") cannot be set back through prctl, so
  // only a plain 1 is restored.
  gWasDumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

NoDumpScope::~NoDumpScope() {
  std::lock_guard<std::mutex> hold(gLock);
  if (--gScopes == 0 && gWasDumpable) ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

bool processDumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) > 0; }

}  // namespace os
