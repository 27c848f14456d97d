#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hosted/HostedDiscovery.h"
#include "hosted/HostedException.h"
#include "hosted/HostedRegion.h"
#include "hosted/HostedRequest.h"
#include "io/Io.h"
#include "io/Listener.h"
#include "native/HostedIo.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"

namespace plat {
class IntParameter;
}

namespace hosted {

class BedMap;
class BedSeq;
class HostedConfig;
class HostedHttp;
class HostedOfferCallback;
class HostedRendezvous;
class OfferManager;

// What the owner of a rendezvous listener hears. After rendezvousFailed the
// listener does nothing more; the owner may delete it inside any of these.
class HostedRendezvousCallback {
 public:
  virtual void rendezvousFailed(HostedRendezvous* listener, const HostedException& error,
                                uint32_t maxBackoffSecs) = 0;
  virtual void rendezvousState(HostedRendezvous* listener, uint32_t state) = 0;
  virtual void rendezvousPolled(HostedRendezvous* listener) = 0;
  virtual void incomingConnection(HostedRendezvous* listener) = 0;
  virtual ~HostedRendezvousCallback();
};

// _HostedRendezvousKeepaliveMax, in seconds.
plat::IntParameter& hostedRendezvousKeepaliveMaxParam();

// The listening side of cloud connections: keeps one long poll open to the
// rendezvous service of its principal, answers a peer's completion actions
// with offers in its next poll, starts a HostedIo for each connect action
// and hands the connections that come up to its acceptor.
class HostedRendezvous : public io::Listener,
                         private HostedDiscoveryCallback,
                         private HostedRequestCallback,
                         private io::IoConnected,
                         private plat::Timer::Callback {
 public:
  enum State : uint32_t { kLookingUp = 0, kPolling = 1, kCompleting = 2, kStopped = 3 };
  static constexpr size_t kMaxConnections = 100;
  static constexpr int32_t kPendingMs = 10000;
  static constexpr int32_t kInitialPollSecs = 30;

  HostedRendezvous(const plat::SharedPtr<HostedConfig>& config,
                   const plat::SharedPtr<HostedHttp>& http,
                   const plat::SharedPtr<HostedDiscovery>& discovery,
                   const plat::SharedPtr<OfferManager>& offerManager,
                   HostedOfferCallback* offerCallback, HostedRendezvousCallback* callback,
                   uint32_t connTypes, const char* expectedPrincipal);
  ~HostedRendezvous() override;
  HostedRendezvous(const HostedRendezvous&) = delete;
  HostedRendezvous& operator=(const HostedRendezvous&) = delete;

  // io::Listener: completed connections go to the acceptor's ioAccept.
  void setAcceptor(io::IoAcceptor* acceptor) override { acceptor_ = acceptor; }

  uint32_t state() const { return state_; }
  uint32_t pollSecs() const { return pollSecs_; }
  int32_t maxPollSecs() const { return maxPollSecs_; }
  const char* serviceUri() const { return serviceUri_.empty() ? nullptr : serviceUri_.c_str(); }
  const HostedRegion& region() const { return region_; }
  size_t activeConnections() const { return active_.size(); }
  size_t pendingConnections() const { return p2p_.pending.size() + relay_.pending.size(); }

  // For the fuzz target: the id of the next pending connection, and a poll
  // answer handled as if the poll in flight had returned it.
  void setNextCorrelationId(uint64_t id) { nextCorrelationId_ = id & ((uint64_t{1} << 59) - 1); }
  void takePollAnswer(plat::MBuf&& body);

  class Connector;

 private:
  friend class Connector;

  // Connections made for one kind of completion action, waiting for their
  // connect action, and the completion offer the next poll carries.
  struct PendingSet {
    std::deque<plat::SharedPtr<Connector>> pending;
    bool awaitingCompletion = false;
    plat::SharedPtr<BedMap> offer;
    void empty();
    bool idle() const { return !offer.get() && pending.empty(); }
    // The offer for the poll: the completion when there is one (handed
    // over), else a placeholder.
    plat::SharedPtr<BedMap> takeOffer(bool withAddresses);
  };

  void serviceFound(const char* service, const char* uri, const BedMap& response) override;
  void serviceFailed(const char* service, const HostedException& error) override;
  void requestComplete(HostedRequest* request, plat::MBuf&& body,
                       const char* contentType) override;
  void requestFailed(HostedRequest* request, const plat::Exception& error) override;
  void ioConnected(io::IoConnector* connector, io::Io* io) override;
  void ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) override;
  bool timerExpired(plat::Timer* timer) override;

