#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zitherWrapper/CallbackChannelImpl.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace host {

// The interface's key-value preferences: one JSON object in a file of the
// profile, rewritten whole through a transacted file readable only by the
// user. Values are booleans, integers, doubles, strings and lists of strings.
// Every process of the profile writes the same file, so a change reads and
// rewrites it under a lock that they all take.
class PreferencesPlugin {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/preferences";
  static constexpr const char* kName = "PreferencesPlugin";
  static constexpr const char* kFileName = "preferences.json";

  PreferencesPlugin(ztw::BinaryMessenger& messenger, std::string path);
  ~PreferencesPlugin();
  PreferencesPlugin(const PreferencesPlugin&) = delete;
  PreferencesPlugin& operator=(const PreferencesPlugin&) = delete;

  // The stored map; an unreadable file reads as empty, entries of other
  // kinds are skipped.
  ztw::DataTypesVariant::Map load() const;

 private:
  // unreadable: set when a file stands there that holds nothing readable.
  ztw::DataTypesVariant::Map load(bool* unreadable) const;
  // Moves such a file aside, to "<file>.corrupt-<date>".
  void keepUnreadable() const;
  // Under the lock: loads the map, lets modify change it and stores it
  // when modify answers true.
  void change(const std::function<bool(ztw::DataTypesVariant::Map&)>& modify) const;
  void store(const ztw::DataTypesVariant::Map& values) const;

  std::string path_;
  std::unique_ptr<ztw::CallbackChannelImpl> channel_;
};

}  // namespace host
