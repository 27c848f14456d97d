#include "native/NativeOfferManager.h"

#include <errno.h>

#include <cstring>

#include "http/HttpConnector.h"
#include "io/Endpoint.h"
#include "io/IoMessages.h"
#include "io/TcpIo.h"
#include "io/UdpDgram.h"
#include "native/IceSenders.h"
#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace hosted {

namespace {

plat::LogSrc vlog("NativeOfferManager");

TransportAddress addressOf(const io::IpInfo& ip) {
  int32_t n = 0;
  const uint8_t* bytes = ip.addressBytes(&n);
  return TransportAddress(bytes, n, static_cast<uint32_t>(ip.port()), kP2pUdpTransport);
}

PeerAddress peerOf(const io::IpInfo& ip) {
  int32_t n = 0;
  const uint8_t* bytes = ip.addressBytes(&n);
  return PeerAddress(bytes, n, static_cast<uint32_t>(ip.port()));
}

// A relayed route's end as ICE shows it: its name and port, else its
// address and port, else nothing.
plat::String routeText(const PeerAddress& a) {
  if (a.dnsName()) return io::endpointName(a.dnsName(), static_cast<int>(a.port()), 0, 0);
  return a.toText();
}

}  // namespace

NativeOfferManager::NativeOfferManager(const plat::SharedPtr<HostedConfig>& config,
                                       const plat::SharedPtr<HostedHttp>& http,
                                       const plat::SharedPtr<HostedDiscovery>& discovery)
    : stun_(new HostedStun(discovery)), turn_(new HostedTurn(config, http)) {}

NativeOfferManager::~NativeOfferManager() = default;

plat::SharedPtr<OfferManager> NativeOfferManager::create(
    const plat::SharedPtr<HostedConfig>& config, const plat::SharedPtr<HostedHttp>& http,
    const plat::SharedPtr<HostedDiscovery>& discovery) {
  return plat::SharedPtr<OfferManager>(new NativeOfferManager(config, http, discovery));
}

std::unique_ptr<OfferManager::DirectOffer> NativeOfferManager::createOffer(Owner* owner,
                                                                           uint32_t acceptMask) {
  auto offer =
      std::make_unique<NativeOffer>(owner, 1, acceptMask, stun_, plat::SharedPtr<HostedTurn>());
  offer->startStun();
  return offer;
}

std::unique_ptr<OfferManager::DirectOffer> NativeOfferManager::createCompletionOffer(
    const CompletionRequest& request) {
  auto offer = std::make_unique<NativeOffer>(request.owner, request.gatherMask, request.acceptMask,
                                             stun_, turn_);
  offer->startTurn(request);
  return offer;
}

std::unique_ptr<io::IoConnector> NativeOfferManager::makeTcpConnector(const char* host, int port) {
  return std::unique_ptr<io::IoConnector>(http::makeTcpConnector(host, port));
}

const char* NativeOfferManager::errorText(bool udp, const plat::Exception& e) {
  auto* system = dynamic_cast<const plat::SystemException*>(&e);
  if (!system) return nullptr;
  if (!udp) return io::TcpIo::errorText(*system);
  switch (system->err()) {
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return io::ioText("io_error_ip_nethostunreach");
    case ECONNRESET:
    case ECONNREFUSED:
      return io::ioText("io_error_tcp_connreset");
    case ETIMEDOUT:
      return io::ioText("io_error_tcp_timedout");
    default:
      return nullptr;
  }
}

// NativeOffer

NativeOfferManager::NativeOffer::NativeOffer(Owner* owner, uint32_t gatherMask, uint32_t acceptMask,
                                             const plat::SharedPtr<HostedStun>& stun,
                                             const plat::SharedPtr<HostedTurn>& turn)
    : owner_(owner), gatherMask_(gatherMask), acceptMask_(acceptMask), stun_(stun), turn_(turn) {}

NativeOfferManager::NativeOffer::~NativeOffer() {
  if (pending_) {
    if (stunStarted_) stun_->cancelAttempt(this);
    if (turnStarted_ && turn_) turn_->cancel(this);
  }
  senders_.clear();
}

void NativeOfferManager::NativeOffer::startStun() {
  stunStarted_ = true;
  stun_->startAttempt(this);
}

void NativeOfferManager::NativeOffer::startTurn(const CompletionRequest& request) {
  turnStarted_ = true;
  turn_->allocate(request.turnReservationUri, request.correlationId, request.regionName,
                  request.requestedBandwidth, this);
}

void NativeOfferManager::NativeOffer::addSender(const plat::SharedPtr<IceSender>& sender) {
  for (auto& s : senders_)
    if (s->sameAs(*sender)) return;
  senders_.push_back(sender);
}

