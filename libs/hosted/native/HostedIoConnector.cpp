/*
 * Drives one outgoing connection to a named target: an optional connectivity check, then a
 * peer-to-peer request to the connection broker, and a data-relay request when the direct way is
 * closed or fails. HostedIo gathers the local offer and application data and reports through
 * callbacks; trySend() waits for both before a request leaves. The broker's answers are fed back
 * into the same HostedIo, which ends in ioReady() or ioFailed(). A failure passes through cancel()
 * before the owner hears of it. The factory at the end hands its shared services to each connector
 * it makes.
 */
#include "native/HostedIoConnector.h"

#include <cstring>
#include <vector>

#include "hosted/Bed.h"
#include "hosted/BrokerAnswers.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/HostedHttp.h"
#include "hosted/HostedPresences.h"
#include "hosted/HostedRequest.h"
#include "hosted/HostedStrings.h"
#include "loc/Localize.h"
#include "native/NativeOfferManager.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace hosted {
namespace {

plat::LogSrc vlog("HostedIoConnector");
RegisterStrings strings;

bool sameCode(const HostedException& e, const char* code) {
  return std::strcmp(e.getErrorCode(), code) == 0;
}

// The encoding of a body that may carry secrets, in a buffer that is wiped
// when freed.
plat::MBuf encodeSecure(const BedMap& map) {
  // The vector would free its memory without wiping it, so its bytes are zeroed once they have
  // been copied. The buffer is marked secure before the copy, so the secret never sits in it
  // unmarked.
  std::vector<uint8_t> bytes = bedEncode(map);
  plat::MBuf out;
  out.setSecure(true);
  out.assign(int32_t(bytes.size()), bytes.data());
  plat::secureZero(bytes.data(), bytes.size());
  return out;
}

BedPtr secureOpaque(const plat::MBuf& bytes) {
  return BedPtr(new BedOpaque(bytes.data(), bytes.size(), true));
}

}  // namespace

HostedConnectionBrokerCallback::~HostedConnectionBrokerCallback() = default;

HostedIoConnector::HostedIoConnector(
    const char* target, const char* targetAddress, const plat::SharedPtr<HostedConfig>& config,
    HostedOfferCallback* offerProvider, HostedConnectionBrokerCallback* progress,
    const plat::SharedPtr<HostedHttp>& http, const plat::SharedPtr<HostedDiscovery>& discovery,
    const plat::SharedPtr<OfferManager>& offerManager, uint32_t connTypes,
    int32_t connectivityTimeoutMs, int32_t bandwidth)
    : target_(target ? target : ""),
      config_(config),
      progress_(progress),
      http_(http),
      discovery_(discovery),
      offerManager_(offerManager),
      connTypes_(connTypes),
      bandwidth_(bandwidth) {
  peerAppData_.setSecure(true);
  localAppData_.setSecure(true);
  // The HostedIo gets this object as its callback and is held by a raw pointer: cancel() shuts it
  // down, or ioReady() hands it to the owner. The connecting side passes true here, the listening
  // side in HostedRendezvous passes false.
  io_ = new HostedIo(config, this, offerProvider, http, discovery, offerManager, true,
                     config->principalName(), config->viewerId(), 0, connTypes);
  // Without a check the permission flags keep their initial true until applyOptions() is called,
  // so both ways are tried as far as connTypes_ permits.
  if (connectivityTimeoutMs != -1)
    connectivity_ = std::make_unique<HostedConnectivity>(
        target_.c_str(), config, static_cast<HostedConnectivityCallback*>(this), http, discovery,
        connectivityTimeoutMs);
  io_->setPeer(target_.c_str(), targetAddress);
}

HostedIoConnector::~HostedIoConnector() {
  // In a destructor this call runs this class's own cancel(), even if a derived class overrides
  // it.
  cancel();
  peerAppData_.clear();
  localAppData_.clear();
}

void HostedIoConnector::cancel() {
  startTimer_.cancel();
  if (io_) {
    // io_ is cleared before the shutdown, so a call that comes back into this object finds no
    // connection, and a second cancel() has nothing left to do.
    HostedIo* io = io_;
    io_ = nullptr;
    io->shutdown(false, false);
  }
  p2pRequest_.reset();
  relayRequest_.reset();
  connectivity_.reset();
}

plat::String HostedIoConnector::displayName(bool localised) {
  // path_ is set in ioReady(), so the text of the real path is available from then on. An empty
  // description falls through to the generic name.
  if (path_) {
    plat::String text = HostedIo::describe(*path_, localised);
    if (text.get() && *text.get()) {
      methodText_ = text;
      return plat::String(methodText_.c_str());
    }
  }
  return plat::String(localised ? LOC_TEXT("hosted_iounknown") : "Hosted");
}

