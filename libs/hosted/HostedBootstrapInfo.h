#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hosted/BootstrapRequest.h"
#include "hosted/HostedException.h"
#include "plat/Timer.h"

namespace plat {
class StringParameter;
}

namespace hosted {

class HostedConfig;
class HostedHttp;

class HostedBootstrapInfoCallback {
 public:
  // The URI is valid during the call.
  virtual void serviceUriFound(const char* uri) = 0;
  virtual void bootstrapInfoFailed(const HostedException& error) = 0;
  virtual ~HostedBootstrapInfoCallback();
};

// _HostedBootstrapInfoOverride: "P=URI;Q=URI" entries handed out before the
// configuration's own URIs of product P.
plat::StringParameter& hostedBootstrapInfoOverrideParam();

// Hands a capability request the URIs of one product (a bootstrap parameter
// listing URIs separated by ';') one at a time. It asks one configuration
// number per bootstrap server, drawn from the host name so every run of one
// computer asks alike, and stops asking servers once one answered over the
// network. Each scheduleFetch leads to exactly one callback, always from a
// timer or a request's answer, so the owner may delete this object inside it.
class HostedBootstrapInfo : private plat::Timer::Callback, private BootstrapRequestCallback {
 public:
  HostedBootstrapInfo(HostedConfig& config, HostedHttp& http, HostedBootstrapInfoCallback* owner,
                      const char* product);
  ~HostedBootstrapInfo() override;
  HostedBootstrapInfo(const HostedBootstrapInfo&) = delete;
  HostedBootstrapInfo& operator=(const HostedBootstrapInfo&) = delete;

  // Asks for the next URI after delayMs. error (may be null) is what the
  // owner's last URI failed with; it is reported when no URI is left.
  void scheduleFetch(const HostedException* error, int32_t delayMs);
  // A URI the owner already uses: never handed out.
  void markUsed(const char* uri) { usedServiceUris_.insert(uri); }

  uint32_t maxBackoffSecs() const { return maxBackoffSecs_; }
  const std::map<std::string, std::string>& parameters() const { return parameters_; }
  // Still to fetch, the next last.
  const std::vector<std::string>& bootstrapUris() const { return bootstrapUris_; }

  // Shuffles the last n entries with a stream seeded by seed.
  static void shuffleUris(std::vector<std::string>& list, size_t n, uint64_t seed);

 private:
  bool timerExpired(plat::Timer* timer) override;
  void bootstrapResponse(BootstrapRequest* request,
                         const plat::SharedPtr<BootstrapConfig>& config) override;
  void bootstrapFailed(BootstrapRequest* request, const HostedException& error) override;
  void buildList();
  void tryNext();
  void handOut();
  void fail(bool missing);

  HostedConfig& config_;
  HostedHttp& http_;
  HostedBootstrapInfoCallback* owner_;
  std::string product_;
  uint64_t seed_;
  bool listBuilt_ = false;
  uint32_t maxBackoffSecs_;
  std::map<std::string, std::string> parameters_;
  std::vector<std::string> serviceUris_;
  std::set<std::string> usedServiceUris_;
  std::vector<std::string> bootstrapUris_;
  HostedException lastError_;
  std::unique_ptr<BootstrapRequest> request_;
  plat::Timer fetchTimer_;
};

}  // namespace hosted
