#include "svr/AuthEvent.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "os/Syslog.h"

namespace svr {

void logAuthEvent(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  os::initSyslog(nullptr, ::geteuid());
  ::syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s", text);
}

void logAuthResult(bool authenticated, const std::string& user) {
  if (authenticated)
    logAuthEvent("user %s authenticated", user.c_str());
  else
    logAuthEvent("authentication failure");
}

}  // namespace svr
