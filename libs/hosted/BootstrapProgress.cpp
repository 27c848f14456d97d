#include "hosted/BootstrapProgress.h"

#include <algorithm>

#include "hosted/BootstrapConfig.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/PseudoRandomStream.h"

namespace hosted {

namespace {

plat::LogSrc vlog("BootstrapProgress");

plat::StringParameter overrideParam(
    "_HostedDiscoveryOverride",
    "An initial Discovery address to override the Bootstrap and Discovery addresses provided by "
    "the HostedConfig.",
    "", true);

// Shuffles the last n items with the stream's draws.
template <typename T>
void shuffleTail(std::vector<T>& list, size_t n, rdr::PseudoRandomStream& random) {
  T* a = list.data() + (list.size() - n);
  for (size_t i = 1; i < n; i++) {
    uint32_t j = random.readUniformU32(static_cast<uint32_t>(i + 1));
    std::swap(a[i], a[j]);
  }
}

}  // namespace

plat::StringParameter& hostedDiscoveryOverrideParam() { return overrideParam; }

uint64_t BootstrapProgress::fnv1a64(const char* text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    h ^= *p;
    h *= 0x100000001b3ULL;
  }
  return h;
}

BootstrapProgress::BootstrapProgress(const char* principalName) {
  PLAT_ASSERTF(principalName, "principalName");
  seed_ = fnv1a64(principalName);
}

void BootstrapProgress::addConfig(const BootstrapConfig& config) {
  generation_++;
  maxBackoffSecs_ = static_cast<uint32_t>(config.maxBackoffSecs());
  const char* override = overrideParam.get();
  if (override && *override) {
    // Discovery requests are authenticated, so only over TLS: an override
    // that is not an https URI gives no address at all.
    try {
      BootstrapConfig::checkUri(override, false);
      addDiscoveryUri(override);
    } catch (const plat::Exception& e) {
      vlog.error("Ignoring _HostedDiscoveryOverride: %s", e.msg());
    }
    return;
  }
  rdr::PseudoRandomStream random(seed_, true);
  size_t n = 0;
  for (const std::string& uri : config.discoveryUris())
    if (addDiscoveryUri(uri)) n++;
  if (n > 0) shuffleTail(discoveryToTry_, n, random);
  size_t m = 0;
  for (const std::string& base : config.bootstrapUris())
    for (int32_t k = 0; k < config.configCount(); k++)
      if (addBootstrapUri(base + "/" + std::to_string(k), static_cast<uint32_t>(k), generation_))
        m++;
  if (m > 0) shuffleTail(bootstrapToTry_, m, random);
}

bool BootstrapProgress::addDiscoveryUri(const std::string& uri) {
  auto i = std::find(discoveryToTry_.begin(), discoveryToTry_.end(), uri);
  if (i != discoveryToTry_.end()) {
    std::rotate(i, i + 1, discoveryToTry_.end());
    return true;
  }
  if (usedDiscovery_.count(uri)) return false;
  vlog.debug("Adding Discovery URI: %s", uri.c_str());
  discoveryToTry_.push_back(uri);
  return true;
}

bool BootstrapProgress::addBootstrapUri(const std::string& uri, uint32_t index,
                                        uint32_t generation) {
  auto i = std::find_if(bootstrapToTry_.begin(), bootstrapToTry_.end(),
                        [&](const Entry& e) { return e.uri == uri; });
  if (i != bootstrapToTry_.end()) {
    i->generation = generation;
    std::rotate(i, i + 1, bootstrapToTry_.end());
    return true;
  }
  if (usedBootstrap_.count(uri)) return false;
  vlog.debug("Adding Bootstrap URI: %s", uri.c_str());
  bootstrapToTry_.push_back(Entry{uri, index, generation});
  return true;
}

std::string BootstrapProgress::nextBootstrap(const char* preferred) {
  PLAT_ASSERTF(!bootstrapToTry_.empty(), "!bootstrapToTry.empty()");
  const size_t last = bootstrapToTry_.size() - 1;
  if (preferred && bootstrapToTry_[last].uri != preferred) {
    const uint32_t gen = bootstrapToTry_[last].generation;
    for (size_t i = last; i-- > 0 && bootstrapToTry_[i].generation == gen;) {
      if (bootstrapToTry_[i].uri == preferred) {
        std::swap(bootstrapToTry_[i], bootstrapToTry_[last]);
        break;
      }
    }
  }
  Entry e = std::move(bootstrapToTry_.back());
  bootstrapToTry_.pop_back();
  currentBootstrap_ = e.uri;
  currentIndex_ = e.index;
  usedBootstrap_.insert(e.uri);
  return currentBootstrap_;
}

std::string BootstrapProgress::nextDiscovery() {
  PLAT_ASSERTF(!discoveryToTry_.empty(), "!discoveryToTry.empty()");
  currentDiscovery_ = std::move(discoveryToTry_.back());
  discoveryToTry_.pop_back();
  usedDiscovery_.insert(currentDiscovery_);
  return currentDiscovery_;
}

void BootstrapProgress::blacklistCurrent() {
  const size_t slash = currentBootstrap_.rfind('/');
  const std::string prefix =
      slash == std::string::npos ? currentBootstrap_ : currentBootstrap_.substr(0, slash);
  std::erase_if(bootstrapToTry_, [&](const Entry& e) {
    if (e.uri.compare(0, prefix.size(), prefix) != 0) return false;
    vlog.debug("Request failed, blacklisting %s", e.uri.c_str());
    usedBootstrap_.insert(e.uri);
    return true;
  });
}

void BootstrapProgress::discardSucceeded() {
  std::erase_if(bootstrapToTry_, [&](const Entry& e) {
    if (e.index != currentIndex_ || e.generation != generation_) return false;
    vlog.debug("Request succeeded, discarding %s", e.uri.c_str());
    usedBootstrap_.insert(e.uri);
    return true;
  });
}

}  // namespace hosted
