#include "io/SctpDebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"

namespace io {

namespace {

plat::LogSrc gSctpDebug("SctpDebug");
plat::IntParameter gSctpLogging("_SctpLogging", "", 0, true, nullptr, 0, 3);

constexpr size_t kLineMax = 255;

}  // namespace

plat::IntParameter& sctpLoggingParam() { return gSctpLogging; }

plat::LogSrc& sctpDebugLog() { return gSctpDebug; }

bool SctpTrace::on(int level) const {
  return static_cast<uint32_t>(level) <= level_ && gSctpDebug.wants(plat::LogSrc::kDebug);
}

void SctpTrace::write(int level, const char* fmt, ...) {
  char text[kLineMax + 1];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  if (text[0] == '<') indent_ = indent_ >= 3 ? indent_ - 3 : 0;
  const size_t depth = indent_ < kLineMax ? indent_ : kLineMax;
  char line[kLineMax + 1];
  std::memset(line, ' ', depth);
  std::snprintf(line + depth, sizeof(line) - depth, "%s", text);
  if (text[0] && text[1] == '>') indent_ += 3;
  gSctpDebug.debug("[%p] %s", owner_, line);
}

}  // namespace io
