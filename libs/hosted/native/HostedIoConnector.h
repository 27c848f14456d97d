#pragma once

#include <cstdint>
#include <memory>

#include "hosted/ConnectionBrokerRequest.h"
#include "hosted/HostedConnectivity.h"
#include "io/Io.h"
#include "native/HostedIo.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace hosted {

class BedSeq;
class HostedConfig;
class HostedDiscovery;
class HostedHttp;
class HostedIoConnector;
class HostedOfferCallback;
class HostedPresences;
class HostedPresencesCallback;
class OfferManager;

// Told the stages of one outgoing cloud connection.
class HostedConnectionBrokerCallback {
 public:
  enum Stage : int32_t {
    kStarted = 0,
    kConnectivityCheck = 1,
    kPeerToPeerSent = 2,
    kPeerToPeerAnswered = 3,
  };
  virtual void connectionProgress(HostedIoConnector* connector, Stage stage) = 0;
  virtual ~HostedConnectionBrokerCallback();
};

// Reaches a computer through the cloud by its principal name: learns which
// ways the target accepts, sends a peer-to-peer offer through the
// connection broker and hands the answer to the cloud connection, and asks
// for the data relay when there is no direct answer or the direct path
// fails. Exactly one ioConnected or ioConnectFailed follows connect().
class HostedIoConnector : public io::IoConnectorBase,
                          private HostedConnectivityCallback,
                          private HostedIoCallback,
                          private ConnectionBrokerRequestCallback {
 public:
  static constexpr uint32_t kBrokerLongPollMs = 15000;

  // connectivityTimeoutMs -1: no connectivity check; bandwidth -1: none.
  HostedIoConnector(const char* target, const char* targetAddress,
                    const plat::SharedPtr<HostedConfig>& config, HostedOfferCallback* offerProvider,
                    HostedConnectionBrokerCallback* progress,
                    const plat::SharedPtr<HostedHttp>& http,
                    const plat::SharedPtr<HostedDiscovery>& discovery,
                    const plat::SharedPtr<OfferManager>& offerManager, uint32_t connTypes,
                    int32_t connectivityTimeoutMs, int32_t bandwidth);
  ~HostedIoConnector() override;
  HostedIoConnector(const HostedIoConnector&) = delete;
  HostedIoConnector& operator=(const HostedIoConnector&) = delete;

  // The connection's text once it is ready, "Hosted" (or its translation)
  // before.
  plat::String displayName(bool localised) override;

  // Takes the options as a connectivity check would have given them; no
  // check is made afterwards.
  void applyOptions(const BedSeq& options);

  // The connection being built, until it is handed over (the creator may
  // set its display name).
  HostedIo* io() const { return io_; }
  uint32_t connTypes() const { return connTypes_; }
  bool peerToPeerAllowed() const { return peerToPeerAllowed_; }
  bool relayAllowed() const { return relayAllowed_; }
  const char* rendezvousUri() const { return rendezvousUri_.get(); }
  bool checking() const { return connectivity_ != nullptr; }
  bool requesting() const { return p2pRequest_ || relayRequest_; }

 protected:
  void start() override;
  void cancel() override;

 private:
  void connectivityReady(const BedSeq& options) override;
  void connectivityFailed(const HostedException& error) override;
  void offerReady(HostedIo* io, bool hasAddresses) override;
  void appDataReady(HostedIo* io, const plat::MBuf& data) override;
  void dataRelayNeeded(HostedIo* io) override;
  void ioFailed(HostedIo* io, const HostedException& error) override;
  void ioReady(HostedIo* io) override;
  void brokerResponse(ConnectionBrokerRequest* request, plat::MBuf&& body,
                      const char* contentType) override;
  void brokerFailed(ConnectionBrokerRequest* request, const HostedException& error) override;

  bool peerToPeerPossible() const;
  void trySend();
  void requestDataRelay();
  std::unique_ptr<ConnectionBrokerRequest> brokerRequest(const char* resource,
                                                         const plat::MBuf& body);
  void peerToPeerAnswer(const plat::MBuf& body, const char* contentType);
  void dataRelayAnswer(const plat::MBuf& body, const char* contentType);
  void tell(HostedConnectionBrokerCallback::Stage stage);
  void fail(const HostedException& error);

  HostedIo* io_ = nullptr;
  plat::String target_;
  plat::String methodText_;
  plat::SharedPtr<HostedConfig> config_;
  HostedConnectionBrokerCallback* progress_;
  plat::SharedPtr<HostedHttp> http_;
  plat::SharedPtr<HostedDiscovery> discovery_;
  std::unique_ptr<HostedConnectivity> connectivity_;
  plat::SharedPtr<OfferManager> offerManager_;
  uint32_t connTypes_;
  int32_t bandwidth_;
  plat::MBuf peerAppData_;
  plat::MBuf localAppData_;
  bool offerReadyFlag_ = false;
  bool appDataReadyFlag_ = false;
  plat::String rendezvousUri_;
  bool peerToPeerAllowed_ = true;
  bool relayAllowed_ = true;
  bool hasDirectOffer_ = true;
  std::unique_ptr<ConnectionBrokerRequest> p2pRequest_;
  std::unique_ptr<ConnectionBrokerRequest> relayRequest_;
  plat::SharedPtr<HostedPath> path_;
};

// Makes the cloud connectors of one connection configuration and holds the
// services they share: discovery, the presence monitor and the offer
// manager.
class HostedConnFactory {
 public:
  HostedConnFactory(const plat::SharedPtr<HostedConfig>& config, HostedOfferCallback* offerProvider,
                    HostedPresencesCallback* presenceCallback = nullptr);
  ~HostedConnFactory();
  HostedConnFactory(const HostedConnFactory&) = delete;
  HostedConnFactory& operator=(const HostedConnFactory&) = delete;

  // The caller owns the connector. targetAddress may be null.
  std::unique_ptr<HostedIoConnector> createConnector(const char* target, const char* targetAddress,
                                                     HostedConnectionBrokerCallback* progress,
                                                     uint32_t connTypes,
                                                     int32_t connectivityTimeoutMs,
                                                     int32_t bandwidth);

  const plat::SharedPtr<HostedConfig>& config() const { return config_; }
  const plat::SharedPtr<HostedHttp>& http() const { return http_; }
  const plat::SharedPtr<HostedDiscovery>& discovery() const { return discovery_; }
  const plat::SharedPtr<HostedPresences>& presences() const { return presences_; }
  const plat::SharedPtr<OfferManager>& offerManager() const { return offerManager_; }

 private:
  plat::SharedPtr<HostedConfig> config_;
  HostedOfferCallback* offerProvider_;
  plat::SharedPtr<HostedHttp> http_;
  plat::SharedPtr<HostedDiscovery> discovery_;
  plat::SharedPtr<HostedPresences> presences_;
  plat::SharedPtr<OfferManager> offerManager_;
};

}  // namespace hosted
