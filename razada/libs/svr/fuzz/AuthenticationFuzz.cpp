// An Authentication value from a server configuration, with the desktop
// application's methods registered: read strictly and leniently, written back,
// named as a scheme and turned into security types at every level. Only
// plat::Exception from the strict reading may come out, and what the lenient
// reading writes must read back strictly to the same text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "svr/SAuthentication.h"

namespace {

using svr::SAuthentication;

bool registerMethods() {
  const std::pair<const char*, uint32_t> methods[] = {
      {"SystemAuth", 1}, {"TolmarAuth", 1}, {"InteractiveSystemAuth", 2}, {"Duo", 2},
      {"Radius", 2},     {"SecurID", 2},    {"SingleSignOn", 4},
  };
  for (const auto& [name, number] : methods) SAuthentication::registerMethod(name, number, true);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = registerMethods();
  (void)registered;
  // A configuration value is a C text: a NUL byte ends it.
  std::string value(reinterpret_cast<const char*>(data), size);
  const char* v = value.c_str();

  try {
    SAuthentication::parseFlows(v, true);
  } catch (plat::Exception&) {
  }
  qvauth::SAuthFlows flows = SAuthentication::parseFlows(v, false);
  plat::String written = SAuthentication::formatFlows(flows);
  plat::String again =
      SAuthentication::formatFlows(SAuthentication::parseFlows(written.get(), true));
  if (std::strcmp(written.get(), again.get()) != 0) __builtin_trap();

  std::vector<uint32_t> types;
  for (int level = -1; level <= 6; level++)
    SAuthentication::deriveSecTypesForLevel(level, v, types);
  SAuthentication::deriveSecTypes(v, "PreferOn", v, types);
  SAuthentication::parseScheme(v);
  SAuthentication::allowsNone(v);
  SAuthentication::directFlows(v);
  SAuthentication::offersMethod("Radius", v, v);
  return 0;
}
