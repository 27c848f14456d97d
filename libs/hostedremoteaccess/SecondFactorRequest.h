#pragma once

#include <cstdint>
#include <vector>

#include "plat/SecureString.h"
#include "plat/String.h"

namespace plat {
class JsonObject;
}

namespace hostedremoteaccess {

// What the authentication service asks for after a password (or a partial
// token) when the account has 2-step verification: the pre-authenticated
// token that a chosen factor is sent with, until when it holds, and the
// factors this program supports.
class SecondFactorRequest {
 public:
  struct Factor {
    enum Type : uint32_t { TOTP = 0, BACKUP = 1, DEVICE_AUTH = 2 };
    Type type = TOTP;
    plat::String id;
    // The authenticator's name (TOTP).
    plat::String totpName;
    // Where the approval message goes (DEVICE_AUTH).
    plat::String emailAddress;
    // When the backup codes were made (ticks) and their length; -1 when not
    // a backup factor.
    int64_t backupGeneratedAt = -1;
    int32_t backupDigits = -1;
  };

  SecondFactorRequest() = default;
  SecondFactorRequest(const SecondFactorRequest& other);
  SecondFactorRequest& operator=(const SecondFactorRequest& other);

  // Reads the 202 answer: "preAuthenticatedToken", "expiresAt" (moved onto
  // the local clock by clockOffset) and "secondFactors", whose elements of
  // other types are skipped. A missing member, one of another kind or a
  // "codeDigits" outside 1 to 100 throws plat::Exception.
  static SecondFactorRequest fromJson(const plat::JsonObject& body, int64_t clockOffset);

  plat::SecureString preAuthenticatedToken;
  // On the local clock.
  int64_t expiresAt = 0;
  std::vector<Factor> factors;
};

}  // namespace hostedremoteaccess
