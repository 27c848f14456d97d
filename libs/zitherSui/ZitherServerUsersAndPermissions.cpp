/*
 * Answers the settings page's calls for listing, changing and removing principals. A listing works
 * out the global and guest entries from the configuration and hands both to the handler of the
 * current scheme, which sends the list. A change to the guest is handled here: the whole set is
 * read, altered, written back, saved and then announced. Other changes go to the system handler,
 * or are refused under TolmarAuth. The scheme is read from the configuration on every call, so it
 * is not held between calls. New features cause a fresh listing only after a first one has gone
 * through.
 */
#include "zitherSui/ZitherServerUsersAndPermissions.h"

#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "svr/SAuthentication.h"
#include "sysauth/SecurityPrincipal.h"
#include "zitherSui/PermissionValues.h"
#include "zitherSui/ZitherServerConfig.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

namespace {

plat::LogSrc vlog("ZitherServerUsersAndPermissions");

using V = ztw::DataTypesVariant;

constexpr const char* kGuestParam = "GuestPermissions";
constexpr const char* kGuestNameParam = "GuestUserName";

// Set by policy: above what the settings write.
bool policyLocked(const plat::Configuration& config, const char* name) {
  const plat::ConfigParameter* p = config.find(name);
  // The comparison is strict: a value stored at exactly `kPriority` is the settings' own and locks
  // nothing. A parameter the configuration lacks counts as unlocked.
  return p && p->getPriority() > ZitherServerConfig::kPriority;
}

// The effective text; a parameter the configuration lacks reads as empty.
plat::String textOf(const plat::Configuration& config, const char* name) {
  const plat::ConfigParameter* p = config.find(name);
  plat::String text = p ? p->getValueStr() : plat::String();
  return text ? std::move(text) : plat::String("");
}

// A parameter's switch: its value as a number; missing, or not a number, is on.
bool switchedOn(const plat::Configuration& config, const std::string& name) {
  const plat::ConfigParameter* p = config.find(name.c_str());
  if (!p) return true;
  try {
    // Any number but 0 is on, so "2" counts like "1". A text that is no number throws and is
    // caught below.
    return p->getInt() != 0;
  } catch (plat::Exception&) {
    return true;
  }
}

// Gives one of two states, so a single change can grant or deny but never return a permission to
// unset. Only a null group code clears the guest's permissions again.
qvauth::Permissions::State stateOf(const V& allow) {
  return allow.getBool() ? qvauth::Permissions::State::Granted : qvauth::Permissions::State::Denied;
}

}  // namespace

// `features_` must stay declared ahead of `system_` and `tolmar_`: members are built in
// declaration order, and that is what puts this registration before theirs.
ZitherServerUsersAndPermissions::ZitherServerUsersAndPermissions(ZitherServerFeatures* features,
                                                                 ConfigHelper* helper,
                                                                 ztw::UiChannelHelper* channels)
    // Told of new features before its password users, which register next.
    : features_((features->addRemListener(this, true), features)),
      helper_(helper),
      channels_(channels),
      system_(features, helper, channels),
      tolmar_(features, helper, channels) {
  sysauth::SecurityPrincipal::setResolver(&resolver_);
  // The reply is a null value. What the page shows goes out in separate invokes, made before the
  // call returns.
  channels_->addHandler("requestUsersAndPermissions", [this](const V&) {
    requestUsersAndPermissions();
    return V();
  });
  channels_->addHandler("setPermission", [this](const V& m) { return setPermission(m); });
  channels_->addHandler("setPermissionGroup", [this](const V& m) { return setPermissionGroup(m); });
  channels_->addHandler("remove", [this](const V& i) { return remove(i); });
}

ZitherServerUsersAndPermissions::~ZitherServerUsersAndPermissions() {
  // Clears the resolver only while it is still this object's. If a second object has installed its
  // own since, that one stays in force when the first goes.
  if (sysauth::SecurityPrincipal::resolver() == &resolver_)
    sysauth::SecurityPrincipal::setResolver(nullptr);
  features_->addRemListener(this, false);
}

void ZitherServerUsersAndPermissions::featuresUpdated(ZitherServerFeatures* features) {
  channels_->invoke("allowCustomPermissions", V(features->hasFeature("PermissionsControl")));
  // The custom permissions flag above is sent on every update, but the list waits until it has
  // been requested once.
  if (!requested_) return;
  try {
    requestUsersAndPermissions();
  } catch (plat::Exception& e) {
    // Caught here so that a failed listing does not break off the caller's round of feature
    // updates. A direct request lets the exception through.
    vlog.error("Users and permissions: %s", e.msg());
  }
}

bool ZitherServerUsersAndPermissions::tolmarScheme() const {
  return svr::SAuthentication::getScheme(helper_->config()) == svr::kAuthTolmar;
}

