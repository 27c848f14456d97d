#include "os/OsVersion.h"

#include <sys/utsname.h>

#include <cctype>

namespace os {

OsVersion parseOsVersion(const char* release) {
  OsVersion v;
  int32_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = release;
  for (int i = 0; p && i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) break;
    int64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      if (n < INT32_MAX) n = n * 10 + (*p - '0');
      ++p;
    }
    *parts[i] = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    if (*p != '.') break;
    ++p;
  }
  return v;
}

OsVersion getOsVersion() {
  static const OsVersion version = [] {
    struct utsname u {};
    return ::uname(&u) == 0 ? parseOsVersion(u.release) : OsVersion();
  }();
  return version;
}

}  // namespace os
