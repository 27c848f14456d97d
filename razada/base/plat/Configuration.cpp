#include "plat/Configuration.h"

#include <algorithm>
#include <cstring>

#include "plat/Assert.h"
#include "plat/DString.h"

namespace plat {

Configuration::Configuration(const char* name, const char* descId) : name_(name), descId_(descId) {}

Configuration::~Configuration() { clear(); }

Configuration* Configuration::global() {
  static Configuration global("Global", "plat_configuration_global_params");
  return &global;
}

ConfigParameter* Configuration::findOwn(const char* name) const {
  if (!name) return nullptr;
  for (ConfigParameter* p = firstParam_; p; p = p->next_)
    if (strCompareNoCase(p->getName(), name) == 0) return p;
  return nullptr;
}

ConfigParameter* Configuration::find(const char* name, bool recurse) const {
  if (ConfigParameter* p = findOwn(name)) return p;
  if (recurse)
    for (Configuration* child : children_)
      if (ConfigParameter* p = child->find(name, true)) return p;
  return nullptr;
}

ConfigParameter* Configuration::get(const char* name) const {
  ConfigParameter* p = find(name, true);
  if (!p) throw Exception(1, "Parameter %s not found", name ? name : "(null)");
  return p;
}

namespace {

template <typename T>
T* typedParam(ConfigParameter* param) {
  T* p = dynamic_cast<T*>(param);
  PLAT_ASSERT_THROW(p);
  return p;
}

}  // namespace

BoolParameter* Configuration::getBoolParam(const char* name) const {
  return typedParam<BoolParameter>(get(name));
}

IntParameter* Configuration::getIntParam(const char* name) const {
  return typedParam<IntParameter>(get(name));
}

StringParameter* Configuration::getStringParam(const char* name) const {
  return typedParam<StringParameter>(get(name));
}

EnumParameter* Configuration::getEnumParam(const char* name) const {
  return typedParam<EnumParameter>(get(name));
}

BinaryParameter* Configuration::getBinaryParam(const char* name) const {
  return typedParam<BinaryParameter>(get(name));
}

S64Parameter* Configuration::getS64Param(const char* name) const {
  return typedParam<S64Parameter>(get(name));
}

bool Configuration::getBool(const char* name, bool def) const {
  try {
    return getBoolParam(name)->value();
  } catch (const Exception&) {
    return def;
  }
}

bool Configuration::set(const char* name, const char* value, int priority) {
  if (ParameterAlias* alias = findAlias(name)) {
    AliasResult result;
    if (!alias->canonicalize(name, value, result)) return false;
    if (result.empty()) return true;
    bool any = false;
    for (const auto& [target, text] : result)
      if (set(target.get(), text.get(), priority)) any = true;
    return any;
  }
  if (ConfigParameter* p = findOwn(name)) return p->setParam(value, priority);
  for (Configuration* child : children_)
    if (child->set(name, value, priority)) return true;
  return false;
}

bool Configuration::setN(const char* name, int nameLength, const char* value, int priority) {
  String n(name, nameLength);
  return set(n.get(), value, priority);
}

bool Configuration::setFromArg(const char* arg, int priority) {
  if (!arg) return false;
  const char* rest = arg;
  if (rest[0] == '-') {
    rest += rest[1] == '-' ? 2 : 1;
  } else if (!std::strchr(rest, '=')) {
    return false;
  }
  const char* eq = std::strchr(rest, '=');
  if (!eq) return set(rest, nullptr, priority);
  return setN(rest, static_cast<int>(eq - rest), eq + 1, priority);
}

void Configuration::newBoolParam(const char* name, const char* locDesc, bool def, bool advanced,
                                 const char* flags) {
  addOwned(std::make_unique<BoolParameter>(name, LocDesc(locDesc), def, advanced, this, flags));
}

void Configuration::newIntParam(const char* name, const char* locDesc, int def, bool advanced,
                                int min, int max, const char* flags) {
  addOwned(
      std::make_unique<IntParameter>(name, LocDesc(locDesc), def, advanced, this, min, max, flags));
}

void Configuration::newStringParam(const char* name, const char* locDesc, const char* def,
                                   bool advanced, const char* flags) {
  addOwned(std::make_unique<StringParameter>(name, LocDesc(locDesc), def, advanced, this, flags));
}

void Configuration::newEnumParam(const char* name, const char* locDesc, const char* defName,
                                 const char* const* names, bool advanced, const char* flags) {
  addOwned(std::make_unique<EnumParameter>(name, LocDesc(locDesc), defName, names, advanced, this,
                                           flags));
}

void Configuration::newBinaryParam(const char* name, const char* locDesc, int length,
                                   const void* bytes, bool advanced, const char* flags) {
  addOwned(std::make_unique<BinaryParameter>(name, LocDesc(locDesc), length, bytes, advanced, this,
                                             flags));
}

void Configuration::newS64Param(const char* name, const char* locDesc, int64_t def, bool advanced,
                                const char* flags) {
  addOwned(std::make_unique<S64Parameter>(name, LocDesc(locDesc), def, advanced, this, flags));
}

void Configuration::addOwned(SharedPtr<ConfigParameter> param) {
  if (param) ownedParams_.push_back(std::move(param));
}

void Configuration::addOwned(std::unique_ptr<ConfigParameter> param) {
  if (param) ownedParams_.emplace_back(param.release());
}

void Configuration::clear() {
  // Newest first, the reverse of their making.
  while (!ownedParams_.empty()) ownedParams_.pop_back();
  firstParam_ = nullptr;
}

void Configuration::takeParams(Configuration& source) {
  if (&source == this) return;
  std::vector<ConfigParameter*> moved;
  for (ConfigParameter* p = source.firstParam_; p; p = p->next_) moved.push_back(p);
  // Oldest first, so that the newest ends up in front as if made here.
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    (*it)->configuration_ = this;
    (*it)->next_ = firstParam_;
    firstParam_ = *it;
  }
  source.firstParam_ = nullptr;
  for (SharedPtr<ConfigParameter>& p : source.ownedParams_) ownedParams_.push_back(std::move(p));
  source.ownedParams_.clear();
}

