#pragma once

#include <cstdarg>
#include <cstdint>

#include "plat/Compiler.h"

namespace plat {

// A named log source, one static instance per source file that logs.
class LogSrc {
 public:
  static constexpr int kError = 0;
  static constexpr int kStatus = 10;
  static constexpr int kInfo = 30;
  static constexpr int kDebug = 100;
  static constexpr int kVerbose = 110;

  explicit LogSrc(const char* name);
  virtual ~LogSrc();

  void error(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void status(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void info(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void debug(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void verbose(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void write(int level, const char* fmt, ...) PLAT_PRINTF(3, 4);
  void vwrite(int level, const char* fmt, va_list ap) PLAT_VPRINTF(3);
  void writeText(int level, const char* text);
  void writeLines(int level, const char* text);

  const char* name() const { return name_; }
  // Whether a message of this level would be formatted at all.
  bool wants(int level) const;

 protected:
  const char* name_;
  int32_t cachedLevel_ = INT32_MAX;
};

// Where delivered lines go while no destinations exist (none: dropped).
using LogSink = void (*)(int level, const char* source, const char* text);
void setLogSink(LogSink sink);

// Sends lines queued for a parent process before the process dies. Does
// nothing until the inter-process destination registers its flush.
void flushIpcLog();
void setIpcLogFlusher(void (*flush)());

}  // namespace plat
