#pragma once

#include <string>
#include <vector>

#include "hosted/HostedRequest.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace hosted {

class BootstrapConfig;
class BootstrapRequest;
class HostedConfig;
class HostedException;
class HostedHttp;

class BootstrapRequestCallback {
 public:
  // Several requests may be given the same configuration.
  virtual void bootstrapResponse(BootstrapRequest* request,
                                 const plat::SharedPtr<BootstrapConfig>& config) = 0;
  // The error is valid during the call.
  virtual void bootstrapFailed(BootstrapRequest* request, const HostedException& error) = 0;
  virtual ~BootstrapRequestCallback();
};

// One fetch of one bootstrap URI for one owner: from the bootstrap cache
// when it holds a fresh configuration from that very URI, otherwise through
// the context's bootstrap client. The answer always comes on a later turn of
// the loop; deleting the request cancels it.
class BootstrapRequest : private plat::Timer::Callback {
 public:
  BootstrapRequest(HostedConfig& config, HostedHttp& http, BootstrapRequestCallback* owner,
                   const char* uri);
  ~BootstrapRequest() override;
  BootstrapRequest(const BootstrapRequest&) = delete;
  BootstrapRequest& operator=(const BootstrapRequest&) = delete;

  // Arms the 0 ms timer that serves the request.
  void start();
  const char* uri() const { return uri_.c_str(); }
  // Went to the network rather than the cache.
  bool sent() const { return sent_; }
  BootstrapRequestCallback* owner() const { return owner_; }

 private:
  bool timerExpired(plat::Timer* timer) override;

  HostedConfig& config_;
  HostedHttp& http_;
  BootstrapRequestCallback* owner_;
  std::string uri_;
  plat::Timer timer_;
  bool sent_ = false;
};

// One per cloud HTTP context: at most one GET per bootstrap URI, whose
// answer goes to every request waiting on it and, when signed, to the cache.
class BootstrapClient : private HostedRequestCallback {
 public:
  BootstrapClient(HostedHttp* http, HostedConfig* config);
  // Open requests are dropped; waiters are not told.
  ~BootstrapClient() override;
  BootstrapClient(const BootstrapClient&) = delete;
  BootstrapClient& operator=(const BootstrapClient&) = delete;

  void fetch(const char* uri, BootstrapRequest* request);
  // A waiting request leaves every open fetch.
  void remove(BootstrapRequest* request);
  size_t openRequests() const { return requests_.size(); }

 private:
  struct Entry {
    std::unique_ptr<HostedRequest> request;
    std::vector<BootstrapRequest*> waiters;
  };

  void requestComplete(HostedRequest* request, plat::MBuf&& body, const char* contentType) override;
  void requestFailed(HostedRequest* request, const plat::Exception& error) override;
  Entry take(HostedRequest* request);

  HostedHttp* http_;
  HostedConfig* config_;
  std::vector<Entry> requests_;
};

}  // namespace hosted
