#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace plat {

class Configuration;
class ConfigParameter;

// Told after every value stored or removed at any priority of a parameter.
class ParameterChangedCallback {
 public:
  virtual ~ParameterChangedCallback();
  virtual void parameterChanged(ConfigParameter* param, int priority) = 0;
};

// The description of a parameter given as a message identifier rather than a
// literal text.
struct LocDesc {
  explicit LocDesc(const char* id) : id(id) {}
  const char* id;
};

// The flag of parameters whose values name files or folders.
constexpr const char* kPathFlag = "path";
// The flag of parameters that hold passwords, keys or tokens: their values
// never reach a log.
constexpr const char* kSecretFlag = "secret";
// The flag of parameters whose values are URLs that may carry a password:
// logs show the password masked.
constexpr const char* kUrlPasswordFlag = "urlPassword";

// Priorities with fixed meanings; the larger one wins.
constexpr int kPriorityDefault = 0;
constexpr int kPriorityPreference = 10;
constexpr int kPriorityPolicy = 30;

// One named setting that keeps one value per priority; the value of the
// highest held priority is the effective one. Constructing a parameter links
// it at the front of its configuration (the global one when none is given);
// destroying it does not unlink it, so it must outlive its configuration's use.
class ConfigParameter {
 public:
  using ValueStrs = std::map<int, String>;

  virtual ~ConfigParameter();
  ConfigParameter(const ConfigParameter&) = delete;
  ConfigParameter& operator=(const ConfigParameter&) = delete;

  // Parses the text and stores it at the priority; false when refused.
  virtual bool setParam(const char* text, int priority) = 0;
  // Removes the value held at exactly this priority (never the default).
  virtual void unset(int priority, bool notify = true) = 0;
  virtual bool setInt(int value, int priority);
  virtual String getValueStr() const = 0;
  virtual int getInt() const;
  virtual int getPriority() const = 0;
  virtual bool hasValueAt(int priority) const = 0;
  // Text of the value held at exactly this priority; null when none.
  virtual String getValueStrAt(int priority) const = 0;
  virtual ValueStrs getValueStrs() const = 0;
  virtual const char* getTypeName() const = 0;
  // A copy with every held value, linked at the front of the configuration.
  virtual std::unique_ptr<ConfigParameter> clone(Configuration* configuration) const = 0;
  virtual String valueToStr(int value) const;

  const char* getName() const { return name_; }
  // The literal description, else the translation of the identifier.
  const char* getDescription() const;
  const char* getDesc() const { return desc_; }
  const char* getLocDesc() const { return locDesc_; }
  bool isAdvanced() const;
  bool isSecret() const { return hasFlag(kSecretFlag); }
  Configuration* configuration() const { return configuration_; }
  ConfigParameter* next() const { return next_; }

  bool hasFlag(const char* flag) const;
  // Adds each part between "," (empty parts too); null adds nothing.
  void addFlags(const char* flags);
  const StringSet& flags() const { return flags_; }

  // The name, descriptions (and an enum's names) were allocated with new[]
  // by the caller and are freed by the parameter.
  void setOwnsTexts(bool owns) { ownsTexts_ = owns; }
  bool ownsTexts() const { return ownsTexts_; }

  void addCallback(ParameterChangedCallback* cb);
  // Removes every registration of the callback.
  void removeCallback(ParameterChangedCallback* cb);

  // Drops every value but the default; false when the default was already
  // effective.
  bool resetToDefault(bool notify);
  void notifyIfDefault();
  // Takes over the per-priority values of another parameter, as text.
  void copyValues(const ConfigParameter& source);

 protected:
  ConfigParameter(const char* name, const char* desc, const char* locDesc, bool advanced,
                  Configuration* configuration, const char* flags);
  // The clone's base: same texts (duplicated when owned), flags and marks.
  ConfigParameter(const ConfigParameter& source, Configuration* configuration);

  void notify(int priority);
  bool policyRefused(int priority) const;
  void logSet(int priority) const;
  void logUnset(int removed) const;
  // The value at the priority as logs show it: a fixed mask for a secret,
  // a URL's password masked.
  String loggedValueAt(int priority) const;
  static const char* dupIfOwned(const char* text, bool owned);

 private:
  void link(Configuration* configuration);

  Configuration* configuration_ = nullptr;
  ConfigParameter* next_ = nullptr;
  const char* name_;
  const char* desc_;
  const char* locDesc_;
  bool advanced_;
  bool ownsTexts_ = false;
  StringSet flags_;
  std::vector<ParameterChangedCallback*> callbacks_;

  friend class Configuration;
};

// Holds one callback registration for its lifetime.
class ParamCallbackReg {
 public:
  ParamCallbackReg(ConfigParameter* param, ParameterChangedCallback* cb);
  ~ParamCallbackReg();
  ParamCallbackReg(const ParamCallbackReg&) = delete;
  ParamCallbackReg& operator=(const ParamCallbackReg&) = delete;

