#pragma once

#include <sys/types.h>

#include "plat/String.h"

namespace os {

// The system-log identity of a process that serves another user:
// "<name>[<pid>,<user>]" with the user's login name, or "<euid-<uid>>" when
// the uid has no account. A null name means the application name.
plat::String syslogIdentity(const char* name, uid_t uid);
// Opens the system log once per process (later calls do nothing) under
// syslogIdentity, writing to the console when the log cannot be reached, in
// the user facility; it is closed at exit. A process uses this or the
// "syslog" log destination, whose identity is the program's alone.
void initSyslog(const char* name, uid_t uid);

}  // namespace os
