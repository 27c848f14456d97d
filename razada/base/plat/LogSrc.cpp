#include "plat/LogSrc.h"

#include <atomic>
#include <cstring>

#include "plat/DString.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"

namespace plat {

namespace {

constexpr int kLineMax = 4096;

std::atomic<LogSink> gSink{nullptr};
std::atomic<void (*)()> gIpcFlusher{nullptr};

}  // namespace

LogSrc::LogSrc(const char* name) : name_(name) {}

LogSrc::~LogSrc() = default;

bool LogSrc::wants(int level) const { return level <= cachedLevel_; }

#define PLAT_LOG_LEVEL_WRITER(method, level) \
  void LogSrc::method(const char* fmt, ...) {  \
    if (!wants(level)) return;                 \
    va_list ap;                                \
    va_start(ap, fmt);                         \
    vwrite(level, fmt, ap);                    \
    va_end(ap);                                \
  }

PLAT_LOG_LEVEL_WRITER(error, kError)
PLAT_LOG_LEVEL_WRITER(status, kStatus)
PLAT_LOG_LEVEL_WRITER(info, kInfo)
PLAT_LOG_LEVEL_WRITER(debug, kDebug)
PLAT_LOG_LEVEL_WRITER(verbose, kVerbose)

void LogSrc::write(int level, const char* fmt, ...) {
  if (!wants(level)) return;
  va_list ap;
  va_start(ap, fmt);
  vwrite(level, fmt, ap);
  va_end(ap);
}

void LogSrc::vwrite(int level, const char* fmt, va_list ap) {
  char buf[kLineMax] = {};
  strAppendv(buf, sizeof buf, fmt, ap);
  writeText(level, buf);
}

void LogSrc::writeText(int level, const char* text) {
  if (!text) text = "";
  String escaped;
  if (needsLogEscape(text, std::strlen(text))) {
    escaped = logEscape(text, '~');
    text = escaped.get();
  }
  if (LogSink sink = gSink.load()) sink(level, name_, text);
}

void LogSrc::writeLines(int level, const char* text) {
  if (!wants(level) || !text) return;
  String copy(text);
  char* cursor = copy.buf();
  while (char* line = strToken(cursor, '\n', true)) writeText(level, line);
}

void setLogSink(LogSink sink) { gSink = sink; }

void flushIpcLog() {
  if (auto f = gIpcFlusher.load()) f();
}

void setIpcLogFlusher(void (*flush)()) { gIpcFlusher = flush; }

}  // namespace plat
