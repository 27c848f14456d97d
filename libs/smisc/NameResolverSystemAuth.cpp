#include "smisc/NameResolverSystemAuth.h"

#include <unistd.h>

#include <cstring>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "os/Accounts.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "score/Mode.h"
#include "smisc/SmiscStrings.h"

namespace smisc {

namespace {

struct EnsureCatalogue {
  EnsureCatalogue() { ensureCatalogue(); }
} gEnsure;

// The first comma-separated field of the account's real-name field. Many
// system accounts have none; they are shown by their name instead.
plat::String fullName(const os::Passwd& rec) {
  const char* gecos = rec.pw.pw_gecos ? rec.pw.pw_gecos : "";
  const char* comma = std::strchr(gecos, ',');
  plat::String first(gecos, comma ? static_cast<int>(comma - gecos) : -1);
  if (!*first.get()) return plat::String(rec.pw.pw_name);
  return first;
}

plat::String serverOwner() {
  uid_t owner = score::currentMode == score::kModeService ? 0 : ::geteuid();
  plat::String account = os::userNameOf(owner, LOC_TEXT("smisc_suimodulesystemauth_unknown_user"));
  loc::FmtArgs args(account.get());
  plat::String out;
  loc::formatArgs(out, LOC_RAW("smisc_suimodulesystemauth_server_owner"), args.head());
  return out;
}

plat::String groupDisplayName(const char* name) {
  os::Group rec;
  bool wasNumber = false;
  if (!os::getGroupByNameOrId(rec, name, wasNumber)) return plat::String();
  if (!wasNumber) return plat::String(name);
  return plat::strFormat("%u (=%s)", unsigned(rec.gr.gr_gid), rec.gr.gr_name);
}

plat::String userDisplayName(const char* name) {
  os::Passwd rec;
  bool wasNumber = false;
  if (!os::getPasswdByNameOrId(rec, name, wasNumber)) return plat::String();
  plat::String full = fullName(rec);
  if (wasNumber)
    return plat::strFormat("%s (%u=%s)", full.get(), unsigned(rec.pw.pw_uid), rec.pw.pw_name);
  return plat::strFormat("%s (%s)", full.get(), name);
}

}  // namespace

NameResolverSystemAuth::~NameResolverSystemAuth() = default;

plat::String NameResolverSystemAuth::displayName(const char* name, bool group) {
  if (!name) name = "";
  plat::String text;
  try {
    if (group)
      text = groupDisplayName(name);
    else if (*name)
      text = userDisplayName(name);
    else
      text = serverOwner();
  } catch (plat::Exception&) {
    // Shown as unknown below.
  }
  if (text) return text;
  const char* unknown = group ? LOC_TEXT("smisc_suimodulesystemauth_unknown_group")
                              : LOC_TEXT("smisc_suimodulesystemauth_unknown_user");
  return plat::strFormat("%s (%s)", unknown, name);
}

plat::String NameResolverSystemAuth::canonicalName(const char* name, bool group) {
  if (!name) return plat::String();
  bool wasNumber = false;
  try {
    if (group) {
      os::Group found;
      if (os::getGroupByNameOrId(found, name, wasNumber)) {
        os::Group byId;
        os::getGroup(byId, nullptr, found.gr.gr_gid);
        return plat::String(byId.gr.gr_name);
      }
    } else {
      os::Passwd found;
      if (os::getPasswdByNameOrId(found, name, wasNumber)) {
        os::Passwd byId;
        os::getPasswd(byId, false, nullptr, found.pw.pw_uid);
        return plat::String(byId.pw.pw_name);
      }
    }
  } catch (plat::Exception&) {
    // The name stays as written.
  }
  return plat::String(name);
}

}  // namespace smisc
