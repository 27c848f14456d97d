#include "io/Endpoint.h"

#include <cstring>

#include "io/IoMessages.h"
#include "plat/DString.h"
#include "plat/PathName.h"
#include "plat/PercentEncoding.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"

namespace io {

namespace {

// Catalogue texts are format strings: "%%" stands for one percent sign.
void setCatalogueText(plat::Exception& e, const char* id) {
  plat::DString text;
  text.appendReplaced(ioText(id), "%%", "%");
  e.append(text.c_str());
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A decimal integer making up the whole text, optionally negative.
bool wholeDecimal(const char* text, long& out) {
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p++;
  }
  if (!isDigit(*p)) return false;
  long v = 0;
  for (; isDigit(*p); p++) {
    v = v * 10 + (*p - '0');
    if (v > 0x7fffffffL) return false;
  }
  if (*p) return false;
  out = negative ? -v : v;
  return true;
}

}  // namespace

EndpointInvalid::EndpointInvalid(const char* messageId) : plat::Exception(nullptr) {
  setCatalogueText(*this, messageId);
  setType("EndpointInvalid");
}

EndpointInvalid::~EndpointInvalid() = default;

plat::Exception endpointError(const char* messageId) {
  // A copy through the base keeps the message and the type name.
  return plat::Exception(EndpointInvalid(messageId));
}

plat::String endpointName(const char* host, int port, int basePort, int range) {
  plat::DString out;
  const char* h = host ? host : "";
  if (std::strchr(h, ':') && h[0] != '[')
    out.appendf("[%s]", h);
  else
    out.append(h);
  if (port != basePort) {
    if (range != 0) {
      if (basePort <= port && port < basePort + range)
        out.appendf(":%d", port - basePort);
      else
        out.appendf("::%d", port);
    } else {
      out.appendf(":%d", port);
    }
  }
  return out.take();
}

void parseEndpointName(const char* text, plat::String* host, int* port, int basePort, int range) {
  if (host) host->reset();
  const char* t = text ? text : "";
  if (!*t && basePort < 0) throw EndpointInvalid("io_error_endpoint_empty");

  const char* sep;
  if (t[0] == '[') {
    const char* close = std::strchr(t, ']');
    if (!close) throw EndpointInvalid("io_error_endpoint_bracket");
    if (close == t + 1) throw EndpointInvalid("io_error_endpoint_empty");
    sep = close + 1;
  } else {
    sep = std::strchr(t, ':');
    if (!sep) sep = t + std::strlen(t);
  }
  if (*sep && *sep != ':') throw EndpointInvalid("io_error_endpoint_general");

  bool portSet = false;
  long value = 0;
  const char* number = nullptr;
  bool single = true;
  if (*sep == ':') {
    number = sep + 1;
    if (*number == ':') {
      number++;
      single = false;
    }
    if (!*number) number = nullptr;
  }
  if (number) {
    if (!wholeDecimal(number, value) || !port) throw EndpointInvalid("io_error_endpoint_badport");
    if (basePort >= 0 && single && value >= 0 && value < range) value += basePort;
    portSet = true;
  } else if (port) {
    if (basePort < 0) throw EndpointInvalid("io_error_endpoint_badport");
    value = basePort;
    portSet = true;
  }
  if (portSet && (value < 1 || value > 65535)) throw EndpointInvalid("io_error_endpoint_badport");

  const size_t hostLength = static_cast<size_t>(sep - t);
  plat::String result;
  if (hostLength == 0) {
    result = plat::String("localhost");
  } else {
    const char* inner = t;
    size_t innerLength = hostLength;
    if (t[0] == '[') {
      inner = t + 1;
      innerLength = hostLength - 2;
    }
    for (size_t i = 0; i < innerLength; i++)
      if (inner[i] == '[' || inner[i] == ']') throw EndpointInvalid("io_error_endpoint_general");
    result = plat::String(t, static_cast<int>(hostLength));
  }
  if (portSet && port) *port = static_cast<int>(value);
  if (host) *host = std::move(result);
}

plat::String stripBrackets(const char* text) {
  if (!text) return plat::String();
  if (text[0] != '[') return plat::String(text);
  const size_t n = std::strlen(text);
  if (n < 2 || text[n - 1] != ']') throw EndpointInvalid("io_error_endpoint_bracket");
  return plat::String(text + 1, static_cast<int>(n - 2));
}

plat::String canonicalEndpointName(const char* text, int basePort) {
  plat::String host;
  int port = 0;
  parseEndpointName(text, &host, &port, basePort, 0);
  plat::String bare = stripBrackets(host.get());
  return endpointName(bare.get(), port, basePort, 0);
}

plat::String uriEscape(const char* text) {
  if (!text) return plat::String();
  static const char kKept[] = "!$&'()*+,-.;=_~ ";
  plat::DString out;
  out.reserve(static_cast<int32_t>(std::strlen(text)) + 1);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    const char c = static_cast<char>(*p);
    if (isAlpha(c) || isDigit(c) || *p >= 0x80 || std::strchr(kKept, c))
      out.appendChar(c);
    else
      out.appendf("%%%.2X", *p);
  }
  return out.take();
}

plat::String uriUnescape(const char* text, bool plusIsSpace) {
  plat::String decoded;
  try {
    decoded = plat::percentDecode(text, plusIsSpace);
  } catch (plat::Exception&) {
    throw EndpointInvalid("io_error_endpoint_badescape");
  }
  if (decoded && !plat::isValidUtf8(decoded.get())) {
    // The repaired copy goes out; the first one may hold a secret.
    plat::String repaired = plat::toValidUtf8(decoded.get());
    plat::wipeAndFreeStr(decoded);
    return repaired;
  }
  return decoded;
}

