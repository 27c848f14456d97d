#include "http/UserAgent.h"

#include <cstring>

#include "os/AppInfo.h"
#include "plat/DString.h"
#include "qvutil/ProductInfo.h"

namespace http {

plat::String getUserAgent() {
  plat::DString text;
  text.append(os::getAppName(true));
  const char* version = qvutil::productInfo().versionString.get();
  if (version) {
    // The version up to its first space or development mark.
    size_t n = std::strcspn(version, " d");
    text.appendChar('/');
    text.append(version, static_cast<int>(n));
  }
  return text.take();
}

}  // namespace http
