// A "tolmar:" link, and the same text as a server named by a launch, as the
// viewer checks them: each is refused with plat::Exception or accepted, and
// what is accepted holds: a server text of the characters an endpoint takes,
// not one that passes for an option; a link's record with such a host, no
// password and none of the settings a link may not give, whose host as a
// server text passes the check again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entVwr/OpenedConnection.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "vwr/ConnParams.h"
#include "vwr/ServerRec.h"

namespace {

plat::Configuration* params = nullptr;

bool hostAccepted(const char* host) {
  try {
    entVwr::checkHost(host, "fuzz");
  } catch (const plat::Exception&) {
    return false;
  }
  if (!*host || host[0] == '-' || std::strlen(host) > 264) std::abort();
  for (const char* p = host; *p; ++p)
    if (*p <= ' ' || *p == 0x7f || std::strchr("/?#@%;&=", *p)) std::abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  params = new plat::Configuration("Connection");
  vwr::registerConnParams(*params);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096 || std::memchr(data, 0, size)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  hostAccepted(text.c_str());
  plat::SharedPtr<vwr::ServerRec> rec;
  try {
    rec = entVwr::recordFromUrl(text.c_str(), *params);
  } catch (const plat::Exception&) {
    return 0;
  }
  if (!hostAccepted(rec->host()) || rec->password().size() || rec->hasField("Password"))
    std::abort();
  for (const auto& [name, value] : rec->fields()) {
    const plat::ConfigParameter* param = params->find(name.get());
    if (entVwr::linkMayNotSet(param ? param->getName() : name.get(), value.get())) std::abort();
  }
  return 0;
}
