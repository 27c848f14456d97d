/*
 * Reads, sorts and writes the entries of a permissions list, such as "bob:f,%staff:v".
 * SecurityPrincipalList::parse cuts the value at commas, lets a principal read each piece and
 * inserts it by display name, which may call the registered resolver. toString joins the entries
 * in sorted order, so the text written can differ from the text read.
 */
#include "sysauth/SecurityPrincipal.h"

#include <cstring>
#include <string>

#include "loc/Localize.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "sysauth/SysauthStrings.h"

namespace sysauth {

namespace {

SecurityPrincipal::NameResolver* gResolver = nullptr;

struct EnsureCatalogue {
  EnsureCatalogue() { ensureCatalogue(); }
} gEnsure;

}  // namespace

SecurityPrincipal::NameResolver::~NameResolver() {
  // Only the registered resolver clears the pointer; one that was replaced leaves its successor in
  // place.
  if (gResolver == this) gResolver = nullptr;
}

void SecurityPrincipal::setResolver(NameResolver* resolver) { gResolver = resolver; }

SecurityPrincipal::NameResolver* SecurityPrincipal::resolver() { return gResolver; }

SecurityPrincipal::SecurityPrincipal() = default;

SecurityPrincipal::SecurityPrincipal(const char* name, const qvauth::Permissions& permissions,
                                     bool group, const char* displayName)
    : name_(name), displayName_(displayName), permissions_(permissions), group_(group) {
  applyAllUsersRule();
}

void SecurityPrincipal::applyAllUsersRule() {
  PLAT_ASSERT(name_.get());
  if (!group_ && std::strcmp(name_.get(), "*") == 0)
    plat::setStr(displayName_, LOC_TEXT("sysauth_securityprincipal_all_users"));
}

bool SecurityPrincipal::parse(const char* text) {
  if (!text) text = "";
  // "%staff:v" gives the group "staff" with the letters "v". Only the first colon splits; without
  // one the whole rest is the name and the permissions are built from null.
  group_ = *text == '%';
  if (group_) text++;
  const char* colon = std::strchr(text, ':');
  // The permissions are read first, so that an invalid text changes nothing.
  qvauth::Permissions permissions(colon ? colon + 1 : nullptr);
  name_ = colon ? plat::String(text, static_cast<int>(colon - text)) : plat::String(text);
  permissions_ = permissions;
  displayName_.reset();
  applyAllUsersRule();
  return true;
}

void SecurityPrincipal::write(plat::DString& out) const {
  if (group_) out.append("%");
  out.append(name_.c_str());
  out.append(":");
  out.append(permissions_.toString());
}

plat::String SecurityPrincipal::getDisplayName() {
  if (!displayName_ && gResolver) {
    try {
      displayName_ = gResolver->displayName(name_.c_str(), group_);
      // Empty marks a resolver that had no name to give, so it is not asked again; null still
      // means not asked.
      if (!displayName_) displayName_ = plat::String("");
    } catch (plat::Exception&) {
      // Shown by its name; the resolver is asked again next time.
    }
  }
  if (displayName_ && *displayName_.get()) return displayName_;
  return name_;
}

void SecurityPrincipalList::parse(const char* value) {
  principals_.clear();
  if (!value) return;
  std::string copy(value);
  size_t start = 0;
  while (start <= copy.size()) {
    size_t comma = copy.find(',', start);
    if (comma == std::string::npos) comma = copy.size();
    // "a:f,,b:v" gives two entries: the second comma, at 4, equals start, and the empty piece is
    // skipped.
    if (comma > start) {
      auto principal = std::make_unique<SecurityPrincipal>();
      principal->parse(copy.substr(start, comma - start).c_str());
      insert(std::move(principal));
    }
    start = comma + 1;
  }
}

int SecurityPrincipalList::insert(std::unique_ptr<SecurityPrincipal> principal) {
  plat::String shown = principal->getDisplayName();
  const bool group = principal->isGroup();
  size_t pos = 0;
  // A group passes over the users, and a user stops at the first group. With alice, Carol and
  // %staff present, bob goes to position 1, as Carol is the first to compare greater.
  for (; pos < principals_.size(); pos++) {
    SecurityPrincipal& other = *principals_[pos];
    if (group && !other.isGroup()) continue;
    if (!group && other.isGroup()) break;
    if (plat::strCompareNoCase(other.getDisplayName().c_str(), shown.c_str()) > 0) break;
  }
  principals_.insert(principals_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(principal));
  return static_cast<int>(pos);
}

plat::String SecurityPrincipalList::toString() const {
  plat::DString out;
  for (size_t i = 0; i < principals_.size(); i++) {
    if (i) out.append(",");
    principals_[i]->write(out);
  }
  return plat::String(out.get() ? out.get() : "");
}

SecurityPrincipal& SecurityPrincipalList::at(int index) {
  PLAT_ASSERT(index >= 0 && index < (int)principals_.size());
  return *principals_[static_cast<size_t>(index)];
}

void SecurityPrincipalList::remove(int index) {
  PLAT_ASSERT(index >= 0 && index < (int)principals_.size());
  principals_.erase(principals_.begin() + index);
}

// Compares the written name with case, whereas the sort order uses the display name without case.
int SecurityPrincipalList::find(const char* name, bool group) const {
  if (!name) return -1;
  for (size_t i = 0; i < principals_.size(); i++) {
    const SecurityPrincipal& p = *principals_[i];
    if (p.isGroup() == group && std::strcmp(p.name(), name) == 0) return static_cast<int>(i);
  }
  return -1;
}

void SecurityPrincipalList::keepStandardGroups() {
  const qvauth::Permissions standard[] = {qvauth::Permissions("f"), qvauth::Permissions("d"),
                                          qvauth::Permissions("v")};
  // i stays put after an erase, because the next entry has moved into its place.
  for (size_t i = 0; i < principals_.size();) {
    const qvauth::Permissions& p = principals_[i]->permissions();
    bool keep = p == standard[0] || p == standard[1] || p == standard[2];
    if (keep)
      i++;
    else
      principals_.erase(principals_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace sysauth
