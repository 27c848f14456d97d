#include "hostedremoteaccess/BedCacheFile.h"

#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "rdr/MemOutStream.h"

namespace hostedremoteaccess {

BedCacheFile::BedCacheFile(os::PersistentStore* store, bool takeOwnership, const char* name)
    : ownedStore_(takeOwnership ? store : nullptr),
      store_(store),
      name_(name ? name : kDefaultName) {}

BedCacheFile::~BedCacheFile() = default;

hosted::BedPtr BedCacheFile::load() {
  // The file may hold tokens: its bytes never outlive this call unwiped.
  plat::MBuf bytes;
  bytes.setSecure(true);
  try {
    const bool found = store_->load(name_.get(), bytes);
    bytes.setSecure(true);
    if (!found) return hosted::BedPtr();
    hosted::BedReader reader(bytes.data(), static_cast<size_t>(bytes.size()));
    return hosted::bedDecode(reader, nullptr, true);
  } catch (const plat::Exception&) {
    return hosted::BedPtr();
  }
}

void BedCacheFile::save(const hosted::BedValue& value) {
  rdr::MemOutStream out;
  out.setSecure(true);
  hosted::BedWriter writer(out);
  value.write(writer);
  plat::MBuf bytes;
  bytes.setSecure(true);
  out.releaseInto(bytes);
  store_->save(name_.get(), bytes);
}

void BedCacheFile::remove() { store_->remove(name_.get()); }

}  // namespace hostedremoteaccess
