#pragma once

#include "plat/String.h"

namespace plat {
class Configuration;
}

namespace svr {

// The levels of the server's Encryption parameter, in the order the settings
// offer them. Custom stands for a value that names no level, or for an
// explicit SecurityTypes list, under which Encryption has no effect.
enum EncryptionLevel : int {
  kEncAlwaysMaximum = 0,
  kEncAlwaysOn = 1,
  kEncPreferOn = 2,
  kEncPreferOff = 3,
  kEncAlwaysOff = 4,
  kEncCustom = 5,
};

class SEncryption {
 public:
  // The level a value names, case ignored; kEncCustom for anything else and null.
  static int parseLevel(const char* value);
  // The Encryption value of a level; a copy of customValue for any other number.
  static plat::String levelValue(int level, const char* customValue);
  // Translated texts; empty for numbers outside the five levels.
  static plat::String levelDisplayName(int level);
  // What a settings page shows: the first two levels have texts of their
  // own, the others read "Custom".
  static plat::String levelSettingText(int level);
  // Whether SecurityTypes is "<auto>" (case ignored), so that the types are
  // derived from Encryption and Authentication. Throws when the
  // configuration lacks the parameter.
  static bool isAutoSecTypes(const plat::Configuration& config);
  // The level in effect: kEncCustom unless the types are derived.
  static int getLevel(const plat::Configuration& config);
};

}  // namespace svr
