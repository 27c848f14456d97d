#include "rtp/RtpDebugLogger.h"

#include <cstdarg>
#include <cstdio>

#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"

namespace rtp {

namespace {
plat::IntParameter gRtpLogging("_RtpLogging", "", 0, false, nullptr, 0, 2);
plat::LogSrc vlog("RtpDebug");
}  // namespace

RtpDebugLogger::RtpDebugLogger() : level_(gRtpLogging) {}

void RtpDebugLogger::log(int32_t level, const char* fmt, ...) {
  if (level_ < level || !vlog.wants(plat::LogSrc::kDebug)) return;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  vlog.debug("[%p] %s", static_cast<void*>(this), text);
}

}  // namespace rtp
