#pragma once

#include <cstddef>

#include "plat/SecureString.h"
#include "vwr/CFeature.h"

namespace entVwr {

// The longest sign-in token "-signInToken" takes.
constexpr size_t kSignInTokenMax = 1024 * 1024;

// Reads a sign-in token from the descriptor to its end, one line feed (and
// a carriage return before it) at the end left out. More than
// kSignInTokenMax bytes fail with "signInToken too large" once one byte past
// the limit is read, without reading further; a read error fails too.
// Everything read stays in wiped memory.
plat::SecureString readSignInToken(int fd);

// "AutoSignIn": "-autosignin [VALUE [VALUE]]" asks for an automatic sign-in
// (values are the next arguments that do not start with "-"; a second one
// is a password and is not kept), "-signInToken" reads a sign-in token from
// standard input (never from the arguments, which every user of the machine
// can read) and signs in with it. What they ask for is
// autoSignInRequest(), for the address book's sign-in modules.
class CFeatureAbAutoSignIn : public vwr::CFeature {
 public:
  // fd: where "-signInToken" reads (tests give a pipe of their own).
  explicit CFeatureAbAutoSignIn(vwr::CFeatureMgr* manager, int fd = 0);
  ~CFeatureAbAutoSignIn() override;

  int handleCommandLineArg(const char* const* cursor) override;

 private:
  int fd_;
};

}  // namespace entVwr
