#pragma once

#include <memory>

#include "hosted/Bed.h"
#include "plat/String.h"

namespace os {
class PersistentStore;
}

namespace hostedremoteaccess {

// One BED document kept under a name in a preference store: the cloud
// account's caches between runs.
class BedCacheFile {
 public:
  static constexpr const char* kDefaultName = "CloudCredentials.bed";

  // A null name is kDefaultName. With takeOwnership the holder deletes the
  // store.
  BedCacheFile(os::PersistentStore* store, bool takeOwnership, const char* name = nullptr);
  ~BedCacheFile();
  BedCacheFile(const BedCacheFile&) = delete;
  BedCacheFile& operator=(const BedCacheFile&) = delete;

  // The document, or empty when there is none or it is not one BED map with
  // nothing after it. Never throws.
  hosted::BedPtr load();
  // The store's plat::Exception passes to the caller.
  void save(const hosted::BedValue& value);
  void remove();

  const char* name() const { return name_.get(); }
  os::PersistentStore* store() const { return store_; }
  // Set by the owner when other processes may write the same file.
  bool shared = false;

 private:
  std::unique_ptr<os::PersistentStore> ownedStore_;
  os::PersistentStore* store_;
  plat::String name_;
};

}  // namespace hostedremoteaccess
