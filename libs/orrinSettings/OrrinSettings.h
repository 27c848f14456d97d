#pragma once

#include <functional>
#include <map>
#include <string>

#include "plat/String.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace plat {
class ConfigParameter;
class Configuration;
}  // namespace plat
namespace ztw {
class UiChannelHelper;
}

namespace orrinSettings {

// The owner's way to keep what the interface changed.
class OrrinSaveSettingsCb {
 public:
  virtual ~OrrinSaveSettingsCb();
  virtual void saveSettings(plat::Configuration& config) = 0;
};

// Asked whether a parameter is left out of whole-configuration lists.
class IgnoreSettingCb {
 public:
  virtual ~IgnoreSettingCb();
  virtual bool ignore(const plat::ConfigParameter* param) = 0;
};

// The interface's view of one configuration over a channel pair:
// "requestParams", "setParamValue", "resetToDefault" and
// "setProxyParameters". It writes at one priority, never over a value set
// above it (policy), and after each change has the owner save and tells
// the interface "configReady". A stored password never goes to the page
// (it learns "isSet" only; docs/interface/settings.md). Nothing is owned;
// the handlers stay registered, so an owner makes a new bridge before it
// deletes the old one.
class OrrinSettings {
 public:
  OrrinSettings(plat::Configuration* config, ztw::UiChannelHelper* channel,
                OrrinSaveSettingsCb* saver, IgnoreSettingCb* ignore, int priority,
                bool modifiedWhenSet);
  OrrinSettings(const OrrinSettings&) = delete;
  OrrinSettings& operator=(const OrrinSettings&) = delete;

  // Refuses a value the interface sends for the parameter before it is
  // written: the check throws with the reason, the call fails with it and
  // nothing is saved.
  using ValueCheck = std::function<void(const char* value)>;
  void setValueCheck(const char* name, ValueCheck check);

  // The handlers, open for tests.
  ztw::DataTypesVariant requestParams(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant setParamValue(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant resetToDefault(const ztw::DataTypesVariant& args);
  ztw::DataTypesVariant setProxyParameters(const ztw::DataTypesVariant& args);

  // The text held strictly below this bridge's priority, or null.
  plat::String defaultText(const plat::ConfigParameter* param) const;
  bool isModified(const plat::ConfigParameter* param) const;

 private:
  ztw::DataTypesVariant describe(const plat::ConfigParameter* param, bool hidden) const;
  void save();

  plat::Configuration* config_;
  ztw::UiChannelHelper* channel_;
  OrrinSaveSettingsCb* saver_;
  IgnoreSettingCb* ignore_;
  int priority_;
  bool modifiedWhenSet_;
  std::map<std::string, ValueCheck> checks_;
};

}  // namespace orrinSettings
