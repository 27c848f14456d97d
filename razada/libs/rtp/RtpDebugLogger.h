#pragma once

#include <cstdint>

#include "plat/Compiler.h"

namespace rtp {

// Detail lines of the media code on "RtpDebug": level 1 events, level 2
// per-packet details. The level is fixed when the logger is made.
class RtpDebugLogger {
 public:
  RtpDebugLogger();
  explicit RtpDebugLogger(int32_t level) : level_(level) {}
  int32_t level() const { return level_; }
  void log(int32_t level, const char* fmt, ...) PLAT_PRINTF(3, 4);

 private:
  int32_t level_;
};

}  // namespace rtp