 private:
  ConfigParameter* param_;
  ParameterChangedCallback* cb_;
};

namespace detail {

// Value copies and comparisons that the typed store needs for every type.
inline void copyValue(bool& d, bool s) { d = s; }
inline void copyValue(int& d, int s) { d = s; }
inline void copyValue(String& d, const String& s) { d = s; }
inline void copyValue(MBuf& d, const MBuf& s) { d.assign(s); }
inline bool sameValue(bool a, bool b) { return a == b; }
inline bool sameValue(int a, int b) { return a == b; }
inline bool sameValue(const String& a, const String& b) { return a == b; }
inline bool sameValue(const MBuf& a, const MBuf& b) { return a == b; }

}  // namespace detail

// A parameter whose values are of type T, one per priority.
template <typename T>
class TypedParameter : public ConfigParameter {
 public:
  // The one way every value is stored.
  bool setValue(const T& value, int priority) {
    if (policyRefused(priority)) return false;
    auto it = values_.find(priority);
    if (it != values_.end() && detail::sameValue(it->second, value)) return true;
    detail::copyValue(values_[priority], value);
    logSet(priority);
    notify(priority);
    return true;
  }

  void unset(int priority, bool notifyCallbacks = true) override {
    if (priority == kPriorityDefault) return;
    auto it = values_.find(priority);
    if (it == values_.end()) return;
    values_.erase(it);
    logUnset(priority);
    if (notifyCallbacks) notify(priority);
  }

  String getValueStr() const override { return valueText(value()); }
  int getPriority() const override { return values_.rbegin()->first; }
  bool hasValueAt(int priority) const override { return values_.count(priority) != 0; }
  String getValueStrAt(int priority) const override {
    auto it = values_.find(priority);
    return it == values_.end() ? String() : heldText(it->second);
  }
  ValueStrs getValueStrs() const override {
    ValueStrs out;
    for (const auto& [prio, v] : values_) out.emplace(prio, valueText(v));
    return out;
  }

  // The effective value.
  const T& value() const { return values_.rbegin()->second; }
  const T* valueAt(int priority) const {
    auto it = values_.find(priority);
    return it == values_.end() ? nullptr : &it->second;
  }

 protected:
  TypedParameter(const char* name, const char* desc, const char* locDesc, bool advanced,
                 Configuration* configuration, const char* flags, const T& def)
      : ConfigParameter(name, desc, locDesc, advanced, configuration, flags) {
    detail::copyValue(values_[kPriorityDefault], def);
  }
  TypedParameter(const TypedParameter& source, Configuration* configuration)
      : ConfigParameter(source, configuration) {
    for (const auto& [prio, v] : source.values_) detail::copyValue(values_[prio], v);
  }

  virtual String valueText(const T& v) const = 0;
  // What the change log shows of a held value.
  virtual String heldText(const T& v) const { return valueText(v); }

 private:
  std::map<int, T> values_;
};

class BoolParameter : public TypedParameter<bool> {
 public:
  BoolParameter(const char* name, const char* desc, bool def, bool advanced = false,
                Configuration* configuration = nullptr, const char* flags = nullptr);
  BoolParameter(const char* name, LocDesc locDesc, bool def, bool advanced = false,
                Configuration* configuration = nullptr, const char* flags = nullptr);
  ~BoolParameter() override;

  bool setParam(const char* text, int priority) override;
  bool setInt(int value, int priority) override;
  int getInt() const override;
  const char* getTypeName() const override;
  std::unique_ptr<ConfigParameter> clone(Configuration* configuration) const override;

  // Null, empty, "1", "on", "true", "yes" are true; "0", "off", "false",
  // "no" false (case ignored); anything else is not a bool.
  static bool parseBool(const char* text, bool& result);

  operator bool() const { return value(); }

 protected:
  String valueText(const bool& v) const override;

 private:
  BoolParameter(const BoolParameter& source, Configuration* configuration);
};

class IntParameter : public TypedParameter<int> {
 public:
  IntParameter(const char* name, const char* desc, int def, bool advanced = false,
               Configuration* configuration = nullptr, int min = INT32_MIN, int max = INT32_MAX,
               const char* flags = nullptr);
  IntParameter(const char* name, LocDesc locDesc, int def, bool advanced = false,
               Configuration* configuration = nullptr, int min = INT32_MIN, int max = INT32_MAX,
               const char* flags = nullptr);
  ~IntParameter() override;

  bool setParam(const char* text, int priority) override;
  bool setInt(int value, int priority) override;
  int getInt() const override;
  const char* getTypeName() const override;
  std::unique_ptr<ConfigParameter> clone(Configuration* configuration) const override;

