#pragma once

#include "io/FdManager.h"
#include "qvutil/KeyboardLayout.h"

namespace qvutil {

// The keyboard watch driven by the thread's loop (in the interface process,
// the GLib main context): changes are posted from the loop as they arrive.
class LayoutWatchOnLoop : private io::FdHandler {
 public:
  // Throws plat::Exception as XkbLayoutWatch does; needs a loop on the thread.
  explicit LayoutWatchOnLoop(
      os::NotificationCenter& center = os::NotificationCenter::defaultCenter(),
      const char* display = nullptr);
  ~LayoutWatchOnLoop() override;

 private:
  void fdReadable() override;
  void fdManagerGone() override { manager_ = nullptr; }

  XkbLayoutWatch watch_;
  io::FdManager* manager_;  // null once the loop has gone
};

}  // namespace qvutil