  void restart();
  void stop(const HostedException& error);
  void reset();
  void poll();
  void handleResponse(const plat::MBuf& body, const char* contentType, int64_t elapsedMs);
  void handlePeerToPeerActions(const std::vector<const BedMap*>& connects,
                               const BedMap* complete);
  void handleDataRelayActions(const std::vector<const BedMap*>& connects,
                              const BedMap* complete);
  plat::SharedPtr<Connector> match(PendingSet& set, const BedMap& action, const char* kind);
  void checkPrincipal(const char* sender);
  bool admit(const plat::SharedPtr<Connector>& connector);
  void dropStale(PendingSet& set, const char* kind);
  void removeActive(Connector* connector);
  void setState(uint32_t state);
  void startPollSoon();
  // Whether this object still exists after a call to the owner.
  bool alive(const std::weak_ptr<bool>& token) const { return !token.expired(); }

  plat::SharedPtr<HostedConfig> config_;
  plat::SharedPtr<HostedHttp> http_;
  plat::SharedPtr<HostedDiscovery> discovery_;
  HostedOfferCallback* offerCallback_;
  HostedRendezvousCallback* callback_;
  uint32_t connTypes_;
  plat::SharedPtr<OfferManager> offerManager_;
  io::IoAcceptor* acceptor_ = nullptr;
  std::string expectedPrincipal_;
  bool hasExpectedPrincipal_ = false;
  uint32_t state_ = kLookingUp;
  uint64_t nextCorrelationId_ = 0;
  HostedRegion region_;
  std::string serviceUri_;
  bool primaryRetryDue_ = false;
  uint32_t pollSecs_ = kInitialPollSecs;
  int32_t maxPollSecs_;
  int32_t shortPollLimitMs_ = -1;
  int32_t lastShortPollMs_ = -1;
  PendingSet p2p_, relay_;
  std::unique_ptr<HostedRequest> request_;
  plat::Timer pollTimer_;
  plat::Timer primaryRetryTimer_;
  std::vector<plat::SharedPtr<Connector>> active_;
  std::shared_ptr<bool> aliveToken_ = std::make_shared<bool>(true);
};

// One incoming connection from its completion action until it is handed
// over: the listener drives it; nothing calls its connect.
class HostedRendezvous::Connector : public io::IoConnector, private HostedIoCallback {
 public:
  Connector(HostedRendezvous* owner, uint32_t offeredTypes, uint32_t connTypes,
            int64_t completeCorrelationId, int64_t transferBandwidth);
  ~Connector() override;

  void connect(io::IoConnected*) override {}
  using io::IoConnector::connect;

  HostedIo* io() const { return io_; }
  uint64_t correlationId() const { return correlationId_; }

 private:
  friend class HostedRendezvous;

  void offerReady(HostedIo* io, bool hasAddresses) override;
  void appDataReady(HostedIo* io, const plat::MBuf& data) override;
  void dataRelayNeeded(HostedIo* io) override;
  void ioFailed(HostedIo* io, const HostedException& error) override;
  void ioReady(HostedIo* io) override;

  void update();
  void startPeerToPeer(const char* sender, const BedMap& offer);
  void startDataRelay(const char* sender, const BedMap& address, const plat::MBuf& appData);
  void setPeer(const char* sender);

  HostedIo* io_;
  HostedRendezvous* owner_;
  plat::MBuf peerAppData_;
  plat::MBuf localAppData_;
  std::unique_ptr<PeerUser> peerUser_;
  uint32_t offeredTypes_;
  bool addressesReady_ = false;
  bool appDataDone_ = false;
  int64_t deadline_;
  uint64_t correlationId_;
  int64_t completeCorrelationId_;
  int64_t transferBandwidth_;
};

}  // namespace hosted
