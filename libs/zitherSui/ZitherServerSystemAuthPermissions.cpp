#include "zitherSui/ZitherServerSystemAuthPermissions.h"

#include <memory>

#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "qvauth/Permissions.h"
#include "zitherSui/PermissionValues.h"
#include "zitherSui/ZitherServerConfig.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

namespace {

using V = ztw::DataTypesVariant;

// The effective text of `Permissions`; a configuration without it reads as
// an empty list.
plat::String permissionsText(const plat::Configuration& config) {
  const plat::ConfigParameter* p = config.find(ZitherServerSystemAuthPermissions::kParam);
  plat::String text = p ? p->getValueStr() : plat::String("");
  return text.get() ? std::move(text) : plat::String("");
}

}  // namespace

ZitherServerSystemAuthPermissions::ZitherServerSystemAuthPermissions(ZitherServerFeatures* features,
                                                                     ConfigHelper* helper,
                                                                     ztw::UiChannelHelper* channels)
    : features_(features), helper_(helper), channels_(channels) {
  channels_->addHandler("addSystemAuthPrincipal", [this](const V& a) { return addPrincipal(a); });
}

void ZitherServerSystemAuthPermissions::readPrincipals() {
  const plat::String text = permissionsText(helper_->config());
  // The list as it would be written: equal text means nothing changed since.
  if (text == principals_.toString()) return;
  try {
    principals_.parse(text.get());
  } catch (plat::Exception& e) {
    // Listed or saved without the entries that did not read, they would be
    // gone at the next change: the call fails until the text reads.
    principals_.clear();
    throw plat::Exception(1, "Permissions cannot be read: %s", e.msg());
  }
}

void ZitherServerSystemAuthPermissions::sendPrincipals(const V& globalEntry, const V& guestEntry) {
  V::List list;
  list.push_back(globalEntry);
  readPrincipals();
  for (int i = 0; i < principals_.size(); i++) {
    sysauth::SecurityPrincipal& p = principals_.at(i);
    V::Map m;
    m[V("name")] = V(p.getDisplayName());
    m[V("enabled")] = V(true);
    m[V("index")] = V(int32_t(i));
    addPermissionValues(m, helper_->config(), *features_, p.permissions());
    list.emplace_back(std::move(m));
  }
  if (!guestEntry.isNull()) list.push_back(guestEntry);
  channels_->invoke("updateSystemAuthPrincipals", V(std::move(list)));
}

sysauth::SecurityPrincipal& ZitherServerSystemAuthPermissions::principalAt(const V& index) {
  return principals_.at(principalIndex(index, principals_.size()));
}

void ZitherServerSystemAuthPermissions::setPermission(const V& map) {
  readPrincipals();
  sysauth::SecurityPrincipal& p = principalAt(ztw::member(map, "index"));
  const char letter = permissionLetter(ztw::member(map, "code"));
  const bool allow = ztw::member(map, "allow").getBool();
  qvauth::Permissions set = p.permissions();
  set.set(letter, allow ? qvauth::Permissions::State::Granted : qvauth::Permissions::State::Denied);
  p.setPermissions(set);
  savePrincipals();
}

void ZitherServerSystemAuthPermissions::setPermissionGroup(const V& map) {
  readPrincipals();
  sysauth::SecurityPrincipal& p = principalAt(ztw::member(map, "index"));
  const V& code = ztw::member(map, "code");
  // Read before anything changes: a text that does not read fails the call.
  p.setPermissions(code.isNull() ? qvauth::Permissions()
                                 : qvauth::Permissions(code.getString().get()));
  savePrincipals();
}

void ZitherServerSystemAuthPermissions::remove(int32_t index) {
  readPrincipals();
  principals_.remove(principalIndex(V(index), principals_.size()));
  savePrincipals();
}

V ZitherServerSystemAuthPermissions::addPrincipal(const V& args) {
  const V::List& list = ztw::listOf(args, 2);
  const plat::String& name = list[0].getString();
  const bool group = list[1].getBool();
  if (!name.get()) throw ztw::BadArgument("addSystemAuthPrincipal: no account name");
  readPrincipals();
  sysauth::SecurityPrincipal::NameResolver* resolver = sysauth::SecurityPrincipal::resolver();
  const plat::String canonical =
      resolver ? resolver->canonicalName(name.get(), group) : plat::String(name.get());
  if (principals_.find(canonical.get(), group) >= 0)
    throw plat::Exception(1, "%s %s is already listed", group ? "The group" : "The user",
                          canonical.get());
  plat::ConfigParameter* param = helper_->config().get(kParam);
  const plat::String before = param->getValueStrAt(ZitherServerConfig::kPriority);
  const int at = principals_.insert(std::make_unique<sysauth::SecurityPrincipal>(
      canonical.get(), qvauth::Permissions("d"), group, nullptr));
  try {
    savePrincipals();
  } catch (plat::Exception&) {
    // The server never got it: neither the list nor a later save keeps it.
    principals_.remove(at);
    if (before.get())
      param->setParam(before.get(), ZitherServerConfig::kPriority);
    else
      param->unset(ZitherServerConfig::kPriority);
    throw;
  }
  return V();
}

void ZitherServerSystemAuthPermissions::savePrincipals() {
  helper_->config().get(kParam)->setParam(principals_.toString().get(),
                                          ZitherServerConfig::kPriority);
  helper_->save();
  channels_->invoke("permissionsUpdated", V());
}

}  // namespace zitherSui
