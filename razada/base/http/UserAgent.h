#pragma once

#include "plat/String.h"

namespace http {

// The program's user-agent text: the product token, the application name
// and its version ("qtmconnect/0.1").
plat::String getUserAgent();

}  // namespace http
