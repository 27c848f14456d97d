#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hosted/HostedDiscovery.h"
#include "hosted/HostedException.h"
#include "hosted/HostedRequest.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace hosted {

class HostedConfig;
class HostedHttp;

// Told how the delivery of one audit event ended.
class HostedAuditCallback {
 public:
  virtual void auditComplete() = 0;
  virtual void auditFailed(const HostedException& error) = 0;
  virtual ~HostedAuditCallback();
};

// The facts of one successful cloud connection.
struct AuditDetails {
  bool viaRendezvous = false;
  uint32_t connectionType = 1;  // 1 peer-to-peer, 2 through TURN, 4 through the data relay
  plat::MBuf secretHash;
  std::string rendezvousPrincipal;
  std::string brokerPrincipal;
  plat::MBuf relaySessionId;
};

// One audit event sent to the audit address of a service found through
// discovery, with an authenticated PUT. One lookup and at most one request
// per event; a new event abandons the one before.
class HostedAuditRequest : private HostedRequestCallback, private HostedDiscoveryCallback {
 public:
  using Items = std::vector<std::pair<std::string, std::string>>;

  HostedAuditRequest(const plat::SharedPtr<HostedConfig>& config, HostedAuditCallback* callback,
                     const plat::SharedPtr<HostedHttp>& http,
                     const plat::SharedPtr<HostedDiscovery>& discovery, const char* destinations);
  ~HostedAuditRequest() override;
  HostedAuditRequest(const HostedAuditRequest&) = delete;
  HostedAuditRequest& operator=(const HostedAuditRequest&) = delete;

  // kind is HostedException::Rendezvous or ConnectionBroker.
  void send(const char* service, HostedException::Kind kind, const Items& items);
  // Abandons a pending lookup or request without calling back.
  void cancel();
  bool busy() const { return kind_ != HostedException::NoError; }

 private:
  void requestComplete(HostedRequest* request, plat::MBuf&& body, const char* contentType) override;
  void requestFailed(HostedRequest* request, const plat::Exception& error) override;
  void serviceFound(const char* service, const char* uri, const BedMap& response) override;
  void serviceFailed(const char* service, const HostedException& error) override;

  plat::SharedPtr<HostedConfig> config_;
  plat::SharedPtr<HostedHttp> http_;
  plat::SharedPtr<HostedDiscovery> discovery_;
  plat::String lookingUp_;
  plat::MBuf body_;
  HostedException::Kind kind_ = HostedException::NoError;
  std::unique_ptr<HostedRequest> request_;
  HostedAuditCallback* callback_;
  plat::String destinations_;
};

// The connection-success event of a cloud connection.
class HostedAudit {
 public:
  static constexpr const char* kDestinations = "BI";

  HostedAudit(const plat::SharedPtr<HostedConfig>& config, HostedAuditCallback* callback,
              const plat::SharedPtr<HostedHttp>& http,
              const plat::SharedPtr<HostedDiscovery>& discovery);

  void auditConnection(const AuditDetails& details);
  void cancel() { request_.cancel(); }
  // The event's items, in their order.
  static HostedAuditRequest::Items connectionItems(const AuditDetails& details);

 private:
  HostedAuditRequest request_;
};

}  // namespace hosted
