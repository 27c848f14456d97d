#pragma once

#include <cstdint>

namespace os {

// On Linux the kernel's release numbers; a Linux system is never a server
// installation in this sense.
struct OsVersion {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
  bool server = false;
};

// Read once per process; all 0 when the release cannot be read.
OsVersion getOsVersion();
// The leading "major.minor.patch" of a release text such as "6.1.0-13-amd64";
// missing parts are 0.
OsVersion parseOsVersion(const char* release);

}  // namespace os
