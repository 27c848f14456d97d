#include "hostedremoteaccess/CloudConfig.h"

#include <cstdio>
#include <cstring>

#include "hosted/HostedConfig.h"
#include "os/Folders.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "plat/FilePtr.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/Resources.h"

namespace hostedremoteaccess {

namespace {

plat::LogSrc vlog("CloudConfig");

plat::String& testPath() {
  static plat::String path;
  return path;
}

// The package from the data folders, in a wiped buffer: it may hold the
// client's key. Empty when there is none to use.
plat::MBuf readPackageFile() {
  plat::MBuf bytes;
  bytes.setSecure(true);
  try {
    plat::String path =
        testPath() ? testPath() : plat::findFile(os::getDataDir(), kCloudConfigName);
    if (!path) throw plat::ExceptionFmt("%s file not found", kCloudConfigName);
    vlog.info("Using %s", path.get());
    plat::FilePtr file(path.get(), plat::FilePtr::kRead);
    // No stdio buffer keeps a copy of the key.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    int64_t length = plat::fileLength(file.get());
    if (length <= 0 || length > kMaxCloudConfigSize)
      throw plat::ExceptionFmt("%s has bad size", path.get());
    file.readAll(bytes, static_cast<int32_t>(kMaxCloudConfigSize));
  } catch (const plat::Exception& e) {
    vlog.debug("%s", e.msg());
    bytes.clear();
  }
  return bytes;
}

}  // namespace

void setCloudConfigPathForTest(const char* path) {
  testPath() = path && *path ? plat::String(path) : plat::String();
}

os::PersistentStoreFile& getCloudStore() {
  static os::PersistentStoreFile store("");
  plat::String dir = os::persistentStoreDir();
  if (std::strcmp(store.folder(), dir.get()) != 0) store.setFolder(dir.get());
  return store;
}

plat::SharedPtr<hosted::HostedConfig> loadCloudConfig(os::PersistentStore* store,
                                                      const plat::Clock* clock) {
  plat::MBuf bytes = readPackageFile();
  plat::SharedPtr<hosted::HostedConfig> config;
  if (!bytes.empty()) {
    config.reset(new hosted::HostedConfig(bytes.data(), static_cast<size_t>(bytes.size()), store,
                                          nullptr, nullptr, nullptr, nullptr, clock));
  } else {
    vlog.info("Getting %s from built-in resource", kCloudConfigName);
    plat::Resources::Entry builtIn = plat::Resources::get(kCloudConfigName);
    if (!builtIn.data) throw plat::ExceptionFmt("%s not available", kCloudConfigName);
    config.reset(new hosted::HostedConfig(builtIn.data, builtIn.size, store, nullptr, nullptr,
                                          nullptr, nullptr, clock));
  }
  vlog.info("Using business identifier %s", config->businessId());
  return config;
}

}  // namespace hostedremoteaccess
