/*
 * Builds the program's own user-agent text, picks parts out of a peer's, and forms product
 * addresses. The readers rely on the layout the builder writes: the first slash ends the name, the
 * first " (" ends name and version, and the locale stands last before the closing bracket. Both
 * address functions end in the same step, which puts the configured base in front of the path or
 * the formatted text.
 */
#include "http/UserAgent.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "os/OsVersion.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Regex.h"
#include "qvutil/ProductInfo.h"

namespace http {

plat::String getPlatformToken() {
  const os::OsVersion v = os::getOsVersion();
  return plat::strFormat("X11; Linux %d.%d.%d", v.major, v.minor, v.patch);
}

plat::String getUserAgent() {
  plat::DString text;
  text.append(os::getAppName(true));
  const char* version = qvutil::productInfo().versionString.get();
  // Without a version the slash is left out as well. For "1.4.2dev 7" the count is 5, which gives
  // "/1.4.2".
  if (version) {
    // The version up to its first space or development mark.
    size_t n = std::strcspn(version, " d");
    text.appendChar('/');
    text.append(version, static_cast<int>(n));
  }
  text.append(" (");
  text.append(getPlatformToken().c_str());
  // Held for the rest of the function, because locale may point into its first element.
  const std::vector<plat::String> locales = loc::Localize::instance().locales();
  const char* locale = locales.empty() || locales[0].isNull() ? "en_US" : locales[0].c_str();
  if (std::strlen(locale) >= 65) locale = "en_US";
  text.append("; ");
  text.append(locale);
  text.appendChar(')');
  return text.take();
}

plat::String localeFromUserAgent(const char* userAgent) {
  if (!userAgent) return plat::String();
  // The bracket must follow the word directly, so in "(X11; Linux 6.1.0; en_US)" the piece after
  // the first semicolon is passed over and "en_US" is found.
  static const plat::Regex locale(";\\s*(\\w+(?:[-_]\\w+)?)\\)", 0);
  return locale.firstGroup(userAgent);
}

plat::String productNameFromUserAgent(const char* userAgent) {
  const char* slash = userAgent ? std::strchr(userAgent, '/') : nullptr;
  if (!slash || slash == userAgent) return plat::String();
  return plat::String(userAgent, static_cast<int>(slash - userAgent));
}

plat::String productFromUserAgent(const char* userAgent) {
  const char* paren = userAgent ? std::strstr(userAgent, " (") : nullptr;
  if (!paren || paren == userAgent) return plat::String();
  return plat::String(userAgent, static_cast<int>(paren - userAgent));
}

namespace {
plat::String productBase() {
  try {
    // Registered by product initialisation; a program without it has no base.
    const plat::StringParameter* p = plat::Configuration::global()->getStringParam("_ProductUri");
    const char* v = p ? p->get() : nullptr;
    return plat::String(v ? v : "");
  } catch (const plat::Exception&) {
    // A failed lookup gives an empty text like a missing parameter does, so productUri then
    // returns the path alone.
    return plat::String("");
  }
}
}  // namespace

plat::String productUri(const char* path) {
  plat::DString text;
  text.append(productBase().c_str());
  if (path) text.append(path);
  return text.take();
}

plat::String productUriFormat(const char* format, ...) {
  va_list args, sizing;
  va_start(args, format);
  // Measuring uses up an argument list, so it gets a copy and args stays fresh for the writing
  // pass.
  va_copy(sizing, args);
  const int n = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  std::string tail(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The size counts the terminator, which lands on the string's own: "/v/%d" with 12 measures 5
  // and is written with a size of 6.
  if (n > 0) std::vsnprintf(tail.data(), tail.size() + 1, format, args);
  va_end(args);
  return productUri(tail.c_str());
}

}  // namespace http
