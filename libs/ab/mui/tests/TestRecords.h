#pragma once

// Server records for the list element's tests.

#include "plat/SharedPtr.h"
#include "vwr/ServerRec.h"

namespace abmuitest {

// A record with a friendly name (none for null), a host and a user name.
inline plat::SharedPtr<vwr::ServerRec> record(const char* name, const char* host,
                                              const char* user) {
  plat::SharedPtr<vwr::ServerRec> r(new vwr::ServerRec());
  if (name) r->setField("FriendlyName", name);
  r->setHost(host);
  if (user) r->setField("UserName", user);
  return r;
}

}  // namespace abmuitest
