#pragma once

#include <map>

#include "plat/Exception.h"
#include "plat/String.h"

namespace io {

// A malformed endpoint text; the message is the catalogue text of the id.
class EndpointInvalid : public plat::Exception {
 public:
  explicit EndpointInvalid(const char* messageId);
  ~EndpointInvalid() override;
};

// The same message and type name as a plain plat::Exception, for the URI
// parsers whose callers only catch the base.
plat::Exception endpointError(const char* messageId);

// host, host:N (display N above basePort when N < range), host::N (port N),
// [v6]:N, :N, ::N and the empty text.
plat::String endpointName(const char* host, int port, int basePort, int range);
// Throws EndpointInvalid. Without a port output no port may be given.
void parseEndpointName(const char* text, plat::String* host, int* port, int basePort, int range);
plat::String stripBrackets(const char* text);
plat::String canonicalEndpointName(const char* text, int basePort);

plat::String uriEscape(const char* text);
plat::String uriUnescape(const char* text, bool plusIsSpace);

// scheme://user:password@host/path?query#fragment; every part may be absent.
class EndpointUri {
 public:
  explicit EndpointUri(const char* text);
  ~EndpointUri();
  EndpointUri(const EndpointUri&) = delete;
  EndpointUri& operator=(const EndpointUri&) = delete;

  plat::String scheme, user, host, path, query, fragment;
  // Wiped before it is replaced or freed.
  plat::String password;

 private:
  void clear();
};

using QueryMap = std::map<plat::String, plat::String>;

plat::String makePathQuery(const char* path, const char* query);
plat::String makePathQueryParams(const char* path, const QueryMap& params);
QueryMap parseQuery(const char* query, bool plusIsSpace);
plat::String fileUrlFromPath(const char* path);
// plusIsSpace: whether '+' decodes to a space, as in forms; file managers
// leave '+' in file names as it is.
plat::String pathFromFileUrl(const char* url, bool plusIsSpace = true);

}  // namespace io
