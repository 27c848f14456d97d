#include "svr/RootSecUpv.h"

#include <string>

#include "qvauth/Permissions.h"
#include "qvauth/SSessionWithPerms.h"
#include "svr/AuthEvent.h"
#include "sysauth/BlocklistCheck.h"

namespace svr {

std::unique_ptr<qvauth::SSession> RootSecUpv::verify(const qvauth::SConn& conn, const char* user,
                                                     const char* password) {
  // PAM may hand back another form of the name; that is who logged in.
  std::string name = user ? user : "";
  // Counted for the viewer's own address, so one guesser shuts out itself.
  check_.setSource(sysauth::BlocklistCheck::sourceOf(conn.ioProperties()));
  if (!check_.check(name, password ? password : "")) {
    logAuthEvent("authentication failure");
    return nullptr;
  }
  logAuthEvent("user %s authenticated", name.c_str());
  return std::make_unique<qvauth::SSessionWithPerms>(name.c_str(), kName, qvauth::Permissions("d"));
}

}  // namespace svr