void NativeOfferManager::NativeOffer::addHosts(
    std::vector<plat::SharedPtr<io::UdpDgram>>& hostSockets, std::vector<Candidate>& out) {
  for (auto& socket : hostSockets) {
    addSender(plat::SharedPtr<IceSender>(new UdpIceSender(socket)));
    out.emplace_back(addressOf(socket->ownAddress()), RelayedRoute());
  }
}

void NativeOfferManager::NativeOffer::report(std::vector<Candidate>& candidates) {
  vlog.debug("Offer gathered %d candidates, %d senders", static_cast<int>(candidates.size()),
             static_cast<int>(senders_.size()));
  if (owner_) owner_->localCandidates(candidates);
}

void NativeOfferManager::NativeOffer::stunComplete(
    std::vector<plat::SharedPtr<io::UdpDgram>>& hostSockets,
    std::vector<StunReflexive>& reflexive) {
  pending_ = false;
  std::vector<Candidate> out;
  if (gatherMask_ & 1) {
    addHosts(hostSockets, out);
    for (auto& r : reflexive) {
      addSender(plat::SharedPtr<IceSender>(new UdpIceSender(r.socket)));
      out.emplace_back(addressOf(r.externalAddress), RelayedRoute());
    }
  }
  report(out);
}

void NativeOfferManager::NativeOffer::turnSucceeded(
    std::vector<plat::SharedPtr<io::UdpDgram>>& hostSockets,
    std::vector<std::pair<plat::SharedPtr<TurnMux>, io::IpInfo>>& reflexive,
    const plat::SharedPtr<TurnDgram>& relay) {
  pending_ = false;
  std::vector<Candidate> out;
  if (gatherMask_ & 1) {
    addHosts(hostSockets, out);
    for (auto& r : reflexive) {
      addSender(plat::SharedPtr<IceSender>(new TurnMuxIceSender(r.first)));
      out.emplace_back(addressOf(r.second), RelayedRoute());
    }
  }
  if (relay && (gatherMask_ & 2)) {
    addSender(plat::SharedPtr<IceSender>(new TurnIceSender(relay)));
    const io::IpInfo& server = relay->mux()->serverAddress();
    PeerAddress via = relay->serverName()
                          ? PeerAddress(relay->serverName(), static_cast<uint32_t>(server.port()))
                          : peerOf(server);
    int64_t granted = relay->grantedBandwidth();
    RelayedRoute route(peerOf(relay->localAddress()), via, kTurnUdpTransport,
                       granted < 0 ? RelayedRoute::kNoBandwidth : static_cast<uint64_t>(granted));
    out.emplace_back(addressOf(relay->relayedAddress()), std::move(route));
  }
  report(out);
}

void NativeOfferManager::NativeOffer::turnFailed(const HostedException& error) {
  // Pending stays set: a STUN attempt may follow.
  if (std::strcmp(error.getErrorCode(), "TRNNoCompletionTask") == 0) {
    vlog.info("TURN: the completion is gone; no candidates");
    std::vector<Candidate> none;
    report(none);
    return;
  }
  vlog.info("TURN failed (%s), gathering with STUN", error.getErrorCode());
  startStun();
}

void NativeOfferManager::NativeOffer::takePaths(const std::vector<Candidate>& peerCandidates,
                                                std::vector<plat::SharedPtr<IceSender>>& senders,
                                                std::vector<plat::SharedPtr<IceRemote>>& remotes) {
  for (const Candidate& c : peerCandidates) {
    const TransportAddress& a = c.address();
    if (!a.transport() || std::strcmp(a.transport(), kP2pUdpTransport) != 0) continue;
    if (!(c.kind() & acceptMask_)) continue;
    // ICE needs an address to send to: a name is not resolved here.
    int32_t n = a.ipAddress().size();
    if ((n != 4 && n != 16) || a.port() > 65535) {
      vlog.info("Skipping a peer candidate without a usable address");
      continue;
    }
    io::IpInfo ip(a.ipAddress().data(), n, static_cast<int>(a.port()));
    plat::String to = routeText(c.relayed().to());
    plat::String via = routeText(c.relayed().via());
    uint64_t bw = c.relayed().transferBandwidth();
    int64_t bandwidth = bw == RelayedRoute::kNoBandwidth ? -1 : static_cast<int64_t>(bw);
    remotes.push_back(
        plat::SharedPtr<IceRemote>(new IpIceRemote(ip, to.get(), via.get(), bandwidth)));
  }
  senders = std::move(senders_);
  senders_.clear();
}

}  // namespace hosted