  // The range-tested store of setInt.
  bool set(int value, int priority) { return IntParameter::setInt(value, priority); }
  // Within [min, max], or the constructor's default, which some settings
  // declare outside their range and which must stay settable.
  bool accepts(int value) const;

  int getMin() const { return min_; }
  int getMax() const { return max_; }
  operator int() const { return value(); }

 protected:
  IntParameter(const IntParameter& source, Configuration* configuration);
  String valueText(const int& v) const override { return valueToStr(v); }

  int min_;
  int max_;
  int default_;
};

class EnumParameter : public IntParameter {
 public:
  // names: a null-terminated list; an unknown or null default name means index 0.
  EnumParameter(const char* name, const char* desc, const char* defName, const char* const* names,
                bool advanced = false, Configuration* configuration = nullptr,
                const char* flags = nullptr);
  EnumParameter(const char* name, LocDesc locDesc, const char* defName, const char* const* names,
                bool advanced = false, Configuration* configuration = nullptr,
                const char* flags = nullptr);
  ~EnumParameter() override;

  bool setParam(const char* text, int priority) override;
  const char* getTypeName() const override;
  std::unique_ptr<ConfigParameter> clone(Configuration* configuration) const override;
  String valueToStr(int value) const override;

  const char* const* names() const { return names_; }
  int count() const { return count_; }
  // Index of a name (case ignored), or -1.
  int indexOf(const char* name) const;

 private:
  EnumParameter(const EnumParameter& source, Configuration* configuration);
  static int countNames(const char* const* names);
  static int findName(const char* const* names, const char* name);
  static int defaultIndex(const char* const* names, const char* defName);

  const char* const* names_;
  int count_;
};

class StringParameter : public TypedParameter<String> {
 public:
  StringParameter(const char* name, const char* desc, const char* v, bool advanced = false,
                  Configuration* configuration = nullptr, const char* flags = nullptr);
  StringParameter(const char* name, LocDesc locDesc, const char* v, bool advanced = false,
                  Configuration* configuration = nullptr, const char* flags = nullptr);
  ~StringParameter() override;

  // Throws BadUtf8 for text that is not valid UTF-8.
  bool setParam(const char* text, int priority) override;
  const char* getTypeName() const override;
  std::unique_ptr<ConfigParameter> clone(Configuration* configuration) const override;

  const char* get() const { return value().get(); }

 protected:
  String valueText(const String& v) const override { return v; }

 private:
  StringParameter(const StringParameter& source, Configuration* configuration);
};

// A signed 64-bit value held as "int64:" and 16 hexadecimal digits, big-endian.
class S64Parameter : public TypedParameter<String> {
 public:
  S64Parameter(const char* name, const char* desc, int64_t def, bool advanced = false,
               Configuration* configuration = nullptr, const char* flags = nullptr);
  S64Parameter(const char* name, LocDesc locDesc, int64_t def, bool advanced = false,
               Configuration* configuration = nullptr, const char* flags = nullptr);
  ~S64Parameter() override;

  bool setParam(const char* text, int priority) override;
  const char* getTypeName() const override;
  std::unique_ptr<ConfigParameter> clone(Configuration* configuration) const override;

  bool setS64(int64_t value, int priority);
  int64_t getS64() const;

  static String toText(int64_t value);

 protected:
  String valueText(const String& v) const override { return v; }

 private:
  S64Parameter(const S64Parameter& source, Configuration* configuration);
};

class BinaryParameter : public TypedParameter<MBuf> {
 public:
  BinaryParameter(const char* name, const char* desc, int length, const void* bytes,
                  bool advanced = false, Configuration* configuration = nullptr,
                  const char* flags = nullptr);
  BinaryParameter(const char* name, LocDesc locDesc, int length, const void* bytes,
                  bool advanced = false, Configuration* configuration = nullptr,
                  const char* flags = nullptr);
  ~BinaryParameter() override;

  // Hexadecimal text of even length.
  bool setParam(const char* text, int priority) override;
  const char* getTypeName() const override;
  std::unique_ptr<ConfigParameter> clone(Configuration* configuration) const override;
  virtual void getValue(MBuf& out) const;

  bool setData(int length, const void* bytes, int priority);
  int getLength() const { return value().size(); }

 protected:
  String valueText(const MBuf& v) const override;
  String heldText(const MBuf& v) const override;

 private:
  BinaryParameter(const BinaryParameter& source, Configuration* configuration);
  static MBuf bytesOf(int length, const void* bytes);
};

// The seam through which descriptions and other message identifiers are
// translated; until the translation store registers itself an identifier
// stands for itself.
using TextTranslator = const char* (*)(const char* id);
void setTextTranslator(TextTranslator translator);
const char* translateText(const char* id);

}  // namespace plat
