/*
 * Listens for incoming connections by polling a rendezvous service over long HTTP requests.
 * Discovery supplies the service address, poll() sends the current offers, and handleResponse()
 * sorts the returned actions into connects, which match a pending Connector, and completions,
 * which create a new one whose offer goes out with the next poll. A Connector moves from a pending
 * set to active_ and then to the acceptor, or is dropped. Callbacks may destroy the listener, so
 * code that goes on after one tests aliveToken_ and state_ first. Errors in the service's data
 * stop the listener, while network errors restart discovery.
 */
#include "native/HostedRendezvous.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "crypto/RandomStream.h"
#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "hosted/HostedOfferCallback.h"
#include "hosted/HostedStrings.h"
#include "hosted/OfferManager.h"
#include "hosted/PeerUser.h"
#include "http/HttpError.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"

namespace hosted {
namespace {

plat::LogSrc vlog("HostedRendezvous");
RegisterStrings strings;

// The value is read when a listener is constructed, so a later change does not reach one that
// already exists.
plat::IntParameter keepaliveMaxParam(
    "_HostedRendezvousKeepaliveMax",
    "Maximum interval between Rendezvous keepalive messages, ie. the maximum length of a "
    "polling request (in seconds)",
    240, true, nullptr, 30, 600);

constexpr const char* kService = "rendezvous";
constexpr const char* kP2pConnect = "rendezvous/peer/peer-to-peer-connect-action";
constexpr const char* kCompleteOffer = "rendezvous/peer/complete-offer-action";
constexpr const char* kRelayConnect = "data-relay/channel/data-relay-connect-action";
constexpr const char* kCompleteRelay = "rendezvous/peer/complete-data-relay-offer-action";
constexpr const char* kPollTimeout = "rns/poll-timeout-secs";
constexpr const char* kActions = "rns/actions";
constexpr const char* kAppData = "any/application-data";
// Identifiers take 59 bits, from 0 to 2^59 - 1, so they stay positive when sent and compared as
// int64_t.
constexpr uint64_t kCorrelationMask = (uint64_t{1} << 59) - 1;
// The first number of seconds whose milliseconds no longer fit an int32_t: 2147483 gives
// 2147483000, which fits, but 2147484 would give 2147484000, above INT32_MAX. pollMs() returns
// INT32_MAX from here on.
constexpr uint32_t kLongPollCapSecs = 2147484;

int32_t pollMs(uint32_t secs) {
  return secs >= kLongPollCapSecs ? INT32_MAX : int32_t(secs) * 1000;
}

int64_t loopNow() {
  // Pending deadlines are set and tested through this one function, so both use the same clock.
  // The result is in ticks, not milliseconds.
  plat::TimerManager* timers = plat::TimerManager::currentOrNull();
  return timers ? timers->monotonicNow() : plat::monotonicNow();
}

// An optional string member; the wrong type raises BedBadType.
const char* optString(const BedMap& map, const char* key) {
  // The returned pointer refers to text inside the map and is valid only as long as the map is.
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->value->asString().c_str();
}

bool optInt(const BedMap& map, const char* key, int64_t& out) {
  auto it = map.find(key);
  // When the key is missing, out keeps its value, so a caller can preset a default such as the
  // bandwidth of -1.
  if (it == map.end()) return false;
  out = it->value->asInt().value();
  return true;
}

void copySecure(plat::MBuf& to, const plat::MBuf& from) {
  to.setSecure(true);
  to.assign(from);
}

}  // namespace

plat::IntParameter& hostedRendezvousKeepaliveMaxParam() { return keepaliveMaxParam; }

HostedRendezvousCallback::~HostedRendezvousCallback() = default;

// Pending sets

void HostedRendezvous::PendingSet::empty() {
  // This clears the set, it does not test it. A connector whose last reference goes here shuts
  // down its HostedIo.
  pending.clear();
  awaitingCompletion = false;
  offer = plat::SharedPtr<BedMap>();
}

// Gives the finished offer out once, and otherwise a new partial one that tells the service this
// side can be asked to complete an offer. poll() does not call it while an offer is still being
// gathered, so a half-filled one is not taken.
plat::SharedPtr<BedMap> HostedRendezvous::PendingSet::takeOffer(bool withAddresses) {
  plat::SharedPtr<BedMap> out;
  if (offer.get()) {
    out = offer;
    offer = plat::SharedPtr<BedMap>();
    return out;
  }
  out.reset(new BedMap);
  out->setBool("rns/partial", true);
  if (withAddresses) out->set("rns/peer-addresses", BedPtr(new BedSeq));
  return out;
}

// The listener

HostedRendezvous::HostedRendezvous(const plat::SharedPtr<HostedConfig>& config,
                                   const plat::SharedPtr<HostedHttp>& http,
                                   const plat::SharedPtr<HostedDiscovery>& discovery,
                                   const plat::SharedPtr<OfferManager>& offerManager,
                                   HostedOfferCallback* offerCallback,
                                   HostedRendezvousCallback* callback, uint32_t connTypes,
                                   const char* expectedPrincipal)
    : config_(config),
      http_(http),
      discovery_(discovery),
      offerCallback_(offerCallback),
      callback_(callback),
      connTypes_(connTypes),
      offerManager_(offerManager),
      expectedPrincipal_(expectedPrincipal ? expectedPrincipal : ""),
      hasExpectedPrincipal_(expectedPrincipal != nullptr),
      region_(config, http),
      maxPollSecs_(keepaliveMaxParam.getInt()),
      pollTimer_(this),
      primaryRetryTimer_(this) {
  // The first identifier is random and the following ones count up from it, so listeners do not
  // all begin with the same numbers.
  crypto::RandomStream random;
  nextCorrelationId_ = random.readU64() & kCorrelationMask;
  vlog.debug("Attempting Rendezvous as %s",
             config_->principalName() ? config_->principalName() : "");
  restart();
}

HostedRendezvous::~HostedRendezvous() {
  // The lookup is cancelled first so that discovery cannot report to a listener that is being
  // taken apart.
  discovery_->cancel(kService, this);
  active_.clear();
  primaryRetryTimer_.cancel();
  pollTimer_.cancel();
  request_.reset();
  p2p_.empty();
  relay_.empty();
}

void HostedRendezvous::restart() {
  // Pending connections are dropped, because their offers belong to the polls made so far, but
  // those in active_ go on with their negotiation. The owner is told only if the listener was not
  // already looking up.
  discovery_->lookup(kService, this);
  p2p_.empty();
  relay_.empty();
  if (state_ != kLookingUp) {
    state_ = kLookingUp;
    callback_->rendezvousState(this, kLookingUp);
  }
}

void HostedRendezvous::setState(uint32_t state) {
  // The callback comes last and may destroy the listener, so a caller that goes on afterwards
  // tests its alive token.
  if (state_ == state) return;
  state_ = state;
  callback_->rendezvousState(this, state);
}

void HostedRendezvous::startPollSoon() {
  // A timer of zero length makes poll() run from the timer and not inside the caller, which may be
  // a connector's own callback. Several requests before it fires become one poll.
  if (!pollTimer_.isRunning()) pollTimer_.start(0);
}

void HostedRendezvous::serviceFound(const char*, const char* uri, const BedMap&) {
  vlog.info("Using Rendezvous service at %s", uri);
  serviceUri_ = uri;
  // A new service address makes a due retry of the primary server pointless, and the poll length
  // learned from the old one is forgotten.
  primaryRetryDue_ = false;
  pollSecs_ = kInitialPollSecs;
  startPollSoon();
}

void HostedRendezvous::serviceFailed(const char*, const HostedException& error) {
  if (error.getKind() == HostedException::Discovery)
    vlog.debug("Rendezvous lookup failed: %s", error.msg());
  else
    vlog.error("Rendezvous lookup failed: %s", error.msg());
  stop(error);
}

void HostedRendezvous::stop(const HostedException& error) {
  // The backoff is read before the lookup is cancelled, and state_ is already kStopped when the
  // owner is told. The callback is last because it may destroy the listener.
  uint32_t backoff = discovery_->maxBackoffSecs();
  discovery_->cancel(kService, this);
  reset();
  state_ = kStopped;
  callback_->rendezvousFailed(this, error, backoff);
}

void HostedRendezvous::reset() {
  // Unlike restart(), this also drops active_, so connections still being negotiated end with the
  // listener.
  request_.reset();
  p2p_.empty();
  relay_.empty();
  active_.clear();
  pollTimer_.cancel();
  primaryRetryTimer_.cancel();
  pollSecs_ = kInitialPollSecs;
}

void HostedRendezvous::poll() {
  if (state_ == kStopped) return;
  // The offer is still being filled in. The connector's update() starts the timer again once it is
  // complete, and ioConnectFailed() does so if the connection fails first.
  if (p2p_.awaitingCompletion || relay_.awaitingCompletion) return;
  // Going back to the primary server waits until both sets are idle, since restart() would throw
  // their pending connections away.
  if (primaryRetryDue_ && p2p_.idle() && relay_.idle()) {
    restart();
    return;
  }
  // The address is empty while discovery is running; serviceFound() starts the next poll.
  if (serviceUri_.empty()) return;
  BedMap body;
  if (offerManager_->directOffersSupported() &&
      (connTypes_ & (HostedIo::kPeerToPeer | HostedIo::kUdpRelay)))
    body.set("rns/offer", p2p_.takeOffer(true));
  if (connTypes_ & HostedIo::kTcpRelay) body.set("rns/data-relay-offer", relay_.takeOffer(false));
  body.setInt(kPollTimeout, pollSecs_);
  std::vector<uint8_t> bytes = bedEncode(body);
  // The offers can contain the shared secret and application data, hence the secure buffer and the
  // wiped vector.
  plat::MBuf buf;
  buf.setSecure(true);
  buf.assign(int32_t(bytes.size()), bytes.data());
  plat::secureZero(bytes.data(), bytes.size());
  HostedUri uri(serviceUri_.c_str(), "peer");
  auto request =
      std::make_unique<HostedRequest>(*http_, uri.str(), static_cast<HostedRequestCallback*>(this),
                                      *config_, true, "POST", buf, kBedContentType);
  request_ = std::move(request);
  // The local timeout equals the poll length sent in the body. requestFailed() compares the
  // elapsed time with the same value to recognise a poll that ran its full length.
  request_->setLongPollTimeout(pollMs(pollSecs_));
  request_->send();
  // The state is set without setState(), so each poll is reported, even when the listener was
  // polling before.
  state_ = kPolling;
  callback_->rendezvousState(this, kPolling);
}

void HostedRendezvous::requestComplete(HostedRequest*, plat::MBuf&& body, const char* contentType) {
  // The elapsed time is read before the request is destroyed. An answer passed in through
  // takePollAnswer() with no request running counts as 0 ms.
  const int64_t elapsed = request_ ? request_->elapsedMs() : 0;
  // A poll that lasted as long as the shortened limit proves that length works, so requestFailed()
  // may shorten again after a later timeout. After a cut to 180 s the limit is 180000, and an
  // answer after 180000 ms or more sets it back to -1.
  if (shortPollLimitMs_ <= elapsed) shortPollLimitMs_ = -1;
  std::unique_ptr<HostedRequest> done = std::move(request_);
  done.reset();
  // Handling the answer runs owner callbacks that may destroy this object. The weak token is a
  // local, so it can still be asked afterwards whether the members exist.
  std::weak_ptr<bool> token = aliveToken_;
  try {
    handleResponse(body, contentType, elapsed);
  } catch (const HostedException& e) {
    if (alive(token)) stop(e);
    return;
  } catch (const plat::Exception& e) {
    // BED decoding and lookups, and anything else the service's data
    // made go wrong.
    if (!alive(token)) return;
    vlog.error("Illegal Rendezvous service data: %s", e.msg());
    stop(HostedException(HostedException::Rendezvous, "BED", e.msg()));
    return;
  }
  if (!alive(token) || state_ == kStopped) return;
  callback_->rendezvousPolled(this);
  if (!alive(token) || state_ == kStopped) return;
  // The length is the one the service just returned. If the poll came within 10 s of it, the next
  // asks for 5 s more, up to maxPollSecs_: with 60 s the bound is 50000 ms, so an answer after
  // 55000 ms gives 65. Below 10 s the bound is negative and the length grows after any answer. The
  // constant is INT32_MAX less the same 10000.
  const int64_t bound =
      pollSecs_ >= kLongPollCapSecs ? 0x7FFFD8EF : int64_t(pollSecs_) * 1000 - 10000;
  if (elapsed >= bound)
    pollSecs_ = uint32_t(std::min<int64_t>(int64_t(pollSecs_) + 5, maxPollSecs_));
  // If an offer is now being gathered, the poll started here returns at once and the connector
  // starts the next one.
  startPollSoon();
}

void HostedRendezvous::takePollAnswer(plat::MBuf&& body) {
  // Treats a body that did not come from this listener's own request as a poll answer, with the
  // same handling of errors and the same next poll.
  requestComplete(nullptr, std::move(body), kBedContentType);
}

void HostedRendezvous::handleResponse(const plat::MBuf& body, const char* contentType, int64_t) {
  BedReader reader(body.data(), size_t(body.size()));
  BedPtr top = bedDecode(reader, contentType, true);
  const BedMap& map = top->asMap();
  // The actions are sorted first and acted on later, so one invalid action rejects the whole
  // answer before a connection is touched. The pointers refer into top, which lives until the end
  // of this method.
  std::vector<const BedMap*> p2pConnects, relayConnects;
  const BedMap* completeOffer = nullptr;
  const BedMap* completeRelay = nullptr;
  plat::DString types;
  const BedSeq& actions = map.getSeqOrEmpty(kActions);
  for (size_t i = 0; i < actions.size(); i++) {
    const BedMap& action = actions.at(i)->asMap();
    const std::string& type = action.get("/type").asString().str();
    if (i) types.append(",");
    types.append(type.c_str());
    if (type == kP2pConnect) {
      p2pConnects.push_back(&action);
    } else if (type == kRelayConnect) {
      relayConnects.push_back(&action);
    } else if (type == kCompleteOffer && !completeOffer) {
      completeOffer = &action;
    } else if (type == kCompleteRelay && !completeRelay) {
      completeRelay = &action;
    } else {
      plat::DString text("Invalid action '%s'", type.c_str());
      throw HostedException(HostedException::Rendezvous, nullptr, text.c_str());
    }
  }
  int64_t secs = map.get(kPollTimeout).asInt().value();
  // The service's value is forced into range: -5 becomes 0, and anything above UINT32_MAX becomes
  // UINT32_MAX.
  pollSecs_ = uint32_t(std::clamp<int64_t>(secs, 0, UINT32_MAX));
  vlog.debug("Rendezvous poll returned: %s=%d, %s=[%s]", kPollTimeout, int(secs), kActions,
             types.c_str());
  std::weak_ptr<bool> token = aliveToken_;
  handlePeerToPeerActions(p2pConnects, completeOffer);
  if (!alive(token) || state_ == kStopped) return;
  handleDataRelayActions(relayConnects, completeRelay);
}

plat::SharedPtr<HostedRendezvous::Connector> HostedRendezvous::match(PendingSet& set,
                                                                     const BedMap& action,
                                                                     const char* kind) {
  plat::SharedPtr<Connector> none;
  // Takes the connection an action refers to out of the set, so a second action with the same
  // identifier finds nothing. A null result means the action is ignored, which does not count as
  // an error.
  if (set.pending.empty()) {
    vlog.info("Ignoring %sConnectAction with no pending offer", kind);
    return none;
  }
  int64_t id;
  if (!optInt(action, "rns/correlation-id", id)) {
    vlog.info("Ignoring %sConnectAction with no correlation-id", kind);
    return none;
  }
  for (auto it = set.pending.begin(); it != set.pending.end(); ++it) {
    if (int64_t((*it)->correlationId()) == id) {
      plat::SharedPtr<Connector> found = *it;
      set.pending.erase(it);
      return found;
    }
  }
  vlog.info("Ignoring %sConnectAction with no matching correlation-id", kind);
  return none;
}

void HostedRendezvous::checkPrincipal(const char* sender) {
  // With an expected principal, a missing sender is refused like a wrong one. The callers do not
  // catch the exception, so it reaches requestComplete() and stops the whole listener, not just
  // this connection.
  if (!hasExpectedPrincipal_) return;
  if (!sender || expectedPrincipal_ != sender)
    throw HostedRendezvousException("RDVInvalidPrincipal");
}

bool HostedRendezvous::admit(const plat::SharedPtr<Connector>& connector) {
  // The limit counts admitted connections that are still negotiating; pending ones are not
  // included. A refused connector is released by the caller and closes in its destructor.
  if (active_.size() >= kMaxConnections) {
    vlog.info("Dropping incoming connection (%u already pending)", unsigned(kMaxConnections));
    return false;
  }
  active_.push_back(connector);
  return true;
}

void HostedRendezvous::removeActive(Connector* connector) {
  // If active_ held the last reference, the erase destroys the connector, so callers that still
  // need it keep their own.
  for (auto it = active_.begin(); it != active_.end(); ++it) {
    if (it->get() == connector) {
      active_.erase(it);
      return;
    }
  }
}

void HostedRendezvous::dropStale(PendingSet& set, const char* kind) {
  const int64_t now = loopNow();
  // Connections are appended as they are made and all get the same lifetime, so the oldest is in
  // front and the loop can stop at the first one that is still in time.
  while (!set.pending.empty() && set.pending.front()->deadline_ < now) {
    vlog.info("Dropping pending connection (%sConnectAction did not arrive)", kind);
    set.pending.pop_front();
  }
}

namespace {

std::unique_ptr<PeerUser> readPeerUser(const BedMap& action) {
  // Unreadable user data does not end the connection. It goes on without a peer user, and
  // ioReady() then requires authentication.
  try {
    return std::make_unique<PeerUser>(action);
  } catch (const plat::Exception& e) {
    vlog.debug("Error getting peer user: %s", e.msg());
    return nullptr;
  }
}

}  // namespace

void HostedRendezvous::handlePeerToPeerActions(const std::vector<const BedMap*>& connects,
                                               const BedMap* complete) {
  std::weak_ptr<bool> token = aliveToken_;
  for (const BedMap* action : connects) {
    const char* sender = optString(*action, "rns/from-principal-name");
    vlog.debug("Received PeerToPeerConnectAction from %s", sender ? sender : "");
    plat::SharedPtr<Connector> c = match(p2p_, *action, "PeerToPeer");
    if (!c.get()) continue;
    c->peerUser_ = readPeerUser(*action);
    checkPrincipal(sender);
    // The connection is admitted before it starts, so that a failure reported while starting finds
    // it in active_.
    if (!admit(c)) continue;
    try {
      c->startPeerToPeer(sender, action->get("rns/offer").asMap());
    } catch (const plat::Exception& e) {
      // A bad offer ends only its own connection.
      vlog.info("Dropping incoming connection: %s", e.msg());
      removeActive(c.get());
      continue;
    }
    callback_->incomingConnection(this);
    if (!alive(token) || state_ == kStopped) return;
  }
  // Stale connections are dropped after the connects are handled, so an action in this very answer
  // can still claim one whose deadline has just passed.
  dropStale(p2p_, "PeerToPeer");
  p2p_.offer = plat::SharedPtr<BedMap>();
  if (!complete) return;

  vlog.debug("Received CompleteOfferAction");
  if (!offerManager_->directOffersSupported() ||
      !(connTypes_ & (HostedIo::kPeerToPeer | HostedIo::kUdpRelay)))
    throw HostedException(HostedException::Rendezvous, nullptr,
                          "Asked to complete unsupported offer");
  // The service's identifier goes back in the offer, so that it can tell which request is being
  // completed. The connection's own correlation-id is what a later connect action must name.
  const int64_t completeId = complete->get("rns/complete-correlation-id").asInt().value();
  auto turn = complete->find("rns/turn-offer");
  plat::SharedPtr<Connector> c;
  // With a turn offer and the UDP relay permitted, all types of this listener are offered and
  // peer-to-peer is added to the permitted ones. Without either, a plain peer-to-peer offer is
  // made if allowed. A listener that permits the UDP relay but not peer-to-peer, asked without a
  // turn offer, has nothing to answer with.
  if (turn != complete->end() && (connTypes_ & HostedIo::kUdpRelay)) {
    int64_t bandwidth = -1;
    optInt(turn->value->asMap(), "stn/transfer-bandwidth", bandwidth);
    c.reset(
        new Connector(this, connTypes_, connTypes_ | HostedIo::kPeerToPeer, completeId, bandwidth));
  } else if (connTypes_ & HostedIo::kPeerToPeer) {
    c.reset(new Connector(this, HostedIo::kPeerToPeer, connTypes_, completeId, -1));
  } else {
    vlog.error("Ignoring CompleteOfferAction, no mutual connection types");
    return;
  }
  // The new connection goes to the end because update() fills the offer for the last pending one
  // alone. Offer and awaitingCompletion are set before data is requested below, so a report that
  // comes back at once finds them in place.
  p2p_.pending.push_back(c);
  p2p_.offer.reset(new BedMap);
  p2p_.offer->setBool("rns/partial", false);
  p2p_.offer->setInt("rns/correlation-id", int64_t(c->correlationId_));
  p2p_.offer->setInt("rns/complete-correlation-id", completeId);
  p2p_.awaitingCompletion = true;
  setState(kCompleting);
  if (!alive(token) || state_ == kStopped) return;
  c->io_->requestAppData();
  // The UDP relay is tested first because the offered types may include both; the plain request
  // serves peer-to-peer alone.
  if (c->offeredTypes_ & HostedIo::kUdpRelay)
    c->io_->requestCompletionOffer(serviceUri_.c_str(), c->completeCorrelationId_, region_.region(),
                                   c->transferBandwidth_);
  else if (c->offeredTypes_ & HostedIo::kPeerToPeer)
    c->io_->requestOffer();
}

void HostedRendezvous::handleDataRelayActions(const std::vector<const BedMap*>& connects,
                                              const BedMap* complete) {
  std::weak_ptr<bool> token = aliveToken_;
  for (const BedMap* action : connects) {
    const char* sender = optString(*action, "rns/from-principal-name");
    vlog.debug("Received DataRelayConnectAction from %s", sender ? sender : "");
    plat::SharedPtr<Connector> c = match(relay_, *action, "DataRelay");
    if (!c.get()) continue;
    c->peerUser_ = readPeerUser(*action);
    checkPrincipal(sender);
    plat::MBuf appData;
    appData.setSecure(true);
    // Stays null when the action has no application data, in which case this is an ordinary relay
    // connection.
    BedPtr decoded;
    auto app = action->find(kAppData);
    try {
      if (app != action->end()) {
        // The data is decoded from the secure copy, and the same copy is handed to
        // startDataRelay() afterwards.
        copySecure(appData, app->value->asOpaque().bytes());
        BedReader reader(appData.data(), size_t(appData.size()));
        decoded = bedDecode(reader, nullptr, true);
      }
      const BedMap& address = action->get("rly/channel-end-address").asMap();
      // Without decoded data the iterator is a placeholder; the condition below tests decoded
      // first and so never compares it.
      auto hash = decoded.get() ? decoded->asMap().find("any/peer-to-peer-secret-hash")
                                : BedMap::const_iterator();
      if (decoded.get() && hash != decoded->asMap().end()) {
        // A peer-to-peer connection falling back to the relay.
        const plat::MBuf& wanted = hash->value->asOpaque().bytes();
        Connector* target = nullptr;
        for (const plat::SharedPtr<Connector>& a : active_) {
          // Both the sender and the hash of the peer's secret must match, so a connection made
          // with another principal cannot be picked. One that already gave up its HostedIo is
          // passed over.
          if (!a->io_ || !sender || std::strcmp(a->io_->remotePrincipal(), sender) != 0) continue;
          // A connection without a peer secret (a relay one) has no hash to
          // match: the hash of nothing is known to anyone.
          const plat::MBuf mine = a->io_->peerSecretHash();
          if (!mine.empty() && mine.size() == wanted.size() &&
              plat::secureEqual(mine.data(), wanted.data(), size_t(mine.size()))) {
            target = a.get();
            break;
          }
        }
        // The pending connection made for this action is not needed.
        c = plat::SharedPtr<Connector>();
        if (target)
          target->io_->openDataRelay(address, target->peerAppData_);
        else
          vlog.debug("Discarding DataRelayConnectAction (no matching connection)");
        continue;
      }
      if (!admit(c)) continue;
      // Only from here on is the connection in active_. The inner handler takes it out again, and
      // the outer one logs the error and goes on with the next action.
      try {
        c->startDataRelay(sender, address, appData);
      } catch (const plat::Exception&) {
        removeActive(c.get());
        throw;
      }
    } catch (const plat::Exception& e) {
      // Bad application data or channel address end only this connection.
      vlog.info("Dropping incoming connection: %s", e.msg());
      continue;
    }
    callback_->incomingConnection(this);
    if (!alive(token) || state_ == kStopped) return;
  }
  dropStale(relay_, "DataRelay");
  relay_.offer = plat::SharedPtr<BedMap>();
  if (!complete) return;

  vlog.debug("Received CompleteDataRelayOfferAction");
  relay_.awaitingCompletion = true;
  const int64_t completeId = complete->get("rns/complete-correlation-id").asInt().value();
  // A relay offer needs no addresses, so application data is the only thing requested below and
  // the only thing update() waits for.
  plat::SharedPtr<Connector> c(
      new Connector(this, HostedIo::kTcpRelay, HostedIo::kTcpRelay, completeId, -1));
  relay_.pending.push_back(c);
  relay_.offer.reset(new BedMap);
  relay_.offer->setBool("rns/partial", false);
  relay_.offer->setInt("rns/correlation-id", int64_t(c->correlationId_));
  relay_.offer->setInt("rns/complete-correlation-id", completeId);
  if (region_.region()) relay_.offer->setString("rns/region-name", region_.region());
  setState(kCompleting);
  if (!alive(token) || state_ == kStopped) return;
  c->io_->requestAppData();
}

void HostedRendezvous::requestFailed(HostedRequest*, const plat::Exception& error) {
  // The elapsed time has to be read before the request goes. Both sets are emptied for every kind
  // of failure, since their offers were tied to the failed poll.
  const int64_t elapsed = request_ ? request_->elapsedMs() : 0;
  request_.reset();
  p2p_.empty();
  relay_.empty();
  const auto* httpError = dynamic_cast<const http::HttpError*>(&error);
  // A status of -1 means that no HTTP answer came, as with a timeout or a broken connection.
  const int32_t status = httpError ? httpError->status() : -1;
  HostedRendezvousException e(error);

  // A poll that ran its full length without an answer was probably too long for the network, so it
  // is cut by a quarter, from 240 s to 180 s for example. It is not cut again until
  // requestComplete() has cleared shortPollLimitMs_. The shortest length that qualifies, 41 s,
  // becomes 30 s.
  if (status == -1 && elapsed >= int64_t(pollMs(pollSecs_)) && pollSecs_ >= 41 &&
      shortPollLimitMs_ <= 0) {
    pollSecs_ = uint32_t(uint64_t(pollSecs_) * 3 / 4);
    const int32_t ms = pollMs(pollSecs_);
    shortPollLimitMs_ = ms;
    // Two cuts that end within 10 s of each other show where the limit lies, so the maximum is
    // lowered. If the last cut gave 180000 ms and this one, from 235 s, gives 176000, the maximum
    // drops from 240 to 176 s and polls no longer grow past it.
    if (lastShortPollMs_ > 0 && std::abs(int64_t(lastShortPollMs_) - ms) <= 10000)
      maxPollSecs_ = std::min(maxPollSecs_, ms / 1000);
    lastShortPollMs_ = ms;
    vlog.info("Retrying with shorter poll; request timed out: %s", e.msg());
    startPollSoon();
    return;
  }
  if (status == -1 || status == 500 || status == 503) {
    vlog.info("Retrying Rendezvous with secondary server; network error: %s", e.msg());
    int64_t delay = 0;
    // The address is blacklisted while it is still known, then cleared so that poll() sends
    // nothing until discovery has found another. The cached lookup is invalidated before restart()
    // asks again.
    if (!serviceUri_.empty()) {
      try {
        delay = discovery_->blacklist(serviceUri_.c_str());
      } catch (const plat::Exception& bad) {
        vlog.debug("Not blacklisting %s: %s", serviceUri_.c_str(), bad.msg());
      }
    }
    serviceUri_.clear();
    discovery_->invalidate(kService);
    std::weak_ptr<bool> token = aliveToken_;
    restart();
    if (!alive(token)) return;
    const int32_t ms = int32_t(std::clamp<int64_t>(delay, 0, INT32_MAX));
    // A retry of the primary server that is due sooner stays as it is; the timer is restarted only
    // to bring it forward.
    if (!primaryRetryTimer_.isRunning() || primaryRetryTimer_.remaining() > ms)
      primaryRetryTimer_.start(ms);
    return;
  }
  // The service has moved, so its old address is neither blacklisted nor tried again later.
  // Statuses other than those handled above end the listener.
  if (status == 410) {
    serviceUri_.clear();
    vlog.info("Rendezvous service has moved, restarting Discovery");
    discovery_->invalidate(kService);
    restart();
    return;
  }
  stop(e);
}

bool HostedRendezvous::timerExpired(plat::Timer* timer) {
  if (timer == &pollTimer_) {
    poll();
  } else if (timer == &primaryRetryTimer_) {
    // This only marks the retry as due. A running poll is left to finish, and poll() makes the
    // change once nothing is pending.
    primaryRetryDue_ = true;
    vlog.info("Retrying Rendezvous with primary server");
    discovery_->invalidate(kService);
  }
  return false;
}

void HostedRendezvous::ioConnected(io::IoConnector* connector, io::Io* io) {
  // Held until the connection is handed on: the connector is in its own
  // callback.
  plat::SharedPtr<Connector> held;
  for (const plat::SharedPtr<Connector>& a : active_)
    if (a.get() == connector) held = a;
  removeActive(static_cast<Connector*>(connector));
  // The connection passes to the acceptor. Without one nobody would own it, so it is shut down
  // here.
  if (acceptor_)
    acceptor_->ioAccept(io);
  else
    io->shutdown(false, true);
}

void HostedRendezvous::ioConnectFailed(io::IoConnector* connector, const plat::Exception&) {
  plat::SharedPtr<Connector> held;
  // The connector may be in a pending set or in active_, depending on how far it got, so all are
  // searched. The held reference keeps it alive while its own callback is running.
  for (PendingSet* set : {&p2p_, &relay_}) {
    auto& list = set->pending;
    // The newest pending connection is the one whose offer is being gathered. Left set,
    // awaitingCompletion would hold back all further polls.
    if (!list.empty() && list.back().get() == connector) {
      set->awaitingCompletion = false;
      set->offer = plat::SharedPtr<BedMap>();
    }
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->get() == connector) {
        held = *it;
        list.erase(it);
        break;
      }
    }
  }
  for (const plat::SharedPtr<Connector>& a : active_)
    if (a.get() == connector) held = a;
  removeActive(static_cast<Connector*>(connector));
  if (state_ != kStopped) startPollSoon();
}

