#pragma once

#include <cstdint>
#include <memory>

#include "hosted/HostedAudit.h"
#include "hosted/HostedException.h"
#include "hosted/HostedInStream.h"
#include "hosted/HostedOfferCallback.h"
#include "hosted/OfferManager.h"
#include "hosted/PeerUser.h"
#include "io/Io.h"
#include "native/IceDgram.h"
#include "plat/MBuf.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Timer.h"
#include "rdr/NullOutStream.h"
#include "rdr/WrapperOutStream.h"

namespace plat {
class IntParameter;
}

namespace hosted {

class BedMap;
class BedSeq;
class HostedConfig;
class HostedDiscovery;
class HostedHttp;
class HostedIo;

// What the creator of a cloud connection hears. ioReady and ioFailed come
// at most once, and nothing after either; the creator may delete the
// connection inside any of these.
class HostedIoCallback {
 public:
  virtual void offerReady(HostedIo* io, bool hasAddresses) = 0;
  // data is valid during the call only.
  virtual void appDataReady(HostedIo* io, const plat::MBuf& data) = 0;
  virtual void dataRelayNeeded(HostedIo* io) = 0;
  virtual void ioFailed(HostedIo* io, const HostedException& error) = 0;
  virtual void ioReady(HostedIo* io) = 0;
  virtual ~HostedIoCallback();
};

// The addresses a connection's bytes take: the peer's, and the relay's.
struct HostedPath {
  plat::String to;
  plat::String via;
};

plat::IntParameter& hostedSctpTimeoutSecsParam();

// One cloud connection, on the connecting or the listening side: gathers
// this side's candidates, takes the peer's offer, runs ICE and SCTP over the
// chosen pair, or the data relay over TCP, and presents whichever transport
// carries the bytes as one pair of streams that live as long as it does.
class HostedIo : public io::Io,
                 public HostedAppDataCallback,
                 private plat::Timer::Callback,
                 private io::IoHandler,
                 private IceHandler,
                 private io::IoConnected,
                 private HostedAuditCallback,
                 private OfferManager::Owner {
 public:
  static constexpr int32_t kSctpPort = 9899;
  static constexpr int32_t kRelayWaitMs = 15000;
  static constexpr int32_t kRelayJoinTimeoutMs = 10000;
  static constexpr int32_t kSecretSize = 16;

  enum ConnectionType : int32_t { kPeerToPeer = 1, kUdpRelay = 2, kTcpRelay = 4 };

  HostedIo(const plat::SharedPtr<HostedConfig>& config, HostedIoCallback* callback,
           HostedOfferCallback* offerProvider, const plat::SharedPtr<HostedHttp>& http,
           const plat::SharedPtr<HostedDiscovery>& discovery,
           const plat::SharedPtr<OfferManager>& offerManager, bool isOutgoing,
           const char* localPrincipal, const char* localAddress, uint32_t offerTypes,
           uint32_t connTypes);
  ~HostedIo() override;

  // Names both ends; any address text is taken, none raises.
  void setPeer(const char* remotePrincipal, const char* remoteAddress);
  void requestOffer();
  void requestCompletionOffer(const char* turnReservationUri, int64_t correlationId,
                              const char* regionName, int64_t requestedBandwidth);
  // Asks the offer provider for this side's application data (appDataReady).
  void requestAppData();
  // Throws on a malformed offer.
  void acceptPeerOffer(const BedMap& offer, const plat::MBuf& peerAppData);
  // Throws for an address without a usable port and host, before anything
  // changes.
  void openDataRelay(const BedMap& address, const plat::MBuf& peerAppData);
  void relayRequestFailed(const HostedException& error);
  void startAudit();

  plat::String describe(bool translated) const { return describe(*path_, translated); }
  // The text of a path: "Hosted", and the relay and peer when known.
  static plat::String describe(const HostedPath& path, bool translated);
  // The connecting side gives its gathered offer up for the data relay.
  void dropDirectOffer() { offer_.reset(); }
  // The translated text of a socket error behind a failure, or null.
  const char* errorText(const plat::Exception& error);
  static plat::MBuf secretHash(const plat::MBuf& bytes);
  // The name of an endpoint in logs and texts (number 0: none).
  static plat::String endpointName(const char* principal, const char* address, int32_t number);

  // io::Io
  void setHandler(io::IoHandler* handler, bool wantReadable) override;
  void shutdown(bool flush, bool tellHandler) override;
  void markReadable() override;
  plat::SharedPtr<io::DgramSwitch> dgramSwitch() override;
  const char* displayName() override;
  const char* peerEndpoint() override { return peerEndpointName_.c_str(); }
  const char* peerAddress() override { return remoteName_.c_str(); }
  const char* myEndpoint() override { return localEndpointName_.c_str(); }
  void setTimeout(int32_t) override {}

  bool isOutgoing() const { return isOutgoing_; }
  int32_t connectionType() const { return connectionType_; }
  int32_t connectionNumber() const { return connectionNumber_; }
  const plat::SharedPtr<HostedPath>& path() const { return path_; }
  const char* remotePrincipal() const { return remotePrincipal_.c_str(); }
  const char* remoteName() const { return remoteName_.c_str(); }
  const char* localName() const { return localName_.c_str(); }
  // Sets the name only when it differs.
  void setDisplayName(const char* name);
  PeerUser& peerUser() { return peerUser_; }
  const plat::SharedPtr<BedSeq>& peerAddresses() const { return peerAddresses_; }
  const plat::MBuf& localSecret() const { return localSecret_; }
  // The hash of the secret the peer's offer carried; empty without one.
  plat::MBuf peerSecretHash() const;
  // Only its hash leaves the object.
  plat::MBuf connectionSecretHash() const { return secretHash(connectionSecret_); }
  const plat::MBuf& relaySessionId() const { return relaySessionId_; }
  // For tests: the channel, and whether a transport carries the bytes.
  IceDgram& ice() { return *ice_; }
  bool hasTransport() const { return iceIo_ != nullptr; }

  // HostedAppDataCallback: from the offer provider.
  void appData(const plat::MBuf& data) override;
  void appDataFailed(const plat::Exception& error) override;
  void appDataDetached() override;

 private:
  bool timerExpired(plat::Timer* timer) override;
  void ioReadable(io::Io* io) override;
  void ioWritable(io::Io* io) override;
  void ioShutdown(io::Io* io) override;
  void iceSucceeded() override;
  void iceFailed(const plat::Exception& reason) override;
  void ioConnected(io::IoConnector* connector, io::Io* io) override;
  void ioConnectFailed(io::IoConnector* connector, const plat::Exception& reason) override;
  void auditComplete() override;
  void auditFailed(const HostedException& error) override;
  void localCandidates(std::vector<Candidate>& candidates) override;

  // The last report to the creator: the callback is dropped first, so the
  // creator may delete this object inside.
  void fail(const HostedException& error);
  void ready();
  void relayNeeded();
  void releaseNumber();
  void finish();

  io::IoHandler* handler_ = nullptr;
  PeerUser peerUser_;
  plat::SharedPtr<HostedConfig> config_;
  plat::String peerEndpointName_, localEndpointName_;
  plat::String remotePrincipal_, localPrincipal_;
  plat::String remoteAddress_, localAddress_;
  bool hasRemoteAddress_ = false, hasLocalAddress_ = false;
  plat::String remoteName_, localName_;
  plat::String displayName_;
  int32_t connectionNumber_ = -1;
  plat::SharedPtr<HostedPath> path_;
  HostedInStream inStream_;
  rdr::NullOutStream discard_;
  rdr::WrapperOutStream outStream_;
  std::unique_ptr<rdr::InStream> ended_;
  plat::Timer finishTimer_;
  HostedAudit audit_;
  int32_t auditStage_ = 0;
  bool shuttingDown_ = false;
  HostedIoCallback* callback_;
  HostedOfferCallback* offerProvider_;
  plat::SharedPtr<OfferManager> offerManager_;
  std::unique_ptr<OfferManager::DirectOffer> offer_;
  bool isOutgoing_;
  uint32_t offerTypes_, connTypes_;
  plat::SharedPtr<BedSeq> peerAddresses_;
  plat::MBuf peerAppData_, peerSecret_, localSecret_, connectionSecret_, relaySessionId_;
  int32_t connectionType_ = kPeerToPeer;
  plat::SharedPtr<IceDgram> ice_;
  io::Io* iceIo_ = nullptr;
  std::unique_ptr<io::IoConnector> iceIoConnector_;
  plat::Timer relayWaitTimer_;
  plat::Timer sctpTimer_;
};

}  // namespace hosted
