#include "orrinSettings/OrrinSettings.h"

#include <set>
#include <string>
#include <vector>

#include "http/ProxyConfig.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/ObfPasswd.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace orrinSettings {

namespace {

plat::LogSrc vlog("OrrinSettings");

using V = ztw::DataTypesVariant;

V text(const plat::String& s) { return s ? V(s) : V(); }

}  // namespace

OrrinSaveSettingsCb::~OrrinSaveSettingsCb() = default;
IgnoreSettingCb::~IgnoreSettingCb() = default;

OrrinSettings::OrrinSettings(plat::Configuration* config, ztw::UiChannelHelper* channel,
                             OrrinSaveSettingsCb* saver, IgnoreSettingCb* ignore, int priority,
                             bool modifiedWhenSet)
    : config_(config),
      channel_(channel),
      saver_(saver),
      ignore_(ignore),
      priority_(priority),
      modifiedWhenSet_(modifiedWhenSet) {
  channel_->addHandler("requestParams", [this](const V& a) { return requestParams(a); });
  channel_->addHandler("setProxyParameters", [this](const V& a) { return setProxyParameters(a); });
  channel_->addHandler("setParamValue", [this](const V& a) { return setParamValue(a); });
  channel_->addHandler("resetToDefault", [this](const V& a) { return resetToDefault(a); });
}

void OrrinSettings::setValueCheck(const char* name, ValueCheck check) {
  checks_[name] = std::move(check);
}

plat::String OrrinSettings::defaultText(const plat::ConfigParameter* param) const {
  const plat::ConfigParameter::ValueStrs values = param->getValueStrs();
  for (auto it = values.rbegin(); it != values.rend(); ++it)
    if (it->first < priority_) return it->second;
  return plat::String();
}

bool OrrinSettings::isModified(const plat::ConfigParameter* param) const {
  if (param->getPriority() != priority_) return false;
  if (modifiedWhenSet_) return true;
  const plat::String mine = param->getValueStrAt(priority_);
  const plat::String below = defaultText(param);
  if (!mine || !below) return !mine != !below;
  return std::string(mine.get()) != below.get();
}

V OrrinSettings::describe(const plat::ConfigParameter* param, bool hidden) const {
  V::Map d;
  // The page's engine runs in another process where nothing can be wiped:
  // of a password it learns only whether one is stored. A secret's text is
  // its stored (reversible) form, so neither value nor default carry it.
  const bool masked = hidden || param->isSecret();
  if (hidden) {
    const auto* binary = dynamic_cast<const plat::BinaryParameter*>(param);
    if (!binary) throw plat::Exception(1, "%s is not a stored password", param->getName());
    plat::MBuf stored;
    stored.setSecure(true);
    binary->getValue(stored);
    // Stored bytes that are no password fail the call.
    if (stored.size() != 0) (void)plat::ObfPasswd::unobfuscate(stored);
    d.emplace(V("isSet"), V(stored.size() != 0));
  } else if (masked) {
    const plat::String value = param->getValueStr();
    d.emplace(V("isSet"), V(value.get() && *value.get()));
  }
  d.emplace(V("value"), masked ? V("") : text(param->getValueStr()));
  const std::string type = param->getTypeName();
  d.emplace(V("type"), V(type.c_str()));
  d.emplace(V("default"), masked ? V("") : text(defaultText(param)));
  d.emplace(V("isModified"), V(isModified(param)));
  d.emplace(V("description"), V(param->getDescription() ? param->getDescription() : ""));
  d.emplace(V("isPolicyLocked"), V(param->getPriority() > priority_));
  if (type == "enum") {
    const auto* e = dynamic_cast<const plat::EnumParameter*>(param);
    if (!e) throw plat::Exception(1, "%s is no enumeration", param->getName());
    V::List names;
    for (int i = 0; i < e->count(); ++i) names.emplace_back(e->names()[i]);
    d.emplace(V("allowedValues"), V(std::move(names)));
  }
  return V(std::move(d));
}

V OrrinSettings::requestParams(const V& args) {
  std::vector<const plat::ConfigParameter*> params;
  std::set<std::string> hidden;
  for (const V& item : args.getList()) {
    plat::String name;
    if (item.kind() == V::kList) {
      const V::List& pair = item.getList();
      if (pair.size() != 2) throw plat::Exception("requestParams: a pair is a name and a flag");
      name = pair[0].getString();
      if (pair[1].getBool()) hidden.insert(name.get());
    } else {
      name = item.getString();
    }
    if (const plat::ConfigParameter* p = config_->find(name.get(), true)) params.push_back(p);
  }
  if (args.getList().empty()) {
    for (plat::ConfigIterator it(config_, true); it; it.next()) {
      const plat::ConfigParameter* p = it.param();
      if (p->isAdvanced() || p->getName()[0] == '_' || (ignore_ && ignore_->ignore(p))) continue;
      params.push_back(p);
    }
  }
  V::Map reply;
  for (const plat::ConfigParameter* p : params)
    reply.emplace(V(p->getName()), describe(p, hidden.count(p->getName()) != 0));
  return V(std::move(reply));
}

V OrrinSettings::setParamValue(const V& args) {
  const V::List& list = args.getList();
  if (list.size() != 3) throw plat::Exception("setParamValue: a name, a value and a flag");
  const plat::String& name = list[0].getString();
  const plat::String& value = list[1].getString();
  const bool hidden = list[2].getBool();
  plat::ConfigParameter* p = config_->find(name.get(), true);
  auto* binary = dynamic_cast<plat::BinaryParameter*>(p);
  if (!p || (hidden && !binary)) {
    vlog.debug("Failed to find parameter %s in configuration", name.get());
  } else if (p->getPriority() <= priority_) {
    if (hidden) {
      const plat::SecureString plain{plat::String(value.get() ? value.get() : "")};
      plat::MBuf stored;
      stored.setSecure(true);
      plat::ObfPasswd::obfuscate(stored, plain.c_str());
      binary->setData(stored.size(), stored.data(), priority_);
    } else {
      const auto check = checks_.find(p->getName());
      if (check != checks_.end()) check->second(value.get() ? value.get() : "");
      p->setParam(value.get(), priority_);
    }
  }
  save();
  return V();
}

V OrrinSettings::resetToDefault(const V& args) {
  const plat::String& name = args.getString();
  if (plat::ConfigParameter* p = config_->find(name.get(), true))
    p->unset(priority_, true);
  else
    vlog.debug("Tried to reset a parameter, %s, which does not exist", name.get());
  save();
  return V();
}

V OrrinSettings::setProxyParameters(const V& args) {
  const V::List& list = args.getList();
  if (list.size() != 3) throw plat::Exception("setProxyParameters: server, user and password");
  const plat::String& server = list[0].getString();
  const plat::String& user = list[1].getString();
  // Null marks a password left untouched: the page never holds the stored one.
  const bool keepPassword = list[2].isNull();
  const plat::SecureString password{
      keepPassword ? plat::String()
                   : plat::String(list[2].getString().get() ? list[2].getString().get() : "")};
  http::ProxyConfigParam proxy(static_cast<uint32_t>(priority_), config_, false);
  proxy.setServer(server.get());
  proxy.setUserName(user.get());
  if (!keepPassword) proxy.setPassword(password.c_str());
  save();
  return V();
}

void OrrinSettings::save() {
  if (saver_) saver_->saveSettings(*config_);
  channel_->invoke("configReady", V());
}

}  // namespace orrinSettings
