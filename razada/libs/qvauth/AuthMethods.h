#pragma once

#include <cstdint>

#include "plat/String.h"

namespace qvauth {

// Authentication method numbers.
enum : uint32_t {
  authMethodUserPasswd = 1,
  authMethodInteractiveText = 2,
  authMethodPublicKey = 3,
  authMethodSingleSignOn = 4,
  authMethodPeerToken = 5,
};

// The messages of the method exchange, inside the protected stream.
enum : int {
  msgTypeAuthRequest = 6,    // server: the offers, or completion
  msgTypeAuthChoice = 7,     // client: the chosen method
  msgTypeAuthExchange = 24,  // both: the running method's own messages
};

// "UserPasswd", ..., else "[unknown authMethod %d]".
plat::String authMethodName(uint32_t method);

}  // namespace qvauth
