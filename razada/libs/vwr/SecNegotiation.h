#pragma once

#include "plat/String.h"
#include "qvutil/SecNums.h"

namespace rfbsec {
class CCipherFactoryMgr;
class CSecTypeFactoryMgr;
}  // namespace rfbsec

namespace vwr {

// Encryption levels, by the index of the "Encryption" choice.
enum EncryptionLevel : int {
  kEncServer = 0,
  kEncAlwaysMaximum = 1,
  kEncAlwaysOn = 2,
  kEncPreferOn = 3,
  kEncPreferOff = 4,
};

// The level for a transport: one that requires encryption turns every
// level but the maximum into "always on". Out-of-range values stay and
// give empty lists.
int encryptionLevel(int setting, const plat::StringSet& ioProperties);

// The security types a session offers below version 5, in preference
// order; clientOrder is set for every level but the server's choice.
void negotiateSecTypes(const rfbsec::CSecTypeFactoryMgr& factories, int level,
                       const plat::StringSet& ioProperties, qvutil::SecNums& types,
                       bool& clientOrder);

// The cipher suites a session offers from version 5 on. Pre-shared-key
// suites go only over a transport that requires them, and only they do.
void negotiateCipherSuites(const rfbsec::CCipherFactoryMgr& factories, int level,
                           const plat::StringSet& ioProperties, qvutil::SecNums& suites,
                           bool& clientOrder);

}  // namespace vwr