// Incoming connections

HostedRendezvous::Connector::Connector(HostedRendezvous* owner, uint32_t offeredTypes,
                                       uint32_t connTypes, int64_t completeCorrelationId,
                                       int64_t transferBandwidth)
    : owner_(owner),
      offeredTypes_(offeredTypes),
      deadline_(loopNow() + int64_t(kPendingMs) * plat::kTicksPerMs),
      correlationId_(owner->nextCorrelationId_),
      completeCorrelationId_(completeCorrelationId),
      transferBandwidth_(transferBandwidth) {
  peerAppData_.setSecure(true);
  localAppData_.setSecure(true);
  // The identifier was taken in the initialisers; the next one wraps from 2^59 - 1 to 0.
  owner->nextCorrelationId_ = (owner->nextCorrelationId_ + 1) & kCorrelationMask;
  const HostedConfig& config = *owner->config_;
  io_ = new HostedIo(owner->config_, this, owner->offerCallback_, owner->http_, owner->discovery_,
                     owner->offerManager_, false, config.principalName(), config.viewerId(),
                     offeredTypes, connTypes);
}

HostedRendezvous::Connector::~Connector() {
  peerUser_.reset();
  peerAppData_.clear();
  localAppData_.clear();
  // io_ is null once ioReady() has handed the connection on, so destroying the connector does not
  // close it. Otherwise it is shut down here, with io_ cleared first.
  if (io_) {
    HostedIo* io = io_;
    io_ = nullptr;
    io->shutdown(false, false);
  }
}

