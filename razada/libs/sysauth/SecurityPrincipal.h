#pragma once

#include <memory>
#include <vector>

#include "plat/DString.h"
#include "plat/String.h"
#include "qvauth/Permissions.h"

namespace sysauth {

// One entry of the server's Permissions parameter: a system user or group
// with its permission letters. Written "%group:letters" or "user:letters"; the
// user "*" stands for all users.
class SecurityPrincipal {
 public:
  // Gives readable names of accounts and their one canonical name. One may
  // be registered for the process; it withdraws itself when it goes.
  class NameResolver {
   public:
    virtual ~NameResolver();
    virtual plat::String displayName(const char* name, bool group) = 0;
    virtual plat::String canonicalName(const char* name, bool group) = 0;
  };

  // No name, no permissions, a user.
  SecurityPrincipal();
  // displayName may be null (asked of the resolver when first needed).
  SecurityPrincipal(const char* name, const qvauth::Permissions& permissions, bool group,
                    const char* displayName);

  // Reads one written principal. A permission text that is not valid throws
  // qvauth::Permissions::ParseException.
  bool parse(const char* text);
  void write(plat::DString& out) const;

  // The cached display name, asking the resolver the first time; the name
  // itself when there is no display name. A resolver's failure is asked
  // again next time.
  plat::String getDisplayName();

  const char* name() const { return name_.get(); }
  bool isGroup() const { return group_; }
  const qvauth::Permissions& permissions() const { return permissions_; }
  void setPermissions(const qvauth::Permissions& permissions) { permissions_ = permissions; }

  // Borrowed; the owner registers it and withdraws it (null) before it goes.
  static void setResolver(NameResolver* resolver);
  static NameResolver* resolver();

 private:
  void applyAllUsersRule();

  plat::String name_;
  // Null while unset.
  plat::String displayName_;
  qvauth::Permissions permissions_;
  bool group_ = false;
};

// The whole Permissions value: users before groups, each kind ordered by
// display name with ASCII case folded. Reading and writing a value sorts it.
class SecurityPrincipalList {
 public:
  // Replaces the list with the value's entries. An invalid permission text
  // throws; the entries read before it stay.
  void parse(const char* value);
  // Places the principal at its sorted position, which is returned; a
  // principal whose display name equals another's goes after it.
  int insert(std::unique_ptr<SecurityPrincipal> principal);
  plat::String toString() const;

  int size() const { return static_cast<int>(principals_.size()); }
  SecurityPrincipal& at(int index);
  void remove(int index);
  // The first principal of the kind named exactly so, or -1.
  int find(const char* name, bool group) const;
  // Keeps only the principals whose permissions are exactly one of the
  // standard groups f, d and v.
  void keepStandardGroups();
  void clear() { principals_.clear(); }

 private:
  std::vector<std::unique_ptr<SecurityPrincipal>> principals_;
};

}  // namespace sysauth
