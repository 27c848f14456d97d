#include "hosted/HostedBootstrap.h"

#include <cstring>

#include "hosted/BootstrapCache.h"
#include "hosted/HostedConfig.h"
#include "hosted/VendorConfig.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"

namespace hosted {

namespace {

plat::LogSrc vlog("HostedBootstrap");

plat::IntParameter maxAttemptsParam("_HostedBootstrapMaxAttempts",
                                    "Maximum number of Bootstrap attempts before giving up.", 6,
                                    true, nullptr, 1, 2147483647);

}  // namespace

HostedBootstrapCallback::~HostedBootstrapCallback() = default;

plat::IntParameter& hostedBootstrapMaxAttemptsParam() { return maxAttemptsParam; }

HostedException HostedBootstrap::noError() {
  return HostedException(HostedException::NoError, nullptr);
}

HostedBootstrap::HostedBootstrap(HostedConfig& config, HostedHttp& http,
                                 HostedBootstrapCallback* owner)
    : config_(config),
      initialConfig_(config.vendorConfig()->bootstrapConfig()),
      http_(http),
      owner_(owner),
      progress_(config.principalName()),
      lastError_(noError()),
      discoveryTimer_(this),
      failureTimer_(this),
      attemptTimer_(this) {
  progress_.addConfig(initialConfig_);
}

HostedBootstrap::~HostedBootstrap() {
  discoveryTimer_.cancel();
  failureTimer_.cancel();
  attemptTimer_.cancel();
  request_.reset();
}

void HostedBootstrap::start() {
  attempts_ = 0;
  if (!progress_.discoveryToTry().empty())
    discoveryTimer_.start(0);
  else
    scheduleAttempt(0);
}

bool HostedBootstrap::timerExpired(plat::Timer* timer) {
  if (timer == &discoveryTimer_) {
    std::string uri = progress_.nextDiscovery();
    owner_->discoveryUriFound(uri.c_str());
  } else if (timer == &failureTimer_) {
    HostedException error(HostedException::Bootstrap, lastError_);
    owner_->bootstrapFailed(error);
  } else if (timer == &attemptTimer_) {
    tryNext();
  }
  return false;
}

void HostedBootstrap::scheduleAttempt(int32_t delayMs) {
  if (request_) return;
  if (attempts_ < static_cast<uint32_t>(static_cast<int>(maxAttemptsParam))) {
    attempts_++;
    attemptTimer_.start(delayMs);
    return;
  }
  lastError_ = HostedBootstrapException("BTPBootstrapLimit", "Gave up after too many attempts");
  failureTimer_.start(0);
}

void HostedBootstrap::tryNext() {
  const char* preferred = nullptr;
  const plat::SharedPtr<BootstrapCache>& cache = config_.bootstrapCache();
  if (cache && cache->isUsable()) preferred = cache->sourceUrl();
  if (progress_.bootstrapToTry().empty()) {
    vlog.info("Bootstrap failed");
    if (lastError_.getKind() == HostedException::NoError)
      lastError_ = HostedBootstrapException("BTPNoBootstrap", "No more Bootstrap servers");
    failureTimer_.start(0);
    return;
  }
  std::string uri = progress_.nextBootstrap(preferred);
  request_.reset(new BootstrapRequest(config_, http_, this, uri.c_str()));
  request_->start();
  vlog.debug("Trying %s...", uri.c_str());
}

void HostedBootstrap::bootstrapResponse(BootstrapRequest*,
                                        const plat::SharedPtr<BootstrapConfig>& config) {
  progress_.discardSucceeded();
  // The configuration is shared with other waiters: hold it past the request.
  plat::SharedPtr<BootstrapConfig> held = config;
  request_.reset();
  lastError_ = noError();
  try {
    progress_.addConfig(*held);
    if (progress_.discoveryToTry().empty())
      scheduleAttempt(0);
    else
      discoveryTimer_.start(0);
  } catch (const HostedException& e) {
    lastError_ = e;
    vlog.debug("%s", e.msg());
    if (config_.bootstrapCache()) config_.bootstrapCache()->erase();
    scheduleAttempt(0);
  } catch (const plat::Exception& e) {
    lastError_ = HostedException(HostedException::Bootstrap, nullptr, e.msg());
    vlog.debug("%s", e.msg());
    if (config_.bootstrapCache()) config_.bootstrapCache()->erase();
    scheduleAttempt(0);
  }
}

void HostedBootstrap::bootstrapFailed(BootstrapRequest*, const HostedException& error) {
  lastError_ = error;
  vlog.info("%s", error.msg());
  request_.reset();
  if (config_.bootstrapCache()) config_.bootstrapCache()->erase();
  const char* code = error.getErrorCode();
  if (strcmp(code, "Network") == 0 || strcmp(code, "HTTPInternalServerError") == 0)
    progress_.blacklistCurrent();
  scheduleAttempt(100);
}

}  // namespace hosted
