// Endpoint texts, URIs, queries and file URLs from outside: only exceptions
// of the platform family may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/Endpoint.h"
#include "plat/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();
  try {
    plat::String host;
    int port = 0;
    io::parseEndpointName(t, &host, &port, 5900, 100);
    plat::String again = io::endpointName(host.get(), port, 5900, 100);
    (void)again;
  } catch (plat::Exception&) {
  }
  try {
    io::canonicalEndpointName(t, 443);
  } catch (plat::Exception&) {
  }
  try {
    io::EndpointUri uri(t);
  } catch (plat::Exception&) {
  }
  try {
    io::parseQuery(t, true);
  } catch (plat::Exception&) {
  }
  try {
    io::pathFromFileUrl(t);
  } catch (plat::Exception&) {
  }
  io::uriEscape(t);
  return 0;
}
