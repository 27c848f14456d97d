#pragma once

#include <cstdint>

#include "plat/Compiler.h"

namespace plat {
class IntParameter;
class LogSrc;
}  // namespace plat

namespace io {

// _SctpLogging: the trace level (0 to 3) an association takes when made.
plat::IntParameter& sctpLoggingParam();
// The "SctpDebug" source the trace goes to, at debug level.
plat::LogSrc& sctpDebugLog();

// The protocol trace of one association, shared by its two streams: lines
// of level 1 (failures, ignored input, opening) to 3 (details) go out when
// the level reaches theirs. A text starting "->" or "=>" deepens the
// indentation after it is written; one starting '<' lifts it first.
class SctpTrace {
 public:
  SctpTrace(const void* owner, uint32_t level) : owner_(owner), level_(level) {}

  bool on(int level) const;
  void write(int level, const char* fmt, ...) PLAT_PRINTF(3, 4);

  uint32_t level() const { return level_; }
  uint32_t indent() const { return indent_; }

 private:
  const void* owner_;
  uint32_t level_;
  uint32_t indent_ = 0;
};

}  // namespace io

// Formats only when the line will be written.
#define SCTP_TRACE(trace, lvl, ...)                       \
  do {                                                    \
    if ((trace).on(lvl)) (trace).write(lvl, __VA_ARGS__); \
  } while (0)
