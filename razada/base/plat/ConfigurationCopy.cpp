// Operations across configurations and over a whole configuration.
#include <algorithm>
#include <vector>

#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace plat {

namespace {

LogSrc vlog("Configuration");

}  // namespace

Configuration::CanonicalizeCallback::~CanonicalizeCallback() = default;

Configuration::Configuration(const Configuration& source)
    : name_(source.name_), descId_(source.descId_) {
  copyAliases(source);
  copyParams(source, true, true);
}

Configuration& Configuration::operator=(const Configuration& source) {
  if (&source == this) return *this;
  copyAliases(source);
  copyParams(source, true, true);
  return *this;
}

void Configuration::copyAliases(const Configuration& source) {
  for (const auto& [name, alias] : source.aliases_)
    if (aliases_.find(name) == aliases_.end()) aliases_.emplace(name, alias);
}

void Configuration::copyParams(const Configuration& source, bool createMissing, bool recurse) {
  for (ConfigIterator it(&source, recurse); it; it.next()) {
    ConfigParameter* walked = it.param();
    if (ConfigParameter* mine = find(walked->getName(), recurse)) {
      if (mine != walked) mine->copyValues(*walked);
    } else if (createMissing) {
      addOwned(walked->clone(this));
    }
  }
}

bool Configuration::sameValues(const Configuration& other) const {
  for (ConfigIterator it(this, true); it; it.next()) {
    ConfigParameter* theirs = other.find(it->getName(), true);
    if (!theirs || !(it->getValueStr() == theirs->getValueStr())) return false;
  }
  return true;
}

String Configuration::diffNames(const Configuration& other) const {
  DString names;
  bool first = true;
  for (ConfigIterator it(this, true); it; it.next()) {
    ConfigParameter* theirs = other.find(it->getName(), true);
    if (!theirs || it->getValueStr() == theirs->getValueStr()) continue;
    if (!first) names.appendChar(',');
    names.append(it->getName());
    first = false;
  }
  String out = names.take();
  return out ? std::move(out) : String("");
}

void Configuration::exportPriority(int priority, AliasResult& result) const {
  for (ConfigIterator it(this, true); it; it.next()) {
    if (!it->hasValueAt(priority)) continue;
    ConfigParameter::ValueStrs values = it->getValueStrs();
    String& slot = result[String(it->getName())];
    if (!(slot == values[priority])) slot = values[priority];
  }
}

void Configuration::applyChanged(const Configuration& source, const Configuration& reference) {
  for (ConfigIterator it(&source, true); it; it.next()) {
    String text = it->getValueStr();
    ConfigParameter* ref = reference.find(it->getName(), true);
    if (ref && !(ref->getValueStr() == text)) set(it->getName(), text.get(), it->getPriority());
  }
}

void Configuration::canonicalize(CanonicalizeCallback& store) const {
  for (const auto& [name, alias] : aliases_) {
    String stored;
    if (!store.getValue(name.get(), stored)) continue;
    AliasResult result;
    if (alias->canonicalize(name.get(), stored.get(), result)) {
      for (const auto& [target, text] : result) {
        String existing;
        if (!store.getValue(target.get(), existing)) store.setValue(target.get(), text.get());
      }
    }
    store.removeValue(name.get());
  }
  for (Configuration* child : children_) child->canonicalize(store);
}

void Configuration::logValues() const {
  std::vector<ConfigParameter*> params;
  for (ConfigIterator it(this, true); it; it.next())
    if (it->getName()[0] != '_') params.push_back(it.param());
  std::stable_sort(params.begin(), params.end(), [](ConfigParameter* a, ConfigParameter* b) {
    if (a->getPriority() != b->getPriority()) return a->getPriority() > b->getPriority();
    return strCompareNoCase(a->getName(), b->getName()) < 0;
  });
  for (ConfigParameter* p : params) {
    int priority = p->getPriority();
    char label[32];
    if (priority == kPriorityDefault) {
      strCopy(label, "Default", sizeof label);
    } else if (priority == kPriorityPreference) {
      strCopy(label, "Preference", sizeof label);
    } else if (priority == kPriorityPolicy) {
      strCopy(label, p->hasValueAt(kPriorityPreference) ? "Policy overriding preference" : "Policy",
              sizeof label);
    } else {
      label[0] = 0;
      strAppendf(label, sizeof label, "Priority %d", priority);
    }
    String value = p->loggedValueAt(priority);
    vlog.write(priority < 1 ? LogSrc::kDebug : LogSrc::kInfo, "%s=%s (%s)", p->getName(),
               value.c_str(), label);
  }
}

}  // namespace plat
