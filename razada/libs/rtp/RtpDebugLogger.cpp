#include "rtp/RtpDebugLogger.h"

#include <cstdarg>
#include <cstdio>

#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"

namespace rtp {

namespace {

// A cut text ends before a character that lost its last bytes, so the line
// stays valid UTF-8.
size_t utf8Cut(const char* text, size_t length) {
  size_t start = length;
  while (start > 0 && length - start < 4 && (static_cast<uint8_t>(text[start - 1]) & 0xc0) == 0x80)
    start--;
  if (start == 0) return length;
  uint8_t lead = static_cast<uint8_t>(text[start - 1]);
  size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
  return length - (start - 1) < need ? start - 1 : length;
}

plat::IntParameter gRtpLogging("_RtpLogging", "", 0, false, nullptr, 0, 2);
plat::LogSrc vlog("RtpDebug");
}  // namespace

RtpDebugLogger::RtpDebugLogger() : level_(gRtpLogging) {}

void RtpDebugLogger::log(int32_t level, const char* fmt, ...) {
  if (level_ < level || !vlog.wants(plat::LogSrc::kDebug)) return;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n >= static_cast<int>(sizeof text)) text[utf8Cut(text, sizeof text - 1)] = 0;
  vlog.debug("[%p] %s", static_cast<void*>(this), text);
}

}  // namespace rtp
