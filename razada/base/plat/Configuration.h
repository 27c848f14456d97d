#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/SharedPtr.h"
#include "plat/StrUtil.h"
#include "plat/String.h"

namespace plat {

class ParameterAlias;

// Settings by name, names compared without regard to ASCII case.
using AliasResult = std::map<String, String, StrNoCaseLess>;

// A named registry of parameters. "Global" receives every parameter made
// without a configuration of its own. Not locked: one thread at a time.
class Configuration {
 public:
  Configuration(const char* name, const char* descId = nullptr);
  ~Configuration();
  // A flat copy: the source's name, its aliases (shared) and a clone of every
  // parameter of it and its children, owned here.
  Configuration(const Configuration& source);
  // Takes over the source's aliases and values; removes nothing.
  Configuration& operator=(const Configuration& source);

  // A name=value store whose alias names canonicalize rewrites.
  class CanonicalizeCallback {
   public:
    virtual ~CanonicalizeCallback();
    // Whether the name is held; when it is, `value` receives a copy of its text.
    virtual bool getValue(const char* name, String& value) = 0;
    virtual void setValue(const char* name, const char* value) = 0;
    virtual void removeValue(const char* name) = 0;
  };

  // Registers every alias of the source whose name is missing here.
  void copyAliases(const Configuration& source);
  // Every parameter found here takes the values of the source's parameter
  // of that name; missing ones are cloned when asked.
  void copyParams(const Configuration& source, bool createMissing, bool recurse);
  // Whether every parameter here has the same value text in the other.
  bool sameValues(const Configuration& other) const;
  // The comma-separated names whose value texts differ from the other's.
  String diffNames(const Configuration& other) const;
  // The values held at exactly this priority, by name.
  void exportPriority(int priority, AliasResult& result) const;
  // Sets here the source's effective values that differ from the reference.
  void applyChanged(const Configuration& source, const Configuration& reference);
  // Rewrites stored settings held under alias names into their targets.
  void canonicalize(CanonicalizeCallback& store) const;
  // Logs every effective value (names beginning "_" left out).
  void logValues() const;

  static Configuration* global();

  const char* getName() const { return name_.c_str(); }
  const char* getDescId() const { return descId_; }
  ConfigParameter* firstParam() const { return firstParam_; }
  const std::vector<Configuration*>& children() const { return children_; }

  bool logChanges() const { return logChanges_; }
  void setLogChanges(bool on) { logChanges_ = on; }

  // Own list first (newest first), then each child depth first.
  ConfigParameter* find(const char* name, bool recurse = true) const;
  // As find, throwing "Parameter %s not found".
  ConfigParameter* get(const char* name) const;
  // As get, with a failed check (thrown) for a parameter of another class.
  BoolParameter* getBoolParam(const char* name) const;
  IntParameter* getIntParam(const char* name) const;
  StringParameter* getStringParam(const char* name) const;
  EnumParameter* getEnumParam(const char* name) const;
  BinaryParameter* getBinaryParam(const char* name) const;
  S64Parameter* getS64Param(const char* name) const;
  bool getBool(const char* name, bool def) const;

  // Stores a text by name, through an alias when one is registered.
  bool set(const char* name, const char* value, int priority);
  bool setN(const char* name, int nameLength, const char* value, int priority);
  // One setting as a single argument: -name, --name, -name=value,
  // --name=value or name=value.
  bool setFromArg(const char* arg, int priority);

  // Parameters made and owned here, described by a message identifier.
  // Command line. Arguments are applied at priority 10 in order; a cursor
  // walks a null-terminated list that does not hold the program name.
  // The help callback prints what the mode asks for and ends the process.
  enum HelpMode { kHelpUsage = 0, kHelpAll = 1, kHelpXml = 2 };
  using HelpCallback = void (*)(int mode, Configuration* configuration);
  // Applies the current argument (and the next when it is its value); on
  // true the cursor stands on the last argument used.
  bool consumeArg(const char* const*& cursor);
  // Applies arguments until one is left; the cursor stays on it (or on the
  // terminating null). False after a help request, which the callback got.
  bool parseArgs(const char* const*& cursor, HelpCallback help);
  static bool isHelpArg(const char* arg);
  // An argument as a message may repeat it: a secret parameter's value left
  // out ("-Name=value", "Name=value"), a URL's password masked.
  std::string shownArg(const char* arg) const;
  // The whole list, or plat::Exception of type "BadCmdLineArg" naming the
  // first argument left over.
  void parseCommandLine(const char* const* args, HelpCallback help);
  void printUsage(bool all, bool showDefaults);
  void printParams(bool all, bool showDefaults, FILE* stream, int width, int nameWidth) const;

