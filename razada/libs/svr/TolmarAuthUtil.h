#pragma once

#include <cstdint>

#include "plat/MBuf.h"
#include "plat/SecureString.h"

namespace svr {

// The stored passwords of the server's password users (TolmarAuth). A stored
// value is either the salted hash (87 bytes beginning "P2a", which cannot
// give the password back) or the reversible form that the classic
// TolmarAuth security type needs. Operations that log take the label of the
// password user concerned ("default" when empty); no password or stored
// form is ever logged.
class TolmarAuthUtil {
 public:
  // The reversible form when legacy, else a salted hash with the
  // PasswordHashRounds setting's count; in a secure buffer. Without legacy an
  // empty or null password gives an empty value, which holds no password.
  static plat::MBuf makeStoredPassword(const char* plain, bool legacy);
  // The same as lower-case hexadecimal text, wiped when released.
  static plat::SecureString makeStoredPasswordHex(const char* plain, bool legacy);

  // A salted hash, or a reversible form of a non-empty password.
  static bool hasPassword(int32_t length, const uint8_t* stored);
  // Whether the typed password is the stored one. Compared in constant time;
  // a stored value that holds no password never matches.
  static bool checkPassword(const char* typed, int32_t length, const uint8_t* stored,
                            const char* label);
  // The password of a reversible form; null for a salted hash or a value
  // that cannot be decoded (logged at debug level when log is set).
  static plat::SecureString getLegacyPassword(int32_t length, const uint8_t* stored,
                                              const char* label, bool log);
};

}  // namespace svr
