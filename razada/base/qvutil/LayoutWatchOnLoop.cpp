#include "qvutil/LayoutWatchOnLoop.h"

#include "plat/Exception.h"

namespace qvutil {

LayoutWatchOnLoop::LayoutWatchOnLoop(os::NotificationCenter& center, const char* display)
    : io::FdHandler(-1, false), watch_(center, display), manager_(io::FdManager::current()) {
  if (!manager_) throw plat::Exception("No loop to watch the keyboard on");
  // The display connection stays the watch's own.
  fd_ = watch_.fd();
  manager_->setRegistered(this, true);
  manager_->setInterest(this, true, false);
}

LayoutWatchOnLoop::~LayoutWatchOnLoop() {
  if (manager_) manager_->setRegistered(this, false);
}

void LayoutWatchOnLoop::fdReadable() {
  // Everything queued on the connection is handled, so no event waits for
  // the next readable.
  watch_.dispatch();
}

}  // namespace qvutil
