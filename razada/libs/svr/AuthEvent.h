#pragma once

#include <string>

#include "plat/Compiler.h"

namespace svr {

// Writes an authentication result ("user %s authenticated", "authentication
// failure") to the system log, facility authpriv, level notice, opening the
// log under the process's identity for its effective uid when needed.
void logAuthEvent(const char* fmt, ...) PLAT_PRINTF(1, 2);
// The line of a checked attempt: the user only when authenticated.
void logAuthResult(bool authenticated, const std::string& user);

}  // namespace svr