void HostedRendezvous::Connector::setPeer(const char* sender) {
  // An empty display name counts as missing, and null is passed instead.
  const char* display =
      peerUser_ && peerUser_->principalDisplayName.get() && *peerUser_->principalDisplayName.get()
          ? peerUser_->principalDisplayName.get()
          : nullptr;
  io_->setPeer(sender ? sender : "", display);
}

void HostedRendezvous::Connector::startPeerToPeer(const char* sender, const BedMap& offer) {
  setPeer(sender);
  auto app = offer.find(kAppData);
  // Application data is optional. It is kept in the member because a later fallback to the relay
  // uses it again.
  if (app != offer.end()) copySecure(peerAppData_, app->value->asOpaque().bytes());
  io_->acceptPeerOffer(offer, peerAppData_);
}

void HostedRendezvous::Connector::startDataRelay(const char* sender, const BedMap& address,
                                                 const plat::MBuf& appData) {
  setPeer(sender);
  copySecure(peerAppData_, appData);
  io_->openDataRelay(address, peerAppData_);
}

void HostedRendezvous::Connector::offerReady(HostedIo*, bool) {
  // The flag means that gathering has finished, not that addresses were found; without any,
  // update() offers an empty list.
  addressesReady_ = true;
  update();
}

void HostedRendezvous::Connector::appDataReady(HostedIo*, const plat::MBuf& data) {
  copySecure(localAppData_, data);
  appDataDone_ = true;
  update();
}

