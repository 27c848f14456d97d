/*
 * Converts between a service's name, type and domain and two text forms: the bracketed mDNS
 * address that records store, and the dotted DNS name. makeEndpoint and parseEndpoint are
 * inverses, with isMdnsEndpoint as the cheap test before parsing. endsWithDot understands escapes,
 * so an escaped dot at the end of a name is not taken for the root dot.
 */
#include "zeroconf/Endpoint.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "io/Endpoint.h"
#include "plat/Exception.h"
#include "zeroconf/ZeroconfStrings.h"

namespace zeroconf {

namespace {

RegisterStrings gRegister;

[[noreturn]] void parseFailed() { throw io::EndpointInvalid("zeroconf_error_endpointparse"); }

bool isLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

// Looks at the prefix and for a "]" anywhere after it. "[mdns:x]" passes here, yet parseEndpoint
// refuses it for its missing parts.
bool isMdnsEndpoint(const char* text) {
  return text && std::strncmp(text, "[mdns:", 6) == 0 && std::strchr(text, ']');
}

plat::String makeEndpoint(const char* name, const char* type, const char* domain) {
  std::string s = "[mdns:";
  s += io::uriEscape(domain).c_str();
  s += '/';
  s += io::uriEscape(type).c_str();
  s += '/';
  s += io::uriEscape(name).c_str();
  s += ']';
  return plat::String(s.c_str());
}

void parseEndpoint(const char* text, plat::String* name, plat::String* type, plat::String* domain) {
  plat::String host;
  io::parseEndpointName(text, &host, nullptr, -1, 0);
  plat::String inner = io::stripBrackets(host.c_str());
  const char* p = inner.c_str();
  if (!p || std::strncmp(p, "mdns:", 5) != 0) parseFailed();
  p += 5;
  plat::String parts[3];
  // Parts come in the order domain, type, name: "[mdns:local./_rfb._tcp/den]" gives "local.",
  // "_rfb._tcp" and "den". The outputs are assigned only after all three pass, so a throw leaves
  // them unchanged.
  for (int i = 0; i < 3; i++) {
    const char* end = i < 2 ? std::strchr(p, '/') : p + std::strlen(p);
    if (!end || end == p) parseFailed();
    const std::string piece(p, end);
    // Checked before unescaping, so a name may contain an escaped slash but not a bare one.
    if (i == 2 && piece.find('/') != std::string::npos) parseFailed();
    parts[i] = io::uriUnescape(piece.c_str(), false);
    if (!parts[i] || !*parts[i].c_str()) parseFailed();
    p = i < 2 ? end + 1 : end;
  }
  *domain = std::move(parts[0]);
  *type = std::move(parts[1]);
  *name = std::move(parts[2]);
}

plat::String fullServiceName(const char* name, const char* type, const char* domain) {
  std::string s;
  if (name && *name) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
      if (*p >= 127) {
        char oct[8];
        std::snprintf(oct, sizeof oct, "\\%.3o", *p);
        s += oct;
      } else {
        if (*p == '\\' || *p == '.') s += '\\';
        s += static_cast<char>(*p);
      }
    }
    s += '.';
  }
  const char* t = type ? type : "";
  // A dot is allowed between labels but not at the end: "_rfb._tcp" passes and "_rfb._tcp."
  // throws. The closing dot is added below.
  for (const char* p = t; *p; p++)
    if (!isLabelChar(*p) && !(*p == '.' && p[1]))
      throw plat::Exception(1, "Illegal DNS label: %s", t);
  s += t;
  s += '.';
  if (!domain || !*domain) throw plat::Exception("mDNS record requires a domain");
  s += domain;
  if (!endsWithDot(domain)) s += '.';
  return plat::String(s.c_str());
}

bool endsWithDot(const char* name) {
  bool dot = false;
  for (const char* p = name ? name : ""; *p; p++) {
    if (*p != '\\') {
      dot = *p == '.';
      continue;
    }
    // Steps onto the escaped character. A backslash at the very end finds the terminator there and
    // throws, before the loop could run past it.
    p++;
    if (*p == '.' || *p == '\\') {
      dot = false;
    } else if (*p >= '0' && *p <= '7') {
      unsigned value = 0;
      while (*p >= '0' && *p <= '7') {
        value = value * 8 + static_cast<unsigned>(*p - '0');
        if (value > 255) throw plat::Exception("Illegal escape sequence");
        p++;
      }
      // Back to the last digit, since the loop's own p++ moves on from there.
      p--;
      dot = false;
    } else {
      throw plat::Exception("Illegal escape sequence");
    }
  }
  return dot;
}

}  // namespace zeroconf
