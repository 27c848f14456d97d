#pragma once

#include "sysauth/SecurityPrincipal.h"

namespace smisc {

// Names the users and groups of the server's Permissions list from the
// system's account databases (NSS). Accounts may be written by name or by
// number; both show the readable name, and both canonicalise to the name.
class NameResolverSystemAuth : public sysauth::SecurityPrincipal::NameResolver {
 public:
  ~NameResolverSystemAuth() override;
  // "Full Name (name)", "Full Name (501=name)", a group's name or
  // "20 (=staff)"; the empty user name is the server's owner; an unknown
  // name is shown as "Unknown user (name)" or "Unknown group (name)".
  plat::String displayName(const char* name, bool group) override;
  // The account's or group's name when it exists (found by name or
  // number); the name unchanged otherwise.
  plat::String canonicalName(const char* name, bool group) override;
};

}  // namespace smisc