void HostedRendezvous::Connector::update() {
  // The offered types decide which set the connection is in, matching the two places that create
  // connectors.
  const bool p2p = (offeredTypes_ & (HostedIo::kPeerToPeer | HostedIo::kUdpRelay)) != 0;
  PendingSet& set = p2p ? owner_->p2p_ : owner_->relay_;
  // Only the newest pending connection has an answer being gathered.
  if (set.pending.empty() || set.pending.back().get() != this || !set.awaitingCompletion ||
      !set.offer.get())
    return;
  if (p2p) {
    // The reports may come in either order, and the one that completes the pair fills in the
    // offer.
    if (!addressesReady_ || !appDataDone_) return;
    const plat::SharedPtr<BedSeq>& addresses = io_->peerAddresses();
    set.offer->set("rns/peer-addresses", addresses.get() ? addresses->clone() : BedPtr(new BedSeq));
    set.offer->set("rns/shared-secret", BedPtr(new BedOpaque(io_->localSecret().data(),
                                                             io_->localSecret().size(), true)));
    if (localAppData_.size() > 0)
      set.offer->set(kAppData,
                     BedPtr(new BedOpaque(localAppData_.data(), localAppData_.size(), true)));
  } else {
    if (!appDataDone_) return;
    if (localAppData_.size() > 0) {
      set.offer->set(kAppData,
                     BedPtr(new BedOpaque(localAppData_.data(), localAppData_.size(), true)));
      set.offer->setBool("rns/transient", true);
    }
  }
  // This lets poll() send the offer. If the other set is still gathering, that poll returns
  // without sending, and the other connector starts the timer again when it is done.
  set.awaitingCompletion = false;
  owner_->startPollSoon();
}

