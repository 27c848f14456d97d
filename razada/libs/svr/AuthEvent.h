#pragma once

#include "plat/Compiler.h"

namespace svr {

// Writes an authentication result ("user %s authenticated", "authentication
// failure") to the system log, facility authpriv, level notice, opening the
// log under the process's identity for its effective uid when needed.
void logAuthEvent(const char* fmt, ...) PLAT_PRINTF(1, 2);

}  // namespace svr
