#include "svr/AgentSession.h"

#include "os/LoginSession.h"

namespace svr {

bool isOnConsole() { return os::copySessionDictionary().active; }

bool isPreLogin() { return os::copySessionDictionary().sessionClass != "user"; }

}  // namespace svr