void HostedIoConnector::tell(HostedConnectionBrokerCallback::Stage stage) {
  if (progress_) progress_->connectionProgress(this, stage);
}

// Everything stops before the report, so that nothing of this attempt can
// report a second time.
void HostedIoConnector::fail(const HostedException& error) {
  // The error may belong to an object that cancel() destroys, so a copy is reported. The callers
  // that cancel first copy it for the same reason.
  HostedException e(error);
  cancel();
  notifyFailed(e);
}

bool HostedIoConnector::peerToPeerPossible() const {
  // All three must hold: the target accepts it, the local side gathered addresses, and the caller
  // permits a direct or UDP relay connection. The result can turn false during an attempt, which
  // changes what a relay request contains and how its answer is read.
  return peerToPeerAllowed_ && hasDirectOffer_ && (connTypes_ & (kConnPeerToPeer | kConnUdpRelay));
}

// Starting

void HostedIoConnector::start() {
  vlog.debug("Starting connection from %s to %s",
             config_->principalName() ? config_->principalName() : "", target_.c_str());
  // With a check pending, start() runs twice. The first pass reports kConnectivityCheck and
  // returns; connectivityReady() then drops connectivity_ through applyOptions() and calls start()
  // again, which reports kStarted and goes on.
  if (connectivity_) {
    tell(HostedConnectionBrokerCallback::kConnectivityCheck);
    connectivity_->start();
    return;
  }
  tell(HostedConnectionBrokerCallback::kStarted);
  if (!io_) return;
  if (peerToPeerAllowed_ && (connTypes_ & (kConnPeerToPeer | kConnUdpRelay))) {
    io_->requestOffer();
  } else {
    // No offer is gathered in this case, so no offerReady() will come. Without setting the flag
    // here trySend() would wait for it forever.
    offerReadyFlag_ = true;
  }
  io_->requestAppData();
}

void HostedIoConnector::applyOptions(const BedSeq& options) {
  // Everything is closed before the options are read, so unreadable ones leave both ways
  // forbidden. With kConnTcpRelay set, such an attempt later ends in requestDataRelay() with
  // CBNoRelayOffer.
  rendezvousUri_ = plat::String();
  peerToPeerAllowed_ = false;
  relayAllowed_ = false;
  try {
    ConnectivityOptions read = readConnectivityOptions(options);
    peerToPeerAllowed_ = read.peerToPeer;
    relayAllowed_ = read.dataRelay;
    rendezvousUri_ = read.rendezvousUri;
  } catch (const plat::Exception& e) {
    vlog.error("Discarding connectivity data: %s", e.msg());
  }
  // Dropping the check is what makes the next start() go straight to the connection. It comes
  // last, after the options have been read.
  connectivity_.reset();
}

void HostedIoConnector::connectivityReady(const BedSeq& options) {
  applyOptions(options);
  start();
}

void HostedIoConnector::connectivityFailed(const HostedException& error) {
  HostedException e(error);
  cancel();
  fail(e);
}

// Offers

void HostedIoConnector::offerReady(HostedIo*, bool hasAddresses) {
  // The offer and the application data can arrive in either order; whichever comes second makes
  // trySend() pass its first test.
  offerReadyFlag_ = true;
  hasDirectOffer_ = hasAddresses;
  trySend();
}

void HostedIoConnector::appDataReady(HostedIo*, const plat::MBuf& data) {
  localAppData_.assign(data);
  appDataReadyFlag_ = true;
  trySend();
}

std::unique_ptr<ConnectionBrokerRequest> HostedIoConnector::brokerRequest(const char* resource,
                                                                          const plat::MBuf& body) {
  // The resource name is followed by the encoded target as a path segment. The request is returned
  // unstarted so that the caller can store it first: brokerResponse() and brokerFailed() recognise
  // a request by comparing it with the stored pointer.
  HostedUri uri(nullptr, resource);
  plat::String segment = encodePrincipal(target_.c_str());
  uri.appendPath(segment.c_str());
  auto request = std::make_unique<ConnectionBrokerRequest>(
      config_.get(), discovery_.get(), http_.get(),
      static_cast<ConnectionBrokerRequestCallback*>(this), uri.str(), "POST", body);
  request->setLongPollMs(kBrokerLongPollMs);
  return request;
}

