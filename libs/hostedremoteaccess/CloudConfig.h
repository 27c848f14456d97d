#pragma once

#include <cstdint>

#include "plat/SharedPtr.h"

namespace hosted {
class HostedConfig;
}
namespace os {
class PersistentStore;
class PersistentStoreFile;
}  // namespace os
namespace plat {
class Clock;
}

namespace hostedremoteaccess {

constexpr const char* kCloudConfigName = "CloudConfig.pkg";
constexpr int64_t kMaxCloudConfigSize = 1048576;

// The store of the cloud caches: one per process, following the program's
// store folder.
os::PersistentStoreFile& getCloudStore();

// A cloud configuration record from "CloudConfig.pkg" in the data folders
// (when it is there and of a sane size) or built in. plat::Exception
// "CloudConfig.pkg not available" when there is neither; HostedExceptions
// from the record.
plat::SharedPtr<hosted::HostedConfig> loadCloudConfig(os::PersistentStore* store,
                                                      const plat::Clock* clock = nullptr);

// Test builds point their programs at a cloud double's package: this file
// is read instead of the data folders' (null or empty: the folders again).
// Only a test build's main calls it.
void setCloudConfigPathForTest(const char* path);

}  // namespace hostedremoteaccess
