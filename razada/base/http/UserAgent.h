#pragma once

#include "plat/String.h"

namespace http {

// The program's user-agent text: "<app>/<version> (<platform>; <locale>)",
// the version up to its first space or "d", the locale the first of the
// translation store's list ("en_US" when that is 65 bytes or longer).
plat::String getUserAgent();
// "X11; Linux <major>.<minor>.<patch>" with the running kernel's release.
plat::String getPlatformToken();

// Readers of a peer's user-agent text; null when the part is missing.
plat::String localeFromUserAgent(const char* userAgent);
plat::String productNameFromUserAgent(const char* userAgent);
plat::String productFromUserAgent(const char* userAgent);

// "_ProductUri" followed by the path, or by the formatted text, with no
// separator added.
plat::String productUri(const char* path);
plat::String productUriFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace http
