#pragma once

#include <cstdint>
#include <memory>

#include "hosted/HostedDiscovery.h"
#include "hosted/HostedException.h"
#include "hosted/HostedRequest.h"
#include "plat/MBuf.h"
#include "plat/String.h"

namespace plat {
class IntParameter;
}

namespace hosted {

class ConnectionBrokerRequest;
class HostedConfig;
class HostedHttp;

// What the owner of a broker request hears, once, from the loop.
class ConnectionBrokerRequestCallback {
 public:
  // body is the response's; contentType may be null.
  virtual void brokerResponse(ConnectionBrokerRequest* request, plat::MBuf&& body,
                              const char* contentType) = 0;
  virtual void brokerFailed(ConnectionBrokerRequest* request, const HostedException& error) = 0;
  virtual ~ConnectionBrokerRequestCallback();
};

// _HostedConnectionBrokerMaxAttempts.
plat::IntParameter& hostedConnectionBrokerMaxAttemptsParam();

// One request to the connection broker, found through discovery: failures
// that look transient are retried on another broker server, and statuses
// the broker uses as answers become its own codes.
class ConnectionBrokerRequest : private HostedDiscoveryCallback, private HostedRequestCallback {
 public:
  static constexpr const char* kService = "connection-broker";
  static constexpr uint32_t kNoLongPoll = 0xFFFFFFFF;

  // path starts with the version segment (a HostedUri without base).
  // Nothing is sent until start().
  ConnectionBrokerRequest(HostedConfig* config, HostedDiscovery* discovery, HostedHttp* http,
                          ConnectionBrokerRequestCallback* callback, const char* path,
                          const char* method, const plat::MBuf& body);
  ~ConnectionBrokerRequest() override;
  ConnectionBrokerRequest(const ConnectionBrokerRequest&) = delete;
  ConnectionBrokerRequest& operator=(const ConnectionBrokerRequest&) = delete;

  // Set before start() for a request the broker may hold.
  void setLongPollMs(uint32_t ms) { longPollMs_ = ms; }
  void start();

  int32_t attempts() const { return attempts_; }
  const char* path() const { return path_.c_str(); }
  // The request in flight, for tests; null while looking up.
  HostedRequest* current() const { return request_.get(); }

 private:
  void serviceFound(const char* service, const char* uri, const BedMap& response) override;
  void serviceFailed(const char* service, const HostedException& error) override;
  void requestComplete(HostedRequest* request, plat::MBuf&& body, const char* contentType) override;
  void requestFailed(HostedRequest* request, const plat::Exception& error) override;

  HostedConfig* config_;
  HostedDiscovery* discovery_;
  HostedHttp* http_;
  ConnectionBrokerRequestCallback* callback_;
  plat::String path_;
  plat::String method_;
  plat::String serviceUri_;
  plat::MBuf body_;
  uint32_t longPollMs_ = kNoLongPoll;
  int32_t attempts_ = 0;
  std::unique_ptr<HostedRequest> request_;
  HostedException lastError_;
  bool lookingUp_ = false;
};

}  // namespace hosted
