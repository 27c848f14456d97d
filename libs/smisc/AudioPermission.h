#pragma once

#include <cstdint>

namespace smisc {

// Hearing the desktop's audio: its permission letter, defined for as long as this object lives.
class AudioPermission {
 public:
  AudioPermission();
  ~AudioPermission();
  AudioPermission(const AudioPermission&) = delete;
  AudioPermission& operator=(const AudioPermission&) = delete;

  char letter() const { return letter_; }

 private:
  char letter_ = 'l';
};

}  // namespace smisc
