#pragma once

#include <cstdint>

namespace screenrecorder {

// Recording the session: its permission letter, defined for as long as this object lives.
class ScreenRecorderPermission {
 public:
  ScreenRecorderPermission();
  ~ScreenRecorderPermission();
  ScreenRecorderPermission(const ScreenRecorderPermission&) = delete;
  ScreenRecorderPermission& operator=(const ScreenRecorderPermission&) = delete;

  char letter() const { return letter_; }

 private:
  char letter_ = 'w';
};

}  // namespace screenrecorder
