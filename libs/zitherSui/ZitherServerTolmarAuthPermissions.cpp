#include "zitherSui/ZitherServerTolmarAuthPermissions.h"

#include <cstring>

#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/SecureString.h"
#include "plat/StrUtil.h"
#include "qvauth/Permissions.h"
#include "smisc/SmiscStrings.h"
#include "svr/TolmarAuthUtil.h"
#include "zitherSui/PermissionValues.h"
#include "zitherSui/ZitherServerConfig.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

namespace {

plat::LogSrc vlog("ZitherServerTolmarAuthPermissions");

using V = ztw::DataTypesVariant;

struct PasswordUser {
  const char* name;
  const char* label;
  const char* group;
  const char* param;
};

// By fixed index.
constexpr PasswordUser kUsers[] = {
    {"user", "smisc_permstolmarauth_user_standard", "d", "Password"},
    {"viewonly", "smisc_permstolmarauth_user_viewonly", "v", "ViewOnlyPassword"},
    {"admin", "smisc_permstolmarauth_user_admin", "f", "AdminPassword"},
};

constexpr size_t kMinLength = 6;

// The configuration logs its changes with their values; a stored password's
// hash stays out of the log as well.
class QuietChanges {
 public:
  explicit QuietChanges(plat::Configuration& config) : config_(config), was_(config.logChanges()) {
    config_.setLogChanges(false);
  }
  ~QuietChanges() { config_.setLogChanges(was_); }
  QuietChanges(const QuietChanges&) = delete;
  QuietChanges& operator=(const QuietChanges&) = delete;

 private:
  plat::Configuration& config_;
  bool was_;
};

// The decoded call's copy of a typed password moves into a string that is
// wiped when it goes; the call's own value is left null. (The channel's
// decoded arguments belong to the call being handled, not to a constant.)
plat::SecureString takeSecret(const V& value) {
  if (value.isNull()) return plat::SecureString();
  plat::String& text = const_cast<plat::String&>(value.getString());
  return plat::SecureString(std::move(text));
}

// The refusal's catalogue key, or null for a password that may be stored.
const char* refusal(const plat::SecureString& password, const plat::SecureString& confirmation) {
  if (!password.get() || !*password.get() || !confirmation.get() || !*confirmation.get())
    return "smisc_tolmarauthuserdlg_info_password";
  if (password.length() < kMinLength) return "smisc_tolmarauthuserdlg_info_too_short";
  if (password.length() != confirmation.length() ||
      !plat::secureEqual(password.get(), confirmation.get(), password.length()))
    return "smisc_tolmarauthuserdlg_info_notmatch";
  return nullptr;
}

}  // namespace

ZitherServerTolmarAuthPermissions::ZitherServerTolmarAuthPermissions(ZitherServerFeatures* features,
                                                                     ConfigHelper* helper,
                                                                     ztw::UiChannelHelper* channels)
    : features_(features), helper_(helper), channels_(channels) {
  smisc::ensureCatalogue();
  features_->addRemListener(this, true);
  channels_->addHandler("setTolmarAuthPassword", [this](const V& a) { return setPassword(a); });
  channels_->addHandler(
      "hasPassword", [this](const V& a) { return V(hasPassword(principalIndex(a, userCount()))); });
  channels_->addHandler("hasPasswords", [this](const V&) { return V(hasPasswords()); });
  channels_->addHandler("removePasswords", [this](const V&) {
    removePasswords();
    return V();
  });
}

ZitherServerTolmarAuthPermissions::~ZitherServerTolmarAuthPermissions() {
  features_->addRemListener(this, false);
}

void ZitherServerTolmarAuthPermissions::featuresUpdated(ZitherServerFeatures*) {
  count_ = 0;
  try {
    loadUsers();
  } catch (plat::Exception& e) {
    // The next call that needs the users fails with it.
    vlog.error("Password users: %s", e.msg());
  }
}

void ZitherServerTolmarAuthPermissions::loadUsers() {
  const int count = features_->hasFeature("ExtendedTolmarAuth") ? 3 : 1;
  // Each user's parameter must be there ("Parameter %s not found").
  for (int i = 0; i < count; i++) helper_->config().getBinaryParam(kUsers[i].param);
  count_ = count;
}

