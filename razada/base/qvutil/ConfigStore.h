#pragma once

#include <map>
#include <vector>

#include "plat/String.h"

namespace plat {
class Configuration;
class ConfigParameter;
}  // namespace plat

namespace qvutil {

// Where the typed parameters' configuration and policy files come from, and
// where the user's own settings go back to. A null configuration is "Global".
class ConfigStore {
 public:
  virtual ~ConfigStore();
  // Priority 10, then (when asked) priority 30.
  virtual void load(bool includePolicy, plat::Configuration* config);
  virtual void read(int priority, plat::Configuration* config) = 0;
  // The configuration's values at the priority, and the removed names'
  // lines dropped, in one write.
  virtual void saveAll(plat::Configuration* config, int priority,
                       const std::vector<plat::String>& removed = {}) = 0;
  virtual void saveParam(const plat::ConfigParameter* param) = 0;
  virtual void removeParam(const plat::ConfigParameter* param) = 0;
  virtual bool userFileExists() = 0;
};

// The files of the "config.d" and "policy.d" folders. One per process,
// reachable through instance() while it lives.
class ConfigStoreFile : public ConfigStore {
 public:
  // Folders: the program's own (the folder of its executable joined with the
  // path component; null when unknown), the system's ("/etc/tolmar") and
  // the user's "config.d".
  ConfigStoreFile(const char* bundleDir, const char* systemDir, const char* userDir);
  ~ConfigStoreFile() override;
  ConfigStoreFile(const ConfigStoreFile&) = delete;
  ConfigStoreFile& operator=(const ConfigStoreFile&) = delete;

  static ConfigStoreFile* instance();

  // Appends "<folder>/common", "<folder>/common.custom" when asked, and
  // "<folder>/<application name>" to the priority's list.
  void addFolder(int priority, const char* folder, bool withCustom);

  // Missing files are skipped; any other failure stops this priority with
  // "Error reading <path>: <message>".
  void read(int priority, plat::Configuration* config) override;
  // For a program that runs as root for others: a file is read only when no
  // one but root could have placed or changed it or anything on its way
  // (plat::checkPathSecure); any other is left out, with an error logged.
  void setRootOwnedOnly(bool on) { rootOwnedOnly_ = on; }
  void saveAll(plat::Configuration* config, int priority,
               const std::vector<plat::String>& removed = {}) override;
  void saveParam(const plat::ConfigParameter* param) override;
  void removeParam(const plat::ConfigParameter* param) override;
  bool userFileExists() override;

  const std::map<int, std::vector<plat::String>>& files() const { return files_; }
  const char* userFile() const { return userFile_.get(); }

 private:
  std::map<int, std::vector<plat::String>> files_;
  plat::String userFile_;
  bool rootOwnedOnly_ = false;
};

}  // namespace qvutil
