#include "hosted/BootstrapCache.h"

#include "hosted/Package.h"
#include "hosted/VendorConfig.h"
#include "os/PersistentStore.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/Time.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "ssl/MbedTlsTrustManager.h"

namespace hosted {

namespace {

plat::LogSrc vlog("BootstrapCache");

constexpr const char* kDocumentSection = "BootstrapCache";
constexpr const char* kExpirySection = "ExpiryTime";
constexpr const char* kSourceSection = "SourceUrl";
constexpr const char* kChecksumSection = "VendorConfigChecksum";

}  // namespace

BootstrapCache::BootstrapCache(os::PersistentStore* store, const VendorConfig* vendorConfig,
                               const plat::Clock* clock)
    : store_(store), vendorConfig_(vendorConfig), clock_(clock) {
  load();
}

BootstrapCache::~BootstrapCache() = default;

void BootstrapCache::load() {
  if (!store_) return;
  plat::MBuf bytes;
  if (!store_->load(kFileName, bytes)) return;
  try {
    PackageReader package(PackageReader::Bytes{}, bytes.data(), static_cast<size_t>(bytes.size()));
    const plat::MBuf& source = package.getSection(kSourceSection);
    sourceUrl_.assign(reinterpret_cast<const char*>(source.data()),
                      static_cast<size_t>(source.size()));
    hasSource_ = true;
    const plat::MBuf& times = package.getSection(kExpirySection);
    rdr::MemInStream in(times.data(), times.size());
    expiryTime_ = in.readS64();
    usableUntil_ = in.readS64();
    const plat::MBuf& document = package.getSection(kDocumentSection);
    // Verified again: now, and for the URL it was fetched from.
    config_.reset(new BootstrapConfig(document.data(), static_cast<size_t>(document.size()),
                                      vendorConfig_ ? &vendorConfig_->trustManager() : nullptr,
                                      sourceUrl_.c_str(), true, clock_));
    int64_t latest;
    if (__builtin_add_overflow(plat::Clock::wall(clock_), config_->maxAge(), &latest))
      latest = config_->maxAge() < 0 ? INT64_MIN : INT64_MAX;
    if (expiryTime_ > latest)
      throw plat::Exception("expiryTime in cache exceeds age of the config");
    const plat::MBuf& checksum = package.getSection(kChecksumSection);
    if (!vendorConfig_ || !(checksum == vendorConfig_->checksum()))
      throw plat::Exception("Checksum of package file does not match that in the cache");
  } catch (const plat::Exception& e) {
    vlog.debug("Unable to read cache: %s", e.msg());
    erase();
  }
}

bool BootstrapCache::isFresh() const { return config_ && plat::Clock::wall(clock_) < expiryTime_; }

bool BootstrapCache::isUsable() const { return plat::Clock::wall(clock_) < usableUntil_; }

void BootstrapCache::update(const plat::SharedPtr<BootstrapConfig>& config, const void* document,
                            size_t length, const char* sourceUrl, int64_t expiryTime,
                            int64_t usableUntil) {
  if (!config || !config->isSigned()) {
    vlog.info("Unable to update cache: Bootstrap config is not signed");
    return;
  }
  config_ = config;
  hasSource_ = sourceUrl != nullptr;
  sourceUrl_ = sourceUrl ? sourceUrl : "";
  expiryTime_ = expiryTime;
  usableUntil_ = usableUntil;
  save(document, length);
}

void BootstrapCache::save(const void* document, size_t length) {
  if (!store_) return;
  try {
    PackageWriter writer;
    writer.addSection(kDocumentSection, document, length);
    rdr::MemOutStream times;
    times.writeS64(expiryTime_);
    times.writeS64(usableUntil_);
    writer.addSection(kExpirySection, times.data(), static_cast<size_t>(times.length()));
    plat::MBuf checksum;
    if (vendorConfig_) checksum.assign(vendorConfig_->checksum());
    writer.addSection(kChecksumSection, checksum);
    writer.addSection(kSourceSection, sourceUrl_.data(), sourceUrl_.size());
    rdr::MemOutStream out;
    writer.write(out);
    plat::MBuf bytes;
    out.releaseInto(bytes);
    store_->save(kFileName, bytes);
  } catch (const plat::Exception& e) {
    vlog.debug("Unable to write to cache: %s", e.msg());
    try {
      store_->remove(kFileName);
    } catch (const plat::Exception& e2) {
      vlog.debug("Unable to erase cache: %s", e2.msg());
    }
  }
}

void BootstrapCache::erase() {
  if (store_) {
    try {
      store_->remove(kFileName);
    } catch (const plat::Exception& e) {
      vlog.debug("Unable to erase cache: %s", e.msg());
    }
  }
  clear();
}

void BootstrapCache::clear() {
  config_.reset();
  hasSource_ = false;
  sourceUrl_.clear();
  expiryTime_ = 0;
  usableUntil_ = 0;
}

}  // namespace hosted