int ZitherServerTolmarAuthPermissions::userCount() {
  if (!count_) loadUsers();
  return count_;
}

plat::BinaryParameter* ZitherServerTolmarAuthPermissions::passwordParam(int index) {
  return helper_->config().getBinaryParam(kUsers[index].param);
}

bool ZitherServerTolmarAuthPermissions::hasPassword(int index) {
  return passwordParam(index)->getLength() > 0;
}

bool ZitherServerTolmarAuthPermissions::hasPasswords() {
  const int count = userCount();
  for (int i = 0; i < count; i++)
    if (hasPassword(i)) return true;
  return false;
}

bool ZitherServerTolmarAuthPermissions::policyLocked(int index) {
  return passwordParam(index)->getPriority() > ZitherServerConfig::kPriority;
}

V ZitherServerTolmarAuthPermissions::userMap(int index) {
  const PasswordUser& u = kUsers[index];
  const bool locked = policyLocked(index);
  V::Map m;
  m[V("name")] = V(plat::strFormat("%s (%s)", LOC_TEXT(u.label), u.name));
  m[V("index")] = V(int32_t(index));
  m[V("isGuest")] = V(false);
  m[V("isActive")] = V(index == 0 || hasPassword(index));
  addPermissionValues(m, helper_->config(), *features_, qvauth::Permissions(u.group));
  m[V("canBeDeleted")] = V(index != 0 && !locked);
  m[V("isPasswordPolicyLocked")] = V(locked);
  return V(std::move(m));
}

void ZitherServerTolmarAuthPermissions::sendPrincipals(const V& globalEntry, const V& guestEntry) {
  const int count = userCount();
  V::List available{V(false), V(false)};
  if (count >= 3) available = {V(!hasPassword(1)), V(!hasPassword(2))};
  channels_->invoke("setAvailableTolmarUsers", V(std::move(available)));

  V::List list;
  list.push_back(globalEntry);
  for (int i = 0; i < count; i++)
    if (i == 0 || hasPassword(i)) list.push_back(userMap(i));
  if (!guestEntry.isNull()) list.push_back(guestEntry);
  channels_->invoke("updateTolmarAuthPrincipals", V(std::move(list)));
}

V ZitherServerTolmarAuthPermissions::setPassword(const V& args) {
  const V::List& list = ztw::listOf(args, 3);
  const plat::SecureString password = takeSecret(list[1]);
  const plat::SecureString confirmation = takeSecret(list[2]);
  const int index = principalIndex(list[0], userCount());
  // The page offers no change for it.
  if (policyLocked(index)) return V();
  if (const char* key = refusal(password, confirmation)) {
    channels_->invoke("setTolmarPasswdError", V(LOC_TEXT(key)));
    return V();
  }
  plat::MBuf stored = svr::TolmarAuthUtil::makeStoredPassword(password.get(), false);
  {
    QuietChanges quiet(helper_->config());
    passwordParam(index)->setData(stored.size(), stored.data(), ZitherServerConfig::kPriority);
  }
  vlog.status("The %s user's password was set", kUsers[index].name);
  helper_->save();
  channels_->invoke("tolmarPasswdSet", V());
  channels_->invoke("permissionsUpdated", V());
  return V();
}

void ZitherServerTolmarAuthPermissions::remove(int32_t index) {
  const int i = principalIndex(V(index), userCount());
  if (i == 0 || policyLocked(i)) return;
  {
    QuietChanges quiet(helper_->config());
    passwordParam(i)->unset(ZitherServerConfig::kPriority);
  }
  helper_->save();
  channels_->invoke("permissionsUpdated", V());
}

void ZitherServerTolmarAuthPermissions::removePasswords() {
  const int count = userCount();
  QuietChanges quiet(helper_->config());
  for (int i = 0; i < count; i++) passwordParam(i)->unset(ZitherServerConfig::kPriority);
}

}  // namespace zitherSui