void HostedIoConnector::trySend() {
  if (!offerReadyFlag_ || !appDataReadyFlag_ || !io_) return;
  // This covers a target that refuses direct connections, a local side without addresses, and a
  // caller that permits the TCP relay alone.
  if (!peerToPeerPossible()) {
    vlog.debug("Using Data-Relay for initial offer");
    requestDataRelay();
    return;
  }
  vlog.debug("Dispatching Peer-To-Peer request");
  tell(HostedConnectionBrokerCallback::kPeerToPeerSent);
  BedMap body;
  BedPtr complete(new BedMap);
  if (connTypes_ & kConnUdpRelay) {
    BedPtr turn(new BedMap);
    // A bandwidth of -1 means none was asked for and leaves the key out, while 0 is sent.
    if (bandwidth_ >= 0) turn->asMap().setInt("stn/transfer-bandwidth", bandwidth_);
    complete->asMap().set("rns/turn-offer", turn);
  }
  body.set("rns/complete-offer-v2", complete);
  BedPtr offer(new BedMap);
  BedMap& o = offer->asMap();
  // The list is cloned because the body owns its values and io_ keeps its own. With no addresses
  // object the key is still sent, holding an empty sequence.
  if (io_->peerAddresses())
    o.set("rns/peer-addresses", io_->peerAddresses()->clone());
  else
    o.set("rns/peer-addresses", BedPtr(new BedSeq));
  o.set("rns/shared-secret", secureOpaque(io_->localSecret()));
  if (!localAppData_.empty()) o.set("any/application-data", secureOpaque(localAppData_));
  body.set("rns/offer", offer);
  if (rendezvousUri_.get()) body.setString("rns/rendezvous-uri", rendezvousUri_.get());
  p2pRequest_.reset();
  p2pRequest_ = brokerRequest("peer-to-peer", encodeSecure(body));
  p2pRequest_->start();
}

void HostedIoConnector::requestDataRelay() {
  // The caller's own limit is tested before the target's, so when both forbid the relay the error
  // is CBRelayNotAllowed.
  if (!(connTypes_ & kConnTcpRelay)) {
    fail(HostedIoConnectorException("CBRelayNotAllowed"));
    return;
  }
  if (!relayAllowed_) {
    fail(HostedIoConnectorException("CBNoRelayOffer"));
    return;
  }
  vlog.debug("Dispatching Data-Relay request");
  BedMap body;
  body.set("rns/complete-offer-v2", BedPtr(new BedMap));
  if (rendezvousUri_.get()) body.setString("rns/rendezvous-uri", rendezvousUri_.get());
  if (bandwidth_ >= 0) body.setInt("rly/transfer-bandwidth", bandwidth_);
  // This is the only branch that needs io_. When the broker had no direct offer, brokerFailed()
  // has already cleared peerToPeerAllowed_, so the full application data goes out below instead of
  // the hash.
  if (peerToPeerPossible()) {
    // The listening side has this connection's offer already: the hash of
    // our secret ties the relay to it without sending the offer again.
    BedMap hash;
    hash.set("any/peer-to-peer-secret-hash",
             secureOpaque(HostedIo::secretHash(io_->localSecret())));
    // The hash travels as an encoded map inside the application data.
    // HostedRendezvous::handleDataRelayActions() decodes that map and looks for this key to tell a
    // fallback from a new connection.
    body.set("any/application-data", secureOpaque(encodeSecure(hash)));
  } else if (!localAppData_.empty()) {
    body.set("any/application-data", secureOpaque(localAppData_));
  }
  relayRequest_.reset();
  relayRequest_ = brokerRequest("data-relay", encodeSecure(body));
  relayRequest_->start();
}

void HostedIoConnector::dataRelayNeeded(HostedIo*) { requestDataRelay(); }

// The broker's answers

void HostedIoConnector::brokerResponse(ConnectionBrokerRequest* request, plat::MBuf&& body,
                                       const char* contentType) {
  // A request that is neither of the stored ones is ignored. The stored pointer is cleared before
  // the answer is handled, so requesting() no longer counts it.
  if (request == p2pRequest_.get()) {
    p2pRequest_.reset();
    peerToPeerAnswer(body, contentType);
  } else if (request == relayRequest_.get()) {
    relayRequest_.reset();
    dataRelayAnswer(body, contentType);
  }
}

void HostedIoConnector::peerToPeerAnswer(const plat::MBuf& body, const char* contentType) {
  try {
    BedPtr top = decodeBrokerAnswer(body.data(), size_t(body.size()), contentType);
    // The offer is a reference, so top is kept until acceptPeerOffer() has returned. The peer's
    // application data lands in peerAppData_, where a later relay fallback finds it.
    const BedMap& offer = readPeerToPeerAnswer(top->asMap(), peerAppData_);
    io_->acceptPeerOffer(offer, peerAppData_);
  } catch (const plat::Exception& e) {
    vlog.debug("Invalid peer-to-peer response: %s", e.msg());
    HostedException error(HostedException::ConnectionBroker, "BED", e.msg());
    cancel();
    fail(error);
    return;
  }
  tell(HostedConnectionBrokerCallback::kPeerToPeerAnswered);
}

