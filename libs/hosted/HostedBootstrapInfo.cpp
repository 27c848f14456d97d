#include "hosted/HostedBootstrapInfo.h"

#include <algorithm>
#include <cstring>

#include "hosted/BootstrapCache.h"
#include "hosted/BootstrapConfig.h"
#include "hosted/BootstrapProgress.h"
#include "hosted/HostedBootstrap.h"
#include "hosted/HostedConfig.h"
#include "hosted/VendorConfig.h"
#include "os/HostInfo.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "rdr/PseudoRandomStream.h"

namespace hosted {

namespace {

plat::LogSrc vlog("HostedBootstrapInfo");

plat::StringParameter overrideParam("_HostedBootstrapInfoOverride", "", "", true);

// Splits at ';', skipping empty parts.
std::vector<std::string> splitUris(const char* text) {
  std::vector<std::string> parts;
  const char* p = text;
  while (*p) {
    const char* end = strchr(p, ';');
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    if (n > 0) parts.emplace_back(p, n);
    p += n;
    if (*p == ';') p++;
  }
  return parts;
}

}  // namespace

HostedBootstrapInfoCallback::~HostedBootstrapInfoCallback() = default;

plat::StringParameter& hostedBootstrapInfoOverrideParam() { return overrideParam; }

void HostedBootstrapInfo::shuffleUris(std::vector<std::string>& list, size_t n, uint64_t seed) {
  rdr::PseudoRandomStream random(seed, true);
  std::string* a = list.data() + (list.size() - n);
  for (size_t i = 1; i < n; i++) {
    uint32_t j = random.readUniformU32(static_cast<uint32_t>(i + 1));
    std::swap(a[i], a[j]);
  }
}

HostedBootstrapInfo::HostedBootstrapInfo(HostedConfig& config, HostedHttp& http,
                                         HostedBootstrapInfoCallback* owner, const char* product)
    : config_(config),
      http_(http),
      owner_(owner),
      product_(product),
      seed_(BootstrapProgress::fnv1a64(os::getLocalHostName().c_str())),
      maxBackoffSecs_(
          static_cast<uint32_t>(config.vendorConfig()->bootstrapConfig().maxBackoffSecs())),
      lastError_(HostedException::NoError, nullptr),
      fetchTimer_(this) {}

HostedBootstrapInfo::~HostedBootstrapInfo() {
  fetchTimer_.cancel();
  request_.reset();
}

void HostedBootstrapInfo::scheduleFetch(const HostedException* error, int32_t delayMs) {
  PLAT_ASSERTF(!request_ && !fetchTimer_.isRunning(), "!request.get() && !fetchTimer.isStarted()");
  lastError_ = error ? *error : HostedException(HostedException::NoError, nullptr);
  if (!listBuilt_) buildList();
  fetchTimer_.start(delayMs);
}

void HostedBootstrapInfo::buildList() {
  listBuilt_ = true;
  const BootstrapConfig& builtIn = config_.vendorConfig()->bootstrapConfig();
  maxBackoffSecs_ = static_cast<uint32_t>(builtIn.maxBackoffSecs());
  std::string preferred;
  const plat::SharedPtr<BootstrapCache>& cache = config_.bootstrapCache();
  if (cache && cache->isFresh() && cache->sourceUrl()) preferred = cache->sourceUrl();

  rdr::PseudoRandomStream random(seed_, true);
  const uint32_t count = static_cast<uint32_t>(std::max(builtIn.configCount(), 1));
  for (const std::string& base : builtIn.bootstrapUris()) {
    if (!preferred.empty() && preferred.compare(0, base.size(), base) == 0) continue;
    uint32_t k = random.readUniformU32(count);
    bootstrapUris_.push_back(base + "/" + std::to_string(k));
  }
  shuffleUris(bootstrapUris_, bootstrapUris_.size(), seed_);
  if (!preferred.empty()) bootstrapUris_.push_back(preferred);
  // The list is used from its end: a cut keeps the preferred URI and the
  // first servers of the shuffled order.
  const size_t limit = static_cast<size_t>(static_cast<int>(hostedBootstrapMaxAttemptsParam()));
  if (bootstrapUris_.size() > limit)
    bootstrapUris_.erase(bootstrapUris_.begin(),
                         bootstrapUris_.begin() + static_cast<long>(bootstrapUris_.size() - limit));
}

bool HostedBootstrapInfo::timerExpired(plat::Timer*) {
  if (serviceUris_.empty() && bootstrapUris_.empty()) {
    if (lastError_.getKind() != HostedException::NoError) {
      HostedException error = lastError_;
      owner_->bootstrapInfoFailed(error);
    } else {
      owner_->bootstrapInfoFailed(HostedException(HostedException::Configuration, "ConfigPkg"));
    }
    return false;
  }
  tryNext();
  return false;
}

void HostedBootstrapInfo::handOut() {
  std::string uri = std::move(serviceUris_.back());
  serviceUris_.pop_back();
  usedServiceUris_.insert(uri);
  owner_->serviceUriFound(uri.c_str());
}

void HostedBootstrapInfo::tryNext() {
  if (!serviceUris_.empty()) {
    handOut();
    return;
  }
  std::string uri = std::move(bootstrapUris_.back());
  bootstrapUris_.pop_back();
  request_.reset(new BootstrapRequest(config_, http_, this, uri.c_str()));
  request_->start();
  vlog.debug("Trying %s...", uri.c_str());
}

void HostedBootstrapInfo::bootstrapResponse(BootstrapRequest* request,
                                            const plat::SharedPtr<BootstrapConfig>& config) {
  if (request->sent()) bootstrapUris_.clear();
  // The configuration may be shared with other waiters: hold it past the request.
  plat::SharedPtr<BootstrapConfig> held = config;
  request_.reset();
  maxBackoffSecs_ = static_cast<uint32_t>(held->maxBackoffSecs());
  parameters_ = held->parameters();

  std::vector<std::string> overrides;
  for (const std::string& entry : splitUris(overrideParam.get())) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos || entry.compare(0, eq, product_) != 0 || eq != product_.size())
      continue;
    std::string uri = entry.substr(eq + 1);
    if (!usedServiceUris_.count(uri)) overrides.push_back(std::move(uri));
  }

  auto value = parameters_.find(product_);
  const bool missing = value == parameters_.end();
  if (!missing) {
    size_t n = 0;
    for (std::string& uri : splitUris(value->second.c_str())) {
      if (usedServiceUris_.count(uri) ||
          std::find(overrides.begin(), overrides.end(), uri) != overrides.end() ||
          std::find(serviceUris_.begin(), serviceUris_.end(), uri) != serviceUris_.end())
        continue;
      serviceUris_.push_back(std::move(uri));
      n++;
    }
    shuffleUris(serviceUris_, n, seed_);
  }
  for (auto i = overrides.rbegin(); i != overrides.rend(); ++i)
    if (std::find(serviceUris_.begin(), serviceUris_.end(), *i) == serviceUris_.end())
      serviceUris_.push_back(*i);

  if (missing) {
    vlog.error("Ignoring config with missing parameter %s", product_.c_str());
    fail(true);
  } else if (!serviceUris_.empty()) {
    handOut();
  } else {
    vlog.debug("Ignoring config with no new values");
    fail(false);
  }
}

void HostedBootstrapInfo::fail(bool missing) {
  if (lastError_.getKind() != HostedException::NoError) {
    HostedException error = lastError_;
    owner_->bootstrapInfoFailed(error);
    return;
  }
  owner_->bootstrapInfoFailed(
      HostedBootstrapException("BTPNoBootstrap", missing ? "Invalid Bootstrap config for product"
                                                         : "No more Bootstrap servers"));
}

void HostedBootstrapInfo::bootstrapFailed(BootstrapRequest*, const HostedException& error) {
  // The error may belong to the request: copy it before the request goes.
  HostedException copy = error;
  request_.reset();
  if (strcmp(copy.getErrorCode(), "Network") == 0)
    vlog.debug("Bootstrap network failure");
  else
    vlog.error("Bootstrap failed: %s", copy.msg());
  if (bootstrapUris_.empty())
    owner_->bootstrapInfoFailed(copy);
  else
    tryNext();
}

}  // namespace hosted
