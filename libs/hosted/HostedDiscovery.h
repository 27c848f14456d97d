#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hosted/HostedBootstrap.h"
#include "hosted/HostedException.h"
#include "hosted/HostedRequest.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace plat {
class IntParameter;
}

namespace hosted {

class BedMap;
class HostedConfig;
class HostedHttp;

class HostedDiscoveryCallback {
 public:
  // The answer is decoded anew for each call and valid during it.
  virtual void serviceFound(const char* service, const char* uri, const BedMap& response) = 0;
  virtual void serviceFailed(const char* service, const HostedException& error) = 0;
  virtual ~HostedDiscoveryCallback();
};

// _HostedDiscoveryBlacklistTime, in seconds.
plat::IntParameter& hostedDiscoveryBlacklistTimeParam();

// Servers ("scheme://host/") that failed, until one shared deadline on the
// loop's monotonic clock.
class ServerBlacklist {
 public:
  // plat::Exception "Bad uri" for a URI without scheme or host.
  void add(const char* uri, int64_t durationMs);
  bool contains(const char* uri) const;
  // False once the deadline has passed, which empties the list.
  bool isActive();
  // The discovery request body that excludes every server for a service.
  std::vector<uint8_t> exclusionBody(const char* service) const;
  const std::set<std::string>& servers() const { return servers_; }

 private:
  std::set<std::string> servers_;
  int64_t until_ = 0;
};

// Finds cloud services by name through the discovery service: one lookup per
// name however many clients wait, a cache of answers, and servers that
// failed kept out for a while. Answers always come from a timer or a
// response, never from inside the caller's call.
class HostedDiscovery : private HostedBootstrapCallback, private HostedDiscoveryCallback {
 public:
  static constexpr const char* kDiscovery = "discovery";

  HostedDiscovery(const plat::SharedPtr<HostedConfig>& config,
                  const plat::SharedPtr<HostedHttp>& http);
  ~HostedDiscovery() override;
  HostedDiscovery(const HostedDiscovery&) = delete;
  HostedDiscovery& operator=(const HostedDiscovery&) = delete;

  void lookup(const char* service, HostedDiscoveryCallback* callback);
  void cancel(const char* service, HostedDiscoveryCallback* callback);
  // The client found the service's address unusable.
  void invalidate(const char* service);
  // Keeps the server of uri out; answers the delay before a retry (ms).
  int64_t blacklist(const char* uri);
  uint32_t maxBackoffSecs() const { return bootstrap_.maxBackoffSecs(); }

  bool hasCachedResult(const char* service) const { return resultsCache_.count(service) != 0; }
  const char* currentDiscovery() const {
    return currentDiscovery_.empty() ? nullptr : currentDiscovery_.c_str();
  }

 private:
  class Task;
  struct Result {
    std::string uri;
    plat::MBuf body;
  };

  void discoveryUriFound(const char* uri) override;
  void bootstrapFailed(const HostedException& error) override;
  void serviceFound(const char* service, const char* uri, const BedMap& response) override;
  void serviceFailed(const char* service, const HostedException& error) override;
  void failAll(const HostedException& error);

  void sendTask(Task& task, const char* discoveryUri);
  void startBootstrap();

  // Held first and released last: the bootstrap's request needs the context.
  plat::SharedPtr<HostedConfig> config_;
  plat::SharedPtr<HostedHttp> http_;
  HostedBootstrap bootstrap_;
  bool searching_ = false;
  std::string currentDiscovery_;
  std::map<std::string, plat::SharedPtr<Task>> tasks_;
  std::map<std::string, Result> resultsCache_;
  ServerBlacklist blacklist_;
};

}  // namespace hosted
