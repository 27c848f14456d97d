#include "plat/ConfigParameter.h"

#include <atomic>
#include <cstring>

#include "plat/Assert.h"
#include "plat/BinToHex.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/HexToBin.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"

namespace plat {

namespace {

LogSrc vlog("ConfigParameter");

const char* identity(const char* id) { return id; }
std::atomic<TextTranslator> gTranslator{identity};

constexpr char kS64Prefix[] = "int64:";
constexpr size_t kS64PrefixLen = sizeof kS64Prefix - 1;
constexpr size_t kS64TextLen = kS64PrefixLen + 16;

}  // namespace

void setTextTranslator(TextTranslator translator) {
  gTranslator = translator ? translator : identity;
}

const char* translateText(const char* id) {
  const char* text = gTranslator.load()(id);
  return text ? text : id;
}

ParameterChangedCallback::~ParameterChangedCallback() = default;

// ConfigParameter

ConfigParameter::ConfigParameter(const char* name, const char* desc, const char* locDesc,
                                 bool advanced, Configuration* configuration, const char* flags)
    : name_(name), desc_(desc), locDesc_(locDesc), advanced_(advanced) {
  PLAT_ASSERT(desc || locDesc);
  addFlags(flags);
  link(configuration);
}

ConfigParameter::ConfigParameter(const ConfigParameter& source, Configuration* configuration)
    : name_(dupIfOwned(source.name_, source.ownsTexts_)),
      desc_(dupIfOwned(source.desc_, source.ownsTexts_)),
      locDesc_(dupIfOwned(source.locDesc_, source.ownsTexts_)),
      advanced_(source.advanced_),
      ownsTexts_(source.ownsTexts_),
      flags_(source.flags_) {
  link(configuration);
}

ConfigParameter::~ConfigParameter() {
  if (ownsTexts_) {
    delete[] name_;
    delete[] desc_;
    delete[] locDesc_;
  }
}

void ConfigParameter::link(Configuration* configuration) {
  configuration_ = configuration ? configuration : Configuration::global();
  next_ = configuration_->firstParam_;
  configuration_->firstParam_ = this;
}

const char* ConfigParameter::dupIfOwned(const char* text, bool owned) {
  return owned ? strDup(text).release() : text;
}

bool ConfigParameter::setInt(int, int) { return false; }

int ConfigParameter::getInt() const { return 0; }

String ConfigParameter::valueToStr(int value) const { return strFormat("%d", value); }

const char* ConfigParameter::getDescription() const {
  return desc_ ? desc_ : translateText(locDesc_);
}

bool ConfigParameter::isAdvanced() const {
  return advanced_ || dynamic_cast<const BinaryParameter*>(this) != nullptr;
}

bool ConfigParameter::hasFlag(const char* flag) const {
  return flag && flags_.count(String(flag)) != 0;
}

void ConfigParameter::addFlags(const char* flags) {
  if (!flags) return;
  for (const String& f : strSplitToSet(flags, ',')) flags_.insert(f);
}

void ConfigParameter::addCallback(ParameterChangedCallback* cb) { callbacks_.push_back(cb); }

void ConfigParameter::removeCallback(ParameterChangedCallback* cb) { std::erase(callbacks_, cb); }

void ConfigParameter::notify(int priority) {
  // A callback may register or remove callbacks while it is told.
  std::vector<ParameterChangedCallback*> cbs = callbacks_;
  for (ParameterChangedCallback* cb : cbs) cb->parameterChanged(this, priority);
}

bool ConfigParameter::policyRefused(int priority) const {
  return priority == kPriorityPolicy && hasFlag("noPolicy");
}

namespace {

// What the log shows of a secret parameter's value, whatever it is.
constexpr const char kSecretMask[] = "********";

}  // namespace

String ConfigParameter::loggedValueAt(int priority) const {
  if (isSecret()) return String(kSecretMask);
  if (hasFlag(kUrlPasswordFlag)) return maskUrlPassword(getValueStrAt(priority).c_str());
  return getValueStrAt(priority);
}

void ConfigParameter::logSet(int priority) const {
  if (!configuration_->logChanges()) return;
  String text = loggedValueAt(priority);
  vlog.write(priority > 0 ? LogSrc::kDebug : LogSrc::kVerbose, "set %s(%s) to %s, priority %d",
             name_, getTypeName(), text.c_str(), priority);
}

void ConfigParameter::logUnset(int removed) const {
  if (!configuration_->logChanges()) return;
  int now = getPriority();
  String text = loggedValueAt(now);
  vlog.debug("unset %s(%s) priority %d, now %s, priority %d", name_, getTypeName(), removed,
             text.c_str(), now);
}

bool ConfigParameter::resetToDefault(bool notifyCallbacks) {
  if (getPriority() == kPriorityDefault) return false;
  for (const auto& [prio, text] : getValueStrs())
    if (prio != kPriorityDefault) unset(prio, false);
  if (notifyCallbacks) notify(kPriorityDefault);
  return true;
}

void ConfigParameter::notifyIfDefault() {
  if (getPriority() == kPriorityDefault) notify(kPriorityDefault);
}

void ConfigParameter::copyValues(const ConfigParameter& source) {
  if (&source == this) return;
  ValueStrs mine = getValueStrs();
  ValueStrs theirs = source.getValueStrs();
  for (const auto& [prio, text] : mine)
    if (!theirs.count(prio)) unset(prio, true);
  for (const auto& [prio, text] : theirs) setParam(text.get(), prio);
}

ParamCallbackReg::ParamCallbackReg(ConfigParameter* param, ParameterChangedCallback* cb)
    : param_(param), cb_(cb) {
  param_->addCallback(cb_);
}

ParamCallbackReg::~ParamCallbackReg() { param_->removeCallback(cb_); }

// BoolParameter

BoolParameter::BoolParameter(const char* name, const char* desc, bool def, bool advanced,
                             Configuration* configuration, const char* flags)
    : TypedParameter(name, desc, nullptr, advanced, configuration, flags, def) {}

BoolParameter::BoolParameter(const char* name, LocDesc locDesc, bool def, bool advanced,
                             Configuration* configuration, const char* flags)
    : TypedParameter(name, nullptr, locDesc.id, advanced, configuration, flags, def) {}

BoolParameter::BoolParameter(const BoolParameter& source, Configuration* configuration)
    : TypedParameter(source, configuration) {}

BoolParameter::~BoolParameter() = default;

bool BoolParameter::parseBool(const char* text, bool& result) {
  if (!text || !*text || std::strcmp(text, "1") == 0 || strCompareNoCase(text, "on") == 0 ||
      strCompareNoCase(text, "true") == 0 || strCompareNoCase(text, "yes") == 0) {
    result = true;
    return true;
  }
  if (std::strcmp(text, "0") == 0 || strCompareNoCase(text, "off") == 0 ||
      strCompareNoCase(text, "false") == 0 || strCompareNoCase(text, "no") == 0) {
    result = false;
    return true;
  }
  return false;
}

bool BoolParameter::setParam(const char* text, int priority) {
  bool v;
  if (!parseBool(text, v)) {
    vlog.error("Bool parameter %s: invalid value '%s'", getName(), text);
    return false;
  }
  return setValue(v, priority);
}

bool BoolParameter::setInt(int value, int priority) { return setValue(value != 0, priority); }

int BoolParameter::getInt() const { return value() ? 1 : 0; }

const char* BoolParameter::getTypeName() const { return "bool"; }

std::unique_ptr<ConfigParameter> BoolParameter::clone(Configuration* configuration) const {
  return std::unique_ptr<ConfigParameter>(new BoolParameter(*this, configuration));
}

String BoolParameter::valueText(const bool& v) const { return String(v ? "1" : "0"); }

// IntParameter

IntParameter::IntParameter(const char* name, const char* desc, int def, bool advanced,
                           Configuration* configuration, int min, int max, const char* flags)
    : TypedParameter(name, desc, nullptr, advanced, configuration, flags, def),
      min_(min),
      max_(max),
      default_(def) {}

IntParameter::IntParameter(const char* name, LocDesc locDesc, int def, bool advanced,
                           Configuration* configuration, int min, int max, const char* flags)
    : TypedParameter(name, nullptr, locDesc.id, advanced, configuration, flags, def),
      min_(min),
      max_(max),
      default_(def) {}

IntParameter::IntParameter(const IntParameter& source, Configuration* configuration)
    : TypedParameter(source, configuration),
      min_(source.min_),
      max_(source.max_),
      default_(source.default_) {}

IntParameter::~IntParameter() = default;

bool IntParameter::accepts(int value) const {
  return (value >= min_ && value <= max_) || value == default_;
}

bool IntParameter::setParam(const char* text, int priority) {
  if (!text) return false;
  int32_t v;
  const char* cursor = text;
  if (!parseInt(v, cursor, 0) || *cursor) return false;
  return IntParameter::setInt(v, priority);
}

bool IntParameter::setInt(int value, int priority) {
  return accepts(value) && setValue(value, priority);
}

int IntParameter::getInt() const { return value(); }

const char* IntParameter::getTypeName() const { return "int"; }

std::unique_ptr<ConfigParameter> IntParameter::clone(Configuration* configuration) const {
  return std::unique_ptr<ConfigParameter>(new IntParameter(*this, configuration));
}

// EnumParameter

int EnumParameter::countNames(const char* const* names) {
  int n = 0;
  while (names && names[n]) n++;
  return n;
}

int EnumParameter::findName(const char* const* names, const char* name) {
  if (!name) return -1;
  for (int i = 0; names && names[i]; i++)
    if (strCompareNoCase(names[i], name) == 0) return i;
  return -1;
}

int EnumParameter::defaultIndex(const char* const* names, const char* defName) {
  int index = findName(names, defName);
  return index < 0 ? 0 : index;
}

EnumParameter::EnumParameter(const char* name, const char* desc, const char* defName,
                             const char* const* names, bool advanced, Configuration* configuration,
                             const char* flags)
    : IntParameter(name, desc, defaultIndex(names, defName), advanced, configuration, 0,
                   countNames(names) - 1, flags),
      names_(names),
      count_(countNames(names)) {}

EnumParameter::EnumParameter(const char* name, LocDesc locDesc, const char* defName,
                             const char* const* names, bool advanced, Configuration* configuration,
                             const char* flags)
    : IntParameter(name, locDesc, defaultIndex(names, defName), advanced, configuration, 0,
                   countNames(names) - 1, flags),
      names_(names),
      count_(countNames(names)) {}

EnumParameter::EnumParameter(const EnumParameter& source, Configuration* configuration)
    : IntParameter(source, configuration), names_(source.names_), count_(source.count_) {
  if (ownsTexts()) {
    auto copy = std::make_unique<const char*[]>(static_cast<size_t>(count_) + 1);
    for (int i = 0; i < count_; i++) copy[i] = strDup(source.names_[i]).release();
    copy[count_] = nullptr;
    names_ = copy.release();
  }
}

EnumParameter::~EnumParameter() {
  if (ownsTexts() && names_) {
    for (int i = 0; i < count_; i++) delete[] names_[i];
    delete[] names_;
  }
}

int EnumParameter::indexOf(const char* name) const { return findName(names_, name); }

bool EnumParameter::setParam(const char* text, int priority) {
  int index = indexOf(text);
  return index >= 0 && setInt(index, priority);
}

const char* EnumParameter::getTypeName() const { return "enum"; }

std::unique_ptr<ConfigParameter> EnumParameter::clone(Configuration* configuration) const {
  return std::unique_ptr<ConfigParameter>(new EnumParameter(*this, configuration));
}

String EnumParameter::valueToStr(int value) const {
  if (value < 0 || value >= count_) return strFormat("%d", value);
  return String(names_[value]);
}

// StringParameter

StringParameter::StringParameter(const char* name, const char* desc, const char* v, bool advanced,
                                 Configuration* configuration, const char* flags)
    : TypedParameter(name, desc, nullptr, advanced, configuration, flags, String(v)) {
  PLAT_ASSERTF(v, "Default value <null> for %s not allowed", name);
}

StringParameter::StringParameter(const char* name, LocDesc locDesc, const char* v, bool advanced,
                                 Configuration* configuration, const char* flags)
    : TypedParameter(name, nullptr, locDesc.id, advanced, configuration, flags, String(v)) {
  PLAT_ASSERTF(v, "Default value <null> for %s not allowed", name);
}

StringParameter::StringParameter(const StringParameter& source, Configuration* configuration)
    : TypedParameter(source, configuration) {}

StringParameter::~StringParameter() = default;

bool StringParameter::setParam(const char* text, int priority) {
  if (!text) return false;
  if (!isValidUtf8(text)) throw BadUtf8(1, "Bad UTF-8 string for %s", getName());
  return setValue(String(text), priority);
}

const char* StringParameter::getTypeName() const { return "string"; }

std::unique_ptr<ConfigParameter> StringParameter::clone(Configuration* configuration) const {
  return std::unique_ptr<ConfigParameter>(new StringParameter(*this, configuration));
}

// S64Parameter

String S64Parameter::toText(int64_t value) {
  return strFormat("%s%016llx", kS64Prefix,
                   static_cast<unsigned long long>(static_cast<uint64_t>(value)));
}

S64Parameter::S64Parameter(const char* name, const char* desc, int64_t def, bool advanced,
                           Configuration* configuration, const char* flags)
    : TypedParameter(name, desc, nullptr, advanced, configuration, flags, toText(def)) {}

S64Parameter::S64Parameter(const char* name, LocDesc locDesc, int64_t def, bool advanced,
                           Configuration* configuration, const char* flags)
    : TypedParameter(name, nullptr, locDesc.id, advanced, configuration, flags, toText(def)) {}

S64Parameter::S64Parameter(const S64Parameter& source, Configuration* configuration)
    : TypedParameter(source, configuration) {}

S64Parameter::~S64Parameter() = default;

bool S64Parameter::setParam(const char* text, int priority) {
  if (!text) return false;
  if (std::strncmp(text, kS64Prefix, kS64PrefixLen) == 0 && std::strlen(text) == kS64TextLen) {
    for (size_t i = kS64PrefixLen; i < kS64TextLen; i++)
      if (hexValue(text[i]) < 0) return false;
    return setValue(String(text), priority);
  }
  // The older form: the value's eight bytes in little-endian order.
  MBuf bytes;
  if (!hexToBin(text, bytes) || bytes.size() != 8) return false;
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | bytes[i];
  return setS64(static_cast<int64_t>(v), priority);
}

bool S64Parameter::setS64(int64_t value, int priority) { return setValue(toText(value), priority); }

int64_t S64Parameter::getS64() const {
  const char* digits = value().c_str() + kS64PrefixLen;
  uint64_t v = 0;
  for (int i = 0; i < 16; i++) v = v << 4 | static_cast<unsigned>(hexValue(digits[i]));
  return static_cast<int64_t>(v);
}

const char* S64Parameter::getTypeName() const { return "s64"; }

std::unique_ptr<ConfigParameter> S64Parameter::clone(Configuration* configuration) const {
  return std::unique_ptr<ConfigParameter>(new S64Parameter(*this, configuration));
}

// BinaryParameter

MBuf BinaryParameter::bytesOf(int length, const void* bytes) {
  MBuf out;
  if (length > 0 && bytes) out.assign(length, static_cast<const uint8_t*>(bytes));
  return out;
}

BinaryParameter::BinaryParameter(const char* name, const char* desc, int length, const void* bytes,
                                 bool advanced, Configuration* configuration, const char* flags)
    : TypedParameter(name, desc, nullptr, advanced, configuration, flags, bytesOf(length, bytes)) {}

BinaryParameter::BinaryParameter(const char* name, LocDesc locDesc, int length, const void* bytes,
                                 bool advanced, Configuration* configuration, const char* flags)
    : TypedParameter(name, nullptr, locDesc.id, advanced, configuration, flags,
                     bytesOf(length, bytes)) {}

BinaryParameter::BinaryParameter(const BinaryParameter& source, Configuration* configuration)
    : TypedParameter(source, configuration) {}

BinaryParameter::~BinaryParameter() = default;

bool BinaryParameter::setParam(const char* text, int priority) {
  if (!text) return false;
  MBuf bytes;
  if (!hexToBin(text, bytes)) return false;
  return setValue(bytes, priority);
}

bool BinaryParameter::setData(int length, const void* bytes, int priority) {
  return setValue(bytesOf(length, bytes), priority);
}

void BinaryParameter::getValue(MBuf& out) const { out.assign(value()); }

const char* BinaryParameter::getTypeName() const { return "binary"; }

std::unique_ptr<ConfigParameter> BinaryParameter::clone(Configuration* configuration) const {
  return std::unique_ptr<ConfigParameter>(new BinaryParameter(*this, configuration));
}

String BinaryParameter::valueText(const MBuf& v) const {
  return binToHex(static_cast<size_t>(v.size()), v.data());
}

String BinaryParameter::heldText(const MBuf&) const { return String("<binary>"); }

}  // namespace plat
