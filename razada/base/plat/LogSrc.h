#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "plat/Compiler.h"
#include "plat/String.h"

// With g++ a disabled line costs one load and one branch at the call site:
// the writers are always inlined and hand their arguments on with
// __builtin_va_arg_pack. Other compilers call out of line.
#if defined(__GNUC__) && !defined(__clang__)
#define PLAT_LOG_INLINE_WRITERS 1
#define PLAT_LOG_WRITER inline __attribute__((always_inline, artificial))
#else
#define PLAT_LOG_INLINE_WRITERS 0
#define PLAT_LOG_WRITER
#endif

namespace plat {

class LogDest;
class StringParameter;

namespace detail {
// Test seam: forget (or claim) that logging was configured.
void setLoggingConfigured(bool configured);
}  // namespace detail

// Test seam: every line delivered by any source is also handed to the sink,
// whatever the routing (null removes it).
using LogSink = void (*)(int level, const char* source, const char* text);
void setLogSink(LogSink sink);

// A named log source, one static instance per source file that logs:
//   static plat::LogSrc vlog("Name");
// Sources live until the process exits and must never be destroyed earlier.
class LogSrc {
 public:
  static constexpr int kError = 0;
  static constexpr int kStatus = 10;
  static constexpr int kInfo = 30;
  static constexpr int kDebug = 100;
  static constexpr int kVerbose = 110;

  explicit LogSrc(const char* name);
  virtual ~LogSrc();
  LogSrc(const LogSrc&) = delete;
  LogSrc& operator=(const LogSrc&) = delete;

  // Recomputes the cached level from the routes.
  virtual void updateLevel();

#if PLAT_LOG_INLINE_WRITERS
  PLAT_LOG_WRITER void error(const char* fmt, ...) PLAT_PRINTF(2, 3) {
    if (wants(kError)) writeFmt(kError, fmt, __builtin_va_arg_pack());
  }
  PLAT_LOG_WRITER void status(const char* fmt, ...) PLAT_PRINTF(2, 3) {
    if (wants(kStatus)) writeFmt(kStatus, fmt, __builtin_va_arg_pack());
  }
  PLAT_LOG_WRITER void info(const char* fmt, ...) PLAT_PRINTF(2, 3) {
    if (wants(kInfo)) writeFmt(kInfo, fmt, __builtin_va_arg_pack());
  }
  PLAT_LOG_WRITER void debug(const char* fmt, ...) PLAT_PRINTF(2, 3) {
    if (wants(kDebug)) writeFmt(kDebug, fmt, __builtin_va_arg_pack());
  }
  PLAT_LOG_WRITER void verbose(const char* fmt, ...) PLAT_PRINTF(2, 3) {
    if (wants(kVerbose)) writeFmt(kVerbose, fmt, __builtin_va_arg_pack());
  }
  PLAT_LOG_WRITER void write(int level, const char* fmt, ...) PLAT_PRINTF(3, 4) {
    if (wants(level)) writeFmt(level, fmt, __builtin_va_arg_pack());
  }
#else
  void error(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void status(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void info(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void debug(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void verbose(const char* fmt, ...) PLAT_PRINTF(2, 3);
  void write(int level, const char* fmt, ...) PLAT_PRINTF(3, 4);
#endif

  // Formats into a 4096-byte buffer (cut on a character boundary) and delivers.
  void vwrite(int level, const char* fmt, va_list ap) PLAT_VPRINTF(3);
  // Delivers one message; no level check of its own.
  void writeText(int level, const char* text);
  // Delivers each non-empty line of the text as its own message.
  void writeLines(int level, const char* text);

  // Whether a message of this level gets formatted at all: always before
  // logging is configured, afterwards only within the cached level.
  bool wants(int level) const {
    return kMaxLevel - static_cast<uint32_t>(level) >= quiet_.load(std::memory_order_relaxed);
  }

  const char* name() const { return name_; }
  int cachedLevel() const { return cachedLevel_.load(std::memory_order_relaxed); }
  // The level routed to the destination, or -1.
  int routeLevel(const LogDest* dest) const;
  LogSrc* nextSource() const { return next_; }

  static LogSrc* firstSource();

 protected:
  // The highest level any route admits; -1 without routes.
  void setCachedLevel(int level);
  // The largest of each route's level capped by its destination; -1 without routes.
  int routedLevel() const;

 private:
  using RouteList = std::vector<std::pair<LogDest*, int>>;
#if PLAT_LOG_INLINE_WRITERS
  // Out of line, so that the inlined writers stay small; the writers check the format.
  void writeFmt(int level, const char* fmt, ...);
#endif
  void refreshGate();

  const char* name_;
  LogSrc* next_ = nullptr;
  // Replaced whole by the routing thread under the routing lock; readers
  // copy what they need under the same lock.
  RouteList* routes_ = nullptr;
  std::atomic<int32_t> cachedLevel_{INT32_MAX};
  // The highest level formatted, held as kMaxLevel minus it so that a source
  // still zero-initialised (used before its constructor ran) formats every
  // line and reaches the check in writeText. For a constant level the test
  // is one compare against an immediate.
  static constexpr uint32_t kMaxLevel = INT32_MAX;
  std::atomic<uint32_t> quiet_{0};
  bool constructed_ = false;

  friend void applyLogRouting();
  friend void initLogging();
  friend void detail::setLoggingConfigured(bool);
};

// The routing text of every source, unless the program set its own.
StringParameter& logParam();

// Rebuilds all routes from the routing text: the override when one is set,
// else the Log parameter ("<log>:<target>:<level>[,...]").
void applyLogRouting();
// The program's own routing text in place of Log (null removes it); applies
// the routing in every case.
void setLogOverride(const char* text);
const char* logOverride();
// Marks logging as configured: from now on sources without routes drop their
// lines before formatting them. Replays and then empties the memory store.
void initLogging();
bool loggingConfigured();
// Recomputes every source's level (after a destination changed its cap).
void updateLogLevels();

// Case-insensitive unless asked; "*" matches any run of characters.
bool wildcardMatch(const char* pattern, const char* text, bool caseSensitive);

// One parsed element of the routing text.
struct LogElement {
  String pattern;
  String destName;
  int level = -1;
  LogDest* dest = nullptr;  // none for an empty or faulty element
};
// Parses "<pattern>:<destination>:<level>"; faults are reported on standard
// error and give no destination.
LogElement parseLogElement(const char* element);

// All source names, comma-separated and wrapped to the width.
void printLogSources(int width, FILE* stream);

// Sends lines queued for a parent process before the process dies. Does
// nothing until the inter-process destination registers its flush.
void flushIpcLog();
void setIpcLogFlusher(void (*flush)());

}  // namespace plat