qvauth::Permissions ZitherServerUsersAndPermissions::globalPermissions() const {
  qvauth::Permissions set;
  for (const qvauth::Permissions::Definition& def : qvauth::Permissions::definitions()) {
    int on = 0;
    for (const std::string& name : def.params) on += switchedOn(helper_->config(), name);
    const int all = static_cast<int>(def.params.size());
    // The test for all must come first: a definition without parameters has 0 of 0 on and is
    // granted, where the other branch would deny it. With two parameters and one on, 1 equals
    // neither 2 nor 0 and the state stays unset.
    if (on == all)
      set.set(def.letter, qvauth::Permissions::State::Granted);
    else if (on == 0)
      set.set(def.letter, qvauth::Permissions::State::Denied);
  }
  return set;
}

qvauth::Permissions ZitherServerUsersAndPermissions::guestPermissions() const {
  const plat::String text = textOf(helper_->config(), kGuestParam);
  try {
    return qvauth::Permissions(text.get());
  } catch (plat::Exception&) {
    return qvauth::Permissions();
  }
}

void ZitherServerUsersAndPermissions::requestUsersAndPermissions() {
  const plat::Configuration& config = helper_->config();
  channels_->invoke("permissionIsPolicyLocked",
                    V(policyLocked(config, ZitherServerSystemAuthPermissions::kParam)));
  channels_->invoke("guestPermissionIsPolicyLocked", V(policyLocked(config, kGuestParam)));
  global_ = globalPermissions();
  const qvauth::Permissions guest = guestPermissions();

  V::Map globalEntry;
  globalEntry[V("permission")] = permissionList(config, *features_, global_);
  // Stays null unless the scheme uses a user name and password, and a null entry is left out of
  // the list.
  V guestEntry;
  if (svr::SAuthentication::usesUserPasswd(config)) {
    V::Map m;
    m[V("name")] = V(textOf(config, kGuestNameParam));
    // No separate switch is read: the guest shows as enabled while at least one permission is
    // granted, so taking away the last one disables it.
    m[V("enabled")] = V(guest.anyGranted());
    m[V("isGuest")] = V(true);
    addPermissionValues(m, config, *features_, guest);
    guestEntry = V(std::move(m));
  }
  if (tolmarScheme())
    tolmar_.sendPrincipals(V(std::move(globalEntry)), guestEntry);
  else
    system_.sendPrincipals(V(std::move(globalEntry)), guestEntry);
  // Set last, so a listing that throws the first time is not repeated by feature updates.
  requested_ = true;
}

void ZitherServerUsersAndPermissions::storeGuest(const qvauth::Permissions& set) {
  // Saved at once like every other principal's change: a guest change left
  // for a later save is lost when the settings close first.
  helper_->config().get(kGuestParam)->setParam(set.toString(), ZitherServerConfig::kPriority);
  helper_->save();
  // Sent after the save, so a save that throws announces nothing.
  channels_->invoke("permissionsUpdated", V());
}

V ZitherServerUsersAndPermissions::setPermission(const V& map) {
  if (ztw::member(map, "isGuest").getBool()) {
    const char letter = permissionLetter(ztw::member(map, "code"));
    const qvauth::Permissions::State state = stateOf(ztw::member(map, "allow"));
    // One letter changes, but the whole set is written back. If the stored text could not be read,
    // the change starts from an empty set and replaces it.
    qvauth::Permissions set = guestPermissions();
    set.set(letter, state);
    storeGuest(set);
  } else if (!tolmarScheme()) {
    system_.setPermission(map);
  } else {
    // A password user's permissions are those of its kind.
    vlog.error("Attempting to change permissions on users under TolmarAuth scheme");
  }
  return V();
}

V ZitherServerUsersAndPermissions::setPermissionGroup(const V& map) {
  if (ztw::member(map, "isGuest").getBool()) {
    const V& code = ztw::member(map, "code");
    // A null code empties the guest's set. The code is parsed before anything is stored and
    // outside any catch, so one that cannot be parsed reaches the caller as an exception and
    // leaves the old set in place.
    storeGuest(code.isNull() ? qvauth::Permissions() : qvauth::Permissions(code.getString().get()));
  } else if (!tolmarScheme()) {
    system_.setPermissionGroup(map);
  } else {
    vlog.error("Attempting to change permissions on users under TolmarAuth scheme");
  }
  return V();
}

// The index is passed on untouched, and its meaning belongs to the scheme's handler. The guest has
// no branch here and is switched off through its permissions instead.
V ZitherServerUsersAndPermissions::remove(const V& index) {
  const int32_t i = index.getInt32();
  if (tolmarScheme())
    tolmar_.remove(i);
  else
    system_.remove(i);
  return V();
}

}  // namespace zitherSui