void Configuration::addChild(Configuration* child, bool add) {
  if (!child) return;
  if (!add) {
    std::erase(children_, child);
  } else if (std::find(children_.begin(), children_.end(), child) == children_.end()) {
    children_.push_back(child);
  }
}

void Configuration::addCanonicalizer(const char* name, ParameterAlias* alias) {
  if (!name) return;
  aliases_.erase(String(name));
  if (alias) aliases_.emplace(String(name), alias);
}

ParameterAlias* Configuration::findAlias(const char* name) const {
  if (!name || aliases_.empty()) return nullptr;
  auto it = aliases_.find(String(name));
  return it == aliases_.end() ? nullptr : it->second;
}

// ConfigIterator

ConfigIterator::ConfigIterator(const Configuration* configuration, bool recurse)
    : recurse_(recurse) {
  if (configuration) queue_.push_back(configuration);
  nextConfiguration();
}

void ConfigIterator::nextConfiguration() {
  param_ = nullptr;
  while (!param_ && !queue_.empty()) {
    current_ = queue_.front();
    queue_.pop_front();
    if (recurse_)
      for (Configuration* child : current_->children()) queue_.push_back(child);
    param_ = current_->firstParam();
  }
}

void ConfigIterator::next() {
  if (!param_) return;
  param_ = param_->next();
  if (!param_) nextConfiguration();
}

// ParameterAlias

ParameterAlias::ParameterAlias(const char* aliasName, ConfigParameter* target,
                               Configuration* configuration) {
  PLAT_ASSERT(target);
  addTarget(target->getName());
  (configuration ? configuration : Configuration::global())->addCanonicalizer(aliasName, this);
}

ParameterAlias::ParameterAlias(const char* target1, const char* target2, const char* target3) {
  for (const char* t : {target1, target2, target3})
    if (t) addTarget(t);
}

ParameterAlias::~ParameterAlias() = default;

void ParameterAlias::addTarget(const char* name) { targets_.emplace_back(name); }

bool ParameterAlias::canonicalize(const char*, const char* value, AliasResult& result) {
  for (const String& t : targets_) result[t] = String(value);
  return true;
}

}  // namespace plat