void HostedRendezvous::Connector::dataRelayNeeded(HostedIo*) {
  // Only the connecting side is asked for the relay.
  vlog.error("Unexpected data-relay request on an incoming connection");
}

void HostedRendezvous::Connector::ioFailed(HostedIo*, const HostedException& error) {
  vlog.debug("Connection with peer could not be established: %s", error.msg());
  // The owner may release the last reference to this connector, so nothing may follow this call.
  owner_->ioConnectFailed(this, error);
}

void HostedRendezvous::Connector::ioReady(HostedIo*) {
  HostedIo* io = io_;
  // Authentication is required unless the peer's conditions include passjoin; a missing peer user
  // keeps the requirement.
  bool auth = true;
  if (peerUser_) {
    vlog.status("Connection to %s is from %s", io->displayName(),
                peerUser_->displayText.get() ? peerUser_->displayText.get() : "");
    io->peerUser() = *peerUser_;
    if (peerUser_->conditions.count(PeerUser::kPassjoinCondition)) {
      vlog.info("Got passjoin connection, requiring query instead of auth");
      io->setFlag("requiresQuery");
      io->setFlag("skipAuth");
      io->setFlag("passjoin");
      auth = false;
    }
  }
  if (auth) io->setFlag("requiresAuth");
  // The user name is preferred and the e-mail address used if it is empty or missing. With
  // neither, no user flag is set and the display name stays unchanged.
  const char* user = nullptr;
  if (peerUser_) {
    if (peerUser_->userName.get() && *peerUser_->userName.get())
      user = peerUser_->userName.get();
    else if (peerUser_->email.get() && *peerUser_->email.get())
      user = peerUser_->email.get();
  }
  if (user) {
    plat::DString flag("user=%s", user);
    io->setFlag(flag.c_str());
    const char* display = peerUser_->displayText.get() ? peerUser_->displayText.get() : "";
    const HostedPath& path = *io->path();
    const char* to = path.to.get() && *path.to.get() ? path.to.get() : nullptr;
    const char* via = path.via.get() && *path.via.get() ? path.via.get() : nullptr;
    plat::String name;
    // The text depends on which ends of the path are known: both, only the direct address, only
    // the relay, or none, when the peer's display text stands alone. The argument order is
    // display, via, to.
    if (to && via) {
      loc::FmtArgs args(display, via, to);
      loc::formatArgs(name, LOC_RAW("hosted_ioviarelayto_displayname"), args.head());
    } else if (to) {
      loc::FmtArgs args(display, to);
      loc::formatArgs(name, LOC_RAW("hosted_iodirect_displayname"), args.head());
    } else if (via) {
      loc::FmtArgs args(display, via);
      loc::formatArgs(name, LOC_RAW("hosted_ioviarelay_displayname"), args.head());
    } else {
      name = plat::String(display);
    }
    io->setDisplayName(name.get() ? name.get() : "");
  }
  // Cleared before the hand-over so that the destructor, which may run as soon as the owner lets
  // go, does not shut down the connection.
  io_ = nullptr;
  owner_->ioConnected(this, io);
}

}  // namespace hosted
