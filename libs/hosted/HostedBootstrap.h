#pragma once

#include <cstdint>
#include <memory>

#include "hosted/BootstrapConfig.h"
#include "hosted/BootstrapProgress.h"
#include "hosted/BootstrapRequest.h"
#include "hosted/HostedException.h"
#include "plat/Timer.h"

namespace plat {
class IntParameter;
}

namespace hosted {

class HostedConfig;
class HostedHttp;

class HostedBootstrapCallback {
 public:
  // The URI is valid during the call.
  virtual void discoveryUriFound(const char* uri) = 0;
  virtual void bootstrapFailed(const HostedException& error) = 0;
  virtual ~HostedBootstrapCallback();
};

// _HostedBootstrapMaxAttempts: bootstrap requests in one search.
plat::IntParameter& hostedBootstrapMaxAttemptsParam();

// Hands service discovery its discovery URIs: those of the built-in
// configuration first, then those of configurations fetched from the
// bootstrap servers in turn. Every outcome arrives from a timer, so the owner
// may delete this object from inside its callbacks.
class HostedBootstrap : private plat::Timer::Callback, private BootstrapRequestCallback {
 public:
  // The record's principal name must be set.
  HostedBootstrap(HostedConfig& config, HostedHttp& http, HostedBootstrapCallback* owner);
  ~HostedBootstrap() override;
  HostedBootstrap(const HostedBootstrap&) = delete;
  HostedBootstrap& operator=(const HostedBootstrap&) = delete;

  // Begins a search for the next discovery URI.
  void start();
  uint32_t maxBackoffSecs() const { return progress_.maxBackoffSecs(); }
  // What the owner will be told if the search runs out.
  void setLastError(const HostedException& error) { lastError_ = error; }
  const BootstrapProgress& progress() const { return progress_; }
  uint32_t attempts() const { return attempts_; }

 private:
  bool timerExpired(plat::Timer* timer) override;
  void bootstrapResponse(BootstrapRequest* request,
                         const plat::SharedPtr<BootstrapConfig>& config) override;
  void bootstrapFailed(BootstrapRequest* request, const HostedException& error) override;
  void scheduleAttempt(int32_t delayMs);
  void tryNext();
  static HostedException noError();

  HostedConfig& config_;
  BootstrapConfig initialConfig_;
  HostedHttp& http_;
  HostedBootstrapCallback* owner_;
  BootstrapProgress progress_;
  uint32_t attempts_ = 0;
  HostedException lastError_;
  std::unique_ptr<BootstrapRequest> request_;
  plat::Timer discoveryTimer_;
  plat::Timer failureTimer_;
  plat::Timer attemptTimer_;
};

}  // namespace hosted
