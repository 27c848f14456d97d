#pragma once

#include <sys/types.h>

#include <string>

namespace qvutiltest {

// A private Xvfb server for one test program; DISPLAY points at it while it
// lives. ok() is false when Xvfb could not be started.
class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  // Runs setxkbmap on the display with the arguments; true on success.
  bool setxkbmap(const std::string& args) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string oldDisplay_;
  bool hadDisplay_ = false;
};

}  // namespace qvutiltest
