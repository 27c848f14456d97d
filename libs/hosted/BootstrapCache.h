#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hosted/BootstrapConfig.h"
#include "plat/SharedPtr.h"

namespace os {
class PersistentStore;
}
namespace plat {
class Clock;
}

namespace hosted {

class VendorConfig;

// The last signed bootstrap configuration, kept across runs in the store's
// "BootstrapCache.pkg" and bound to the configuration package's checksum.
// While fresh it answers requests for the URI it came from; its source URL
// stays preferred for a day after the fetch.
class BootstrapCache {
 public:
  static constexpr const char* kFileName = "BootstrapCache.pkg";
  static constexpr int64_t kUsableTicks = INT64_C(864000000000);  // one day

  // store may be null: nothing is then read or written. Neither is owned;
  // clock null is the system's. Loads the file.
  BootstrapCache(os::PersistentStore* store, const VendorConfig* vendorConfig,
                 const plat::Clock* clock = nullptr);
  ~BootstrapCache();
  BootstrapCache(const BootstrapCache&) = delete;
  BootstrapCache& operator=(const BootstrapCache&) = delete;

  // Reads the file; a file that does not read, verify or match the package
  // empties the cache and is removed.
  void load();
  // A configuration is held and the clock is before expiryTime.
  bool isFresh() const;
  bool isUsable() const;

  const plat::SharedPtr<BootstrapConfig>& config() const { return config_; }
  // Null when none.
  const char* sourceUrl() const { return hasSource_ ? sourceUrl_.c_str() : nullptr; }
  int64_t expiryTime() const { return expiryTime_; }
  int64_t usableUntil() const { return usableUntil_; }

  // Keeps a newly fetched configuration with its document exactly as
  // received; an unsigned one is never kept.
  void update(const plat::SharedPtr<BootstrapConfig>& config, const void* document, size_t length,
              const char* sourceUrl, int64_t expiryTime, int64_t usableUntil);
  // Removes the file and empties the cache.
  void erase();

 private:
  void save(const void* document, size_t length);
  void clear();

  os::PersistentStore* store_;
  const VendorConfig* vendorConfig_;
  const plat::Clock* clock_;
  int64_t expiryTime_ = 0;
  int64_t usableUntil_ = 0;
  plat::SharedPtr<BootstrapConfig> config_;
  bool hasSource_ = false;
  std::string sourceUrl_;
};

}  // namespace hosted
