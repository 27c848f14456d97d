#include "os/Syslog.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>

#include "os/Accounts.h"
#include "os/AppInfo.h"
#include "plat/DString.h"

namespace os {

plat::String syslogIdentity(const char* name, uid_t uid) {
  plat::String fallback = plat::strFormat("<euid-%u>", static_cast<unsigned>(uid));
  plat::String user = userNameOf(uid, fallback.get());
  return plat::strFormat("%s[%ld,%s]", name ? name : getAppName(true),
                         static_cast<long>(::getpid()), user.get());
}

void initSyslog(const char* name, uid_t uid) {
  // openlog keeps the pointer: the identity lives until exit.
  static plat::String* identity = nullptr;
  if (identity) return;
  identity = new plat::String(syslogIdentity(name, uid));
  ::openlog(identity->get(), LOG_CONS, LOG_USER);
  std::atexit([] { ::closelog(); });
}

}  // namespace os
