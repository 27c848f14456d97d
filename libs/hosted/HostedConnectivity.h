#pragma once

#include <cstdint>
#include <memory>

#include "hosted/ConnectionBrokerRequest.h"
#include "plat/Configuration.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace hosted {

class BedSeq;
class HostedConfig;
class HostedDiscovery;
class HostedHttp;

// The ways a cloud connection may be made, as a bit set.
enum ConnType : uint32_t {
  kConnPeerToPeer = 1,
  kConnUdpRelay = 2,
  kConnTcpRelay = 4,
  kConnAll = 7,
};

// A comma-separated list of "PeerToPeer", "UdpRelay" and "TcpRelay"; items
// it does not know are logged and skipped.
uint32_t parseConnTypes(const char* text);
// The list form of a set, in bit order; empty for none.
plat::String connTypesText(uint32_t types);

// The connectivity options' "/type" values.
extern const char* const kPeerToPeerOption;
extern const char* const kDataRelayOption;

class HostedConnectivityCallback {
 public:
  // options is valid during the call only.
  virtual void connectivityReady(const BedSeq& options) = 0;
  virtual void connectivityFailed(const HostedException& error) = 0;
  virtual ~HostedConnectivityCallback();
};

// Asks the connection broker which ways of connecting a target principal
// accepts: a long poll of its "connectivity" resource, repeated at least
// 45 s apart while the target has not announced itself, until a deadline.
class HostedConnectivity : private ConnectionBrokerRequestCallback, private plat::Timer::Callback {
 public:
  static constexpr int32_t kMaxTimeoutMs = 3600000;
  static constexpr int32_t kPollMs = 45000;

  // Time-outs above an hour are lowered to one; nothing is sent yet.
  HostedConnectivity(const char* target, const plat::SharedPtr<HostedConfig>& config,
                     HostedConnectivityCallback* callback, const plat::SharedPtr<HostedHttp>& http,
                     const plat::SharedPtr<HostedDiscovery>& discovery, int32_t timeoutMs);
  ~HostedConnectivity() override;
  HostedConnectivity(const HostedConnectivity&) = delete;
  HostedConnectivity& operator=(const HostedConnectivity&) = delete;

  void start();

  int32_t timeoutMs() const { return timeoutMs_; }
  bool polling() const { return request_ != nullptr; }

 private:
  void brokerResponse(ConnectionBrokerRequest* request, plat::MBuf&& body,
                      const char* contentType) override;
  void brokerFailed(ConnectionBrokerRequest* request, const HostedException& error) override;
  bool timerExpired(plat::Timer* timer) override;
  void poll();

  plat::String target_;
  plat::SharedPtr<HostedConfig> config_;
  HostedConnectivityCallback* callback_;
  plat::SharedPtr<HostedHttp> http_;
  plat::SharedPtr<HostedDiscovery> discovery_;
  int32_t timeoutMs_;
  std::unique_ptr<ConnectionBrokerRequest> request_;
  plat::Timer pollTimer_;
  plat::Timer deadlineTimer_;
};

// "_HostedDirectOffer": true allows every connection type, false the data
// relay alone, written to the connection-type list parameter it is given.
class HostedDirectOfferAlias : public plat::ParameterAlias {
 public:
  static constexpr const char* kName = "_HostedDirectOffer";

  // Registers under kName in the configuration (the global one when null).
  explicit HostedDirectOfferAlias(plat::ConfigParameter* target,
                                  plat::Configuration* configuration = nullptr);
  ~HostedDirectOfferAlias() override;

  bool canonicalize(const char* name, const char* value, plat::AliasResult& result) override;

 private:
  plat::Configuration* configuration_;
};

}  // namespace hosted