void HostedIoConnector::dataRelayAnswer(const plat::MBuf& body, const char* contentType) {
  try {
    BedPtr top = decodeBrokerAnswer(body.data(), size_t(body.size()), contentType);
    // With a direct offer the peer's data came with its peer-to-peer answer.
    const BedMap& address =
        readDataRelayAnswer(top->asMap(), peerToPeerPossible() ? nullptr : &peerAppData_);
    io_->openDataRelay(address, peerAppData_);
  } catch (const plat::Exception& e) {
    vlog.debug("Invalid data-relay response: %s", e.msg());
    HostedException error(HostedException::ConnectionBroker, "BED", e.msg());
    cancel();
    fail(error);
  }
}

void HostedIoConnector::brokerFailed(ConnectionBrokerRequest* request,
                                     const HostedException& error) {
  if (request == p2pRequest_.get()) {
    HostedException e(error);
    p2pRequest_.reset();
    // A missing direct offer is not fatal. Clearing the flag before requestDataRelay() makes that
    // request carry the application data, and makes dataRelayAnswer() read the peer's data from
    // the relay answer, since no peer-to-peer answer brought it.
    if (sameCode(e, "CBNoOffer")) {
      vlog.info("No Peer-To-Peer offer, falling back to Data-Relay");
      peerToPeerAllowed_ = false;
      if (io_) io_->dropDirectOffer();
      requestDataRelay();
      return;
    }
    cancel();
    fail(e);
  } else if (request == relayRequest_.get()) {
    HostedException e(error);
    relayRequest_.reset();
    // A failed relay request goes to io_ and not to fail(), so the attempt does not end here;
    // HostedIo reports the outcome through its callbacks. CBNoOffer is renamed so that the error
    // speaks of the relay.
    if (!io_) return;
    if (sameCode(e, "CBNoOffer"))
      io_->relayRequestFailed(HostedIoConnectorException("CBNoRelayOffer"));
    else
      io_->relayRequestFailed(e);
  }
}

// The connection's reports

void HostedIoConnector::ioFailed(HostedIo*, const HostedException& error) {
  HostedException e(error);
  cancel();
  fail(e);
}

void HostedIoConnector::ioReady(HostedIo* io) {
  // The path is kept for displayName(). io_ is cleared before the hand-over, because otherwise
  // cancel() or the destructor would shut down a connection that now belongs to the owner.
  path_ = io->path();
  io_ = nullptr;
  notifyConnected(io);
}

// The factory

HostedConnFactory::HostedConnFactory(const plat::SharedPtr<HostedConfig>& config,
                                     HostedOfferCallback* offerProvider,
                                     HostedPresencesCallback* presenceCallback)
    : config_(config), offerProvider_(offerProvider) {
  http_.reset(new HostedHttp(config_, &BedFormatCallback::instance()));
  discovery_.reset(new HostedDiscovery(config_, http_));
  presences_.reset(new HostedPresences(config_, presenceCallback, http_, discovery_));
  offerManager_ = NativeOfferManager::create(config_, http_, discovery_);
}

HostedConnFactory::~HostedConnFactory() {
  // The services are released in the reverse order of their creation, users before what they use.
  // They are shared pointers, so a connector that outlives the factory still holds the ones it was
  // given.
  offerManager_ = plat::SharedPtr<OfferManager>();
  presences_ = plat::SharedPtr<HostedPresences>();
  discovery_ = plat::SharedPtr<HostedDiscovery>();
  http_ = plat::SharedPtr<HostedHttp>();
}

std::unique_ptr<HostedIoConnector> HostedConnFactory::createConnector(
    const char* target, const char* targetAddress, HostedConnectionBrokerCallback* progress,
    uint32_t connTypes, int32_t connectivityTimeoutMs, int32_t bandwidth) {
  auto connector = std::make_unique<HostedIoConnector>(
      target, targetAddress, config_, offerProvider_, progress, http_, discovery_, offerManager_,
      connTypes, connectivityTimeoutMs, bandwidth);
  try {
    // Options already known from presence replace the check: applyOptions() drops connectivity_,
    // so start() goes straight on. With none known, the check set up by the constructor stays. A
    // failed lookup is logged and does not prevent the connector from being returned.
    if (const BedSeq* options = presences_->getConnectivityOptions(target))
      connector->applyOptions(*options);
  } catch (const plat::Exception& e) {
    vlog.error("Discarding connectivity data: %s", e.msg());
  }
  return connector;
}

}  // namespace hosted