EndpointUri::EndpointUri(const char* text) {
  if (!text) return;
  try {
    const char* p = text;
    if (isAlpha(*p)) {
      const char* q = p + 1;
      while (isAlpha(*q) || isDigit(*q) || *q == '+' || *q == '-' || *q == '.') q++;
      if (std::strncmp(q, "://", 3) == 0) {
        plat::String s(p, static_cast<int>(q - p));
        plat::strToLowerAscii(s.buf());
        scheme = std::move(s);
        p = q + 3;
      }
    }

    const char* stop = p + std::strcspn(p, "/?#[]@");
    if (*stop == '@') {
      plat::String info(p, static_cast<int>(stop - p));
      char* colon = std::strchr(info.buf(), ':');
      if (colon) {
        if (std::strchr(colon + 1, ':')) throw endpointError("io_error_endpoint_general");
        *colon = 0;
        user = uriUnescape(info.get(), false);
        plat::String pw = uriUnescape(colon + 1, false);
        plat::secureReplace(password, std::move(pw));
      } else {
        user = uriUnescape(info.get(), false);
      }
      plat::secureZero(info.buf(), info.length());
      p = stop + 1;
    }

    const char* hostEnd;
    if (*p == '[') {
      const char* close = std::strchr(p, ']');
      if (!close) throw endpointError("io_error_endpoint_bracket");
      hostEnd = close + std::strcspn(close, "/?#");
    } else {
      hostEnd = p + std::strcspn(p, "/?#");
    }
    host = plat::String(p, static_cast<int>(hostEnd - p));
    p = hostEnd;

    if (*p == '/') {
      while (*p == '/') p++;
      const char* pathEnd = p + std::strcspn(p, "?#");
      path = plat::String(p, static_cast<int>(pathEnd - p));
      p = pathEnd;
    } else {
      path = plat::String("");
    }
    if (*p == '?') {
      p++;
      const char* queryEnd = p + std::strcspn(p, "#");
      query = plat::String(p, static_cast<int>(queryEnd - p));
      p = queryEnd;
    }
    if (*p == '#') fragment = plat::String(p + 1);
  } catch (...) {
    clear();
    throw;
  }
}

EndpointUri::~EndpointUri() { clear(); }

void EndpointUri::clear() {
  scheme.reset();
  user.reset();
  host.reset();
  path.reset();
  query.reset();
  fragment.reset();
  plat::wipeAndFreeStr(password);
}

plat::String makePathQuery(const char* path, const char* query) {
  plat::DString out;
  if (!path || path[0] != '/') out.append("/");
  out.append(path ? path : "");
  if (query && *query) out.append("?").append(query);
  return out.take();
}

plat::String makePathQueryParams(const char* path, const QueryMap& params) {
  plat::DString out;
  if (!path || path[0] != '/') out.append("/");
  out.append(path ? path : "");
  bool first = true;
  for (const auto& [key, value] : params) {
    out.append(first ? "?" : "&");
    first = false;
    out.append(plat::percentEncode(key.c_str(), true).c_str());
    if (value) out.append("=").append(plat::percentEncode(value.get(), true).c_str());
  }
  return out.take();
}

QueryMap parseQuery(const char* query, bool plusIsSpace) {
  if (!query || !*query) throw endpointError("io_error_endpoint_general");
  QueryMap result;
  const char* p = query;
  for (;;) {
    const size_t n = std::strcspn(p, "&;");
    if (n == 0) throw endpointError("io_error_endpoint_general");
    plat::String part(p, static_cast<int>(n));
    char* eq = std::strchr(part.buf(), '=');
    if (!eq || eq == part.buf()) throw endpointError("io_error_endpoint_general");
    *eq = 0;
    plat::String key = uriUnescape(part.get(), plusIsSpace);
    plat::String value = uriUnescape(eq + 1, plusIsSpace);
    if (result.count(key)) throw endpointError("io_error_endpoint_general");
    result.emplace(std::move(key), std::move(value));
    if (!p[n]) break;
    p += n + 1;
  }
  return result;
}

plat::String fileUrlFromPath(const char* path) {
  if (!plat::isAbsolutePath(path)) throw plat::Exception("File URL requires absolute path");
  plat::String normal = plat::normalisePath(path);
  return plat::DString("file://%s", normal.get()).take();
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

plat::String pathFromFileUrl(const char* url, bool plusIsSpace) {
  if (!plat::strStartsWithNoCase(url, "file://"))
    throw plat::Exception("File URL must start with file://");
  const char* server = url + 7;
  const char* rest = std::strchr(server, '/');
  if (!rest) rest = server + std::strlen(server);

  for (const char* q = rest; (q = std::strchr(q, '%')) != nullptr; q += 3) {
    const int hi = hexValue(q[1]);
    const int lo = hi < 0 ? -1 : hexValue(q[2]);
    if (hi < 0 || lo < 0) break;
    if (hi * 16 + lo == '/') throw plat::Exception("File names may not contain '/'");
  }

  const size_t serverLength = static_cast<size_t>(rest - server);
  if (serverLength != 0 && !(serverLength == 9 && std::strncmp(server, "localhost", 9) == 0))
    throw plat::Exception("Unsupported server name in file:// URL");

  if (!*rest) return plat::String("/");
  plat::String raw(rest, static_cast<int>(std::strcspn(rest, "?#")));
  plat::String decoded = uriUnescape(raw.get(), plusIsSpace);
  return plat::normalisePath(decoded.get());
}

}  // namespace io