  void newBoolParam(const char* name, const char* locDesc, bool def, bool advanced = false,
                    const char* flags = nullptr);
  void newIntParam(const char* name, const char* locDesc, int def, bool advanced = false,
                   int min = INT32_MIN, int max = INT32_MAX, const char* flags = nullptr);
  void newStringParam(const char* name, const char* locDesc, const char* def, bool advanced = false,
                      const char* flags = nullptr);
  void newEnumParam(const char* name, const char* locDesc, const char* defName,
                    const char* const* names, bool advanced = false, const char* flags = nullptr);
  void newBinaryParam(const char* name, const char* locDesc, int length, const void* bytes,
                      bool advanced = false, const char* flags = nullptr);
  void newS64Param(const char* name, const char* locDesc, int64_t def, bool advanced = false,
                   const char* flags = nullptr);

  // Takes a share of a parameter already linked into this configuration; it
  // is deleted with the configuration or by clear when no other share is left.
  void addOwned(SharedPtr<ConfigParameter> param);
  void addOwned(std::unique_ptr<ConfigParameter> param);
  // Deletes the owned parameters and forgets all others.
  void clear();
  // Moves the source's own parameters (in their order) in front of this
  // one's, with the shares the source owned; the source is left empty.
  void takeParams(Configuration& source);

  void addChild(Configuration* child, bool add = true);
  // Registers the alias (kept alive by the caller) under the name, replacing
  // one of the same name.
  void addCanonicalizer(const char* name, ParameterAlias* alias);
  ParameterAlias* findAlias(const char* name) const;
  const std::map<String, ParameterAlias*, StrNoCaseLess>& aliases() const { return aliases_; }

 private:
  ConfigParameter* findOwn(const char* name) const;
  // How many arguments from the cursor one rule uses (0 when none does).
  int useArg(const char* const* cursor);
  // A setting the caller of a set-user-ID program may not make.
  bool callerMayNotSet(const char* name, int nameLength) const;

  String name_;
  const char* descId_;
  ConfigParameter* firstParam_ = nullptr;
  std::vector<Configuration*> children_;
  std::vector<SharedPtr<ConfigParameter>> ownedParams_;
  std::map<String, ParameterAlias*, StrNoCaseLess> aliases_;
  bool logChanges_ = true;

  friend class ConfigParameter;
};

// An argument that no rule of the command line uses.
class BadCmdLineArg : public Exception {
 public:
  explicit BadCmdLineArg(const char* text);
  ~BadCmdLineArg() override;
};

// Walks parameters: configurations breadth first (children in the order
// added when recursing), each one's parameters newest first.
class ConfigIterator {
 public:
  ConfigIterator(const Configuration* configuration, bool recurse = true);

  ConfigParameter* param() const { return param_; }
  ConfigParameter* operator->() const { return param_; }
  explicit operator bool() const { return param_ != nullptr; }
  void next();

 private:
  void nextConfiguration();

  std::deque<const Configuration*> queue_;
  const Configuration* current_ = nullptr;
  ConfigParameter* param_ = nullptr;
  bool recurse_;
};

// An alternative name that rewrites one setting into settings of its targets.
class ParameterAlias {
 public:
  // Registers itself in the configuration (the global one when null) under
  // the alias name, with the target's name as its only target.
  ParameterAlias(const char* aliasName, ConfigParameter* target,
                 Configuration* configuration = nullptr);
  // Registers nowhere; null names are skipped.
  explicit ParameterAlias(const char* target1 = nullptr, const char* target2 = nullptr,
                          const char* target3 = nullptr);
  virtual ~ParameterAlias();
  ParameterAlias(const ParameterAlias&) = delete;
  ParameterAlias& operator=(const ParameterAlias&) = delete;

  // Fills the result with the settings that stand for this one; the base
  // gives every target the value unchanged. False refuses the setting.
  virtual bool canonicalize(const char* name, const char* value, AliasResult& result);

  void addTarget(const char* name);
  const std::vector<String>& targets() const { return targets_; }

 private:
  std::vector<String> targets_;
};

}  // namespace plat
