// A server address text that may be an mDNS endpoint: read into its three
// parts, or refused with an exception; what was read is written back and
// must read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/Exception.h"
#include "zeroconf/Endpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  try {
    zeroconf::isMdnsEndpoint(text.c_str());
    plat::String name, type, domain;
    zeroconf::parseEndpoint(text.c_str(), &name, &type, &domain);
    const plat::String again = zeroconf::makeEndpoint(name.c_str(), type.c_str(), domain.c_str());
    plat::String n2, t2, d2;
    zeroconf::parseEndpoint(again.c_str(), &n2, &t2, &d2);
    if (std::strcmp(n2.c_str(), name.c_str()) || std::strcmp(t2.c_str(), type.c_str()) ||
        std::strcmp(d2.c_str(), domain.c_str()))
      std::abort();
    zeroconf::endsWithDot(domain.c_str());
    zeroconf::fullServiceName(name.c_str(), type.c_str(), domain.c_str());
  } catch (const plat::Exception&) {
  }
  return 0;
}
