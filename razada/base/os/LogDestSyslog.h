#pragma once

#include <atomic>

#include "plat/LogDest.h"
#include "plat/String.h"

namespace os {

// The system-log destination "syslog": each line goes to syslog(3) as
// "<source>: <message>" in the user facility, at the severity of its level
// band (the same bands as the priorities of the file destination).
class LogDestSyslog : public plat::LogDest {
 public:
  // Opens the system log under the identity. The facility text names the
  // program for systems whose log takes one; syslog(3) has fixed facilities,
  // so it is kept only for the record. Writes only when enabled and the log
  // could be opened. A null name leaves the destination unregistered.
  LogDestSyslog(const char* identity, const char* facility, bool enabled,
                const char* name = "syslog");
  ~LogDestSyslog() override;

  // The process's destination, made (enabled) on the first call; it lives
  // until the process exits.
  static LogDestSyslog* init(const char* identity, const char* facility);

  void enable();
  bool enabled() const { return enabled_; }
  const char* facility() const { return facility_.c_str(); }

  void write(int level, const char* source, const char* text) override;

  // LOG_ERR (3) for level 0 and below, LOG_WARNING 1-5, LOG_NOTICE 6-10,
  // LOG_INFO 11-30, LOG_DEBUG above.
  static int systemLevel(int level);

 private:
  plat::String identity_;
  plat::String facility_;
  bool open_ = false;
  std::atomic<bool> enabled_{false};
};

namespace detail {
// Test seam: the system-log calls. `open` answers whether a log could be
// opened; null restores syslog(3).
struct SyslogCalls {
  bool (*open)(const char* identity);
  void (*log)(int priority, const char* source, const char* text);
  void (*close)();
};
void setSyslogCalls(const SyslogCalls* calls);
}  // namespace detail

}  // namespace os
