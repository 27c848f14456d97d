#include "qvutil/ConfigStore.h"

#include <cerrno>

#include "os/AppInfo.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/FilePtr.h"
#include "plat/LogSrc.h"
#include "plat/unix/FileConfig.h"

namespace qvutil {

namespace {

plat::LogSrc vlog("ConfigStore");

ConfigStoreFile* gInstance = nullptr;

// Whether a root program may take the file: false for a missing one, and
// for one that someone else could have written (logged).
bool rootMayRead(const char* path) {
  try {
    plat::checkPathSecure(path, {0});
    return true;
  } catch (plat::SystemException& e) {
    if (e.err() == ENOENT || e.err() == ENOTDIR) return false;
    vlog.error("Not reading %s: %s", path, e.msg());
  } catch (plat::Exception& e) {
    vlog.error("Not reading %s: %s", path, e.msg());
  }
  return false;
}

plat::Configuration& configOrGlobal(plat::Configuration* config) {
  return config ? *config : *plat::Configuration::global();
}

}  // namespace

ConfigStore::~ConfigStore() = default;

void ConfigStore::load(bool includePolicy, plat::Configuration* config) {
  read(plat::kPriorityPreference, config);
  if (includePolicy) read(plat::kPriorityPolicy, config);
}

ConfigStoreFile::ConfigStoreFile(const char* bundleDir, const char* systemDir,
                                 const char* userDir) {
  if (bundleDir && *bundleDir) {
    addFolder(plat::kPriorityPreference, plat::joinPath(bundleDir, "config.d").get(), true);
    addFolder(plat::kPriorityPolicy, plat::joinPath(bundleDir, "policy.d").get(), false);
  }
  if (systemDir && *systemDir)
    addFolder(plat::kPriorityPreference, plat::joinPath(systemDir, "config.d").get(), true);
  if (userDir && *userDir) {
    addFolder(plat::kPriorityPreference, userDir, false);
    userFile_ = plat::strFormat("%s/%s", userDir, os::getAppName());
  }
  if (systemDir && *systemDir)
    addFolder(plat::kPriorityPolicy, plat::joinPath(systemDir, "policy.d").get(), false);
  gInstance = this;
}

ConfigStoreFile::~ConfigStoreFile() {
  if (gInstance == this) gInstance = nullptr;
}

ConfigStoreFile* ConfigStoreFile::instance() { return gInstance; }

void ConfigStoreFile::addFolder(int priority, const char* folder, bool withCustom) {
  std::vector<plat::String>& list = files_[priority];
  list.push_back(plat::strFormat("%s/common", folder));
  if (withCustom) list.push_back(plat::strFormat("%s/common.custom", folder));
  list.push_back(plat::strFormat("%s/%s", folder, os::getAppName()));
}

void ConfigStoreFile::read(int priority, plat::Configuration* config) {
  auto it = files_.find(priority);
  if (it == files_.end()) return;
  plat::Configuration& target = configOrGlobal(config);
  for (const plat::String& path : it->second) {
    if (rootOwnedOnly_ && !rootMayRead(path.get())) continue;
    try {
      plat::FileConfig::read(target, path.get(), priority);
    } catch (plat::SystemException& e) {
      if (e.err() == ENOENT || e.err() == ENOTDIR) continue;
      throw plat::ExceptionFmt("Error reading %s: %s", path.get(), e.msg());
    } catch (plat::Exception& e) {
      throw plat::ExceptionFmt("Error reading %s: %s", path.get(), e.msg());
    }
  }
}

void ConfigStoreFile::saveAll(plat::Configuration* config, int priority,
                              const std::vector<plat::String>& removed) {
  if (!userFile_) throw plat::Exception("No user configuration folder");
  plat::FileConfig::saveAll(configOrGlobal(config), userFile_.get(), priority,
                            plat::FilePtr::kPrivate, removed);
}

void ConfigStoreFile::saveParam(const plat::ConfigParameter* param) {
  if (!userFile_) throw plat::Exception("No user configuration folder");
  plat::String value = param->getValueStr();
  plat::FileConfig::saveValue(userFile_.get(), param->getName(), value.get(),
                              plat::FilePtr::kPrivate);
}

void ConfigStoreFile::removeParam(const plat::ConfigParameter* param) {
  if (!userFile_) return;
  plat::FileConfig::removeValue(userFile_.get(), param->getName(), plat::FilePtr::kPrivate);
}

bool ConfigStoreFile::userFileExists() { return userFile_ && plat::fileExists(userFile_.get()); }

}  // namespace qvutil
