#include "entVwr/CFeatureAbAutoSignIn.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "entVwr/AbAutoSignIn.h"
#include "entVwr/ViewerApp.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/StrUtil.h"

namespace entVwr {

plat::SecureString readSignInToken(int fd) {
  plat::MBuf buf;
  buf.setSecure(true);
  int32_t used = 0;
  for (;;) {
    if (used == buf.size()) {
      // Grows by doubling, at most to one byte past the limit; the secure
      // buffer wipes what it gives up.
      const int32_t want = std::min<int32_t>(buf.size() ? buf.size() * 2 : 4096,
                                             static_cast<int32_t>(kSignInTokenMax) + 1);
      if (want == buf.size()) break;
      buf.resize(want);
    }
    const ssize_t n = ::read(fd, buf.data() + used, buf.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw plat::SystemException("signInToken", errno);
    if (n == 0) break;
    used += static_cast<int32_t>(n);
  }
  if (static_cast<size_t>(used) > kSignInTokenMax) throw plat::Exception("signInToken too large");
  if (used > 0 && buf[used - 1] == '\n') --used;
  if (used > 0 && buf[used - 1] == '\r') --used;
  return plat::SecureString(plat::String(reinterpret_cast<const char*>(buf.data()), used));
}

CFeatureAbAutoSignIn::CFeatureAbAutoSignIn(vwr::CFeatureMgr* manager, int fd)
    : vwr::CFeature("AutoSignIn", manager), fd_(fd) {}

CFeatureAbAutoSignIn::~CFeatureAbAutoSignIn() = default;

int CFeatureAbAutoSignIn::handleCommandLineArg(const char* const* cursor) {
  AutoSignInRequest& r = autoSignInRequest();
  if (!std::strcmp(cursor[0], "-autosignin")) {
    r.requested = true;
    int used = 1;
    if (cursor[used] && cursor[used][0] != '-') r.first = plat::String(cursor[used++]);
    // A password: never copied, and wiped from the arguments the
    // application was given (their strings are its own to change).
    if (used == 2 && cursor[used] && cursor[used][0] != '-') {
      char* password = const_cast<char*>(cursor[used]);
      plat::secureZero(password, std::strlen(password));
      r.second = true;
      ++used;
    }
    return used;
  }
  if (!std::strcmp(cursor[0], "-signInToken")) {
    // Standard input has been read to its end.
    if (r.firstSignInPending) throwBadArgument(cursor[0]);
    r.token = readSignInToken(fd_);
    r.requested = true;
    r.firstSignInPending = true;
    return 1;
  }
  return 0;
}

}  // namespace entVwr
