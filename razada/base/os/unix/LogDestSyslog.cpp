#include "os/LogDestSyslog.h"

#include <syslog.h>

#include <atomic>

#include "plat/unix/Threading.h"

namespace os {

namespace {

bool systemOpen(const char* identity) {
  openlog(identity, LOG_PID, LOG_USER);
  setlogmask(LOG_UPTO(LOG_DEBUG));
  return true;
}

void systemLog(int priority, const char* source, const char* text) {
  syslog(LOG_USER | priority, "%s: %s", source, text);
}

void systemClose() { closelog(); }

const detail::SyslogCalls kSystemCalls = {systemOpen, systemLog, systemClose};
std::atomic<const detail::SyslogCalls*> gCalls{&kSystemCalls};

// One write at a time for every instance: the system log is one per process.
plat::Mutex& writeMutex() {
  static plat::Mutex* m = new plat::Mutex;
  return *m;
}

}  // namespace

void detail::setSyslogCalls(const SyslogCalls* calls) { gCalls = calls ? calls : &kSystemCalls; }

LogDestSyslog::LogDestSyslog(const char* identity, const char* facility, bool enabled,
                             const char* name)
    : LogDest(name), identity_(identity ? identity : ""), facility_(facility ? facility : "") {
  // openlog keeps the identity pointer, which this object owns.
  open_ = gCalls.load()->open(identity_.c_str());
  enabled_ = enabled && open_;
}

LogDestSyslog::~LogDestSyslog() {
  if (open_) gCalls.load()->close();
}

LogDestSyslog* LogDestSyslog::init(const char* identity, const char* facility) {
  static LogDestSyslog* dest = new LogDestSyslog(identity, facility, true);
  return dest;
}

void LogDestSyslog::enable() {
  if (open_) enabled_ = true;
}

int LogDestSyslog::systemLevel(int level) {
  if (level <= 0) return LOG_ERR;
  if (level <= 5) return LOG_WARNING;
  if (level <= 10) return LOG_NOTICE;
  if (level <= 30) return LOG_INFO;
  return LOG_DEBUG;
}

void LogDestSyslog::write(int level, const char* source, const char* text) {
  if (!enabled_) return;
  plat::MutexLock lock(writeMutex());
  gCalls.load()->log(systemLevel(level), source, text);
}

}  // namespace os
