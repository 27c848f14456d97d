/*
 * Plays the listening computer in tests: it long-polls the rendezvous service of a CloudDouble and
 * answers the actions that come back. poll() sends the current completions, requestComplete()
 * hands each action to takeAction(), and that drives one HostedIo shared by the peer-to-peer and
 * relay routes. HostedIo reports addresses and application data through callbacks, in either
 * order; completeIfReady() waits for what a completion needs, builds it and polls again to deliver
 * it. A completion goes out with each poll until the matching connect action clears it.
 */
#include "CloudListener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "IoTestLoop.h"
#include "RendezvousListener.h"
#include "TestDaemon.h"
#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedDiscovery.h"
#include "hosted/HostedHttp.h"
#include "native/NativeOfferManager.h"
#include "plat/Json.h"
#include "rdr/Exceptions.h"

namespace hosted::test {
namespace {

// Compared with an action's "/type". takeAction() records other types for the test and otherwise
// ignores them.
const char kCompleteOffer[] = "rendezvous/peer/complete-offer-action";
const char kP2pConnect[] = "rendezvous/peer/peer-to-peer-connect-action";
const char kCompleteRelay[] = "rendezvous/peer/complete-data-relay-offer-action";
const char kRelayConnect[] = "data-relay/channel/data-relay-connect-action";

}  // namespace

// Binds to port 0 so that the system picks a free port, reads which one it was and closes the
// socket, leaving a loopback port with no listener.
int deadUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  // getsockname gives the port in network order; callers put it into address maps as a plain
  // number.
  return ntohs(a.sin_port);
}

void ByteSink::ioReadable(io::Io* io) {
  try {
    io::test::readAvailable(io, received);
  } catch (const rdr::BlockException&) {
    // All there was.
  } catch (const plat::Exception&) {
    // Set for a failure as well as for an orderly close; received keeps what came before.
    ended = true;
  }
}

CloudListener::CloudListener(CloudDouble& cloud, Options options)
    : cloud_(cloud), options_(options), provider_(options.keys), retry_(this) {
  std::string bytes = io::test::readFile(cloud.packagePath());
  // The order matters: HTTP needs the config, discovery needs both, and the offer manager takes
  // all three.
  config_.reset(new HostedConfig(bytes.data(), bytes.size(), nullptr, options.principal,
                                 "listener-secret", nullptr, nullptr, nullptr));
  http_.reset(new HostedHttp(config_, &BedFormatCallback::instance()));
  discovery_.reset(new HostedDiscovery(config_, http_));
  manager_ = NativeOfferManager::create(config_, http_, discovery_);
  // Empty maps rather than null, because poll() clones them before any completion exists.
  p2pCompletion_.reset(new BedMap);
  relayCompletion_.reset(new BedMap);
  appData_.setSecure(true);
  offerAppData_.setSecure(true);
  deadPort_ = deadUdpPort();
}

CloudListener::~CloudListener() {
  // The timer and the request call back into this object, so they go first; then io, which is
  // owned here, before the services it was given.
  retry_.cancel();
  request_.reset();
  delete io;
  manager_ = plat::SharedPtr<OfferManager>();
  discovery_ = plat::SharedPtr<HostedDiscovery>();
  http_.reset();
  config_.reset();
}

void CloudListener::start() {
  stopped_ = false;
  poll();
}

void CloudListener::stop() {
  // Canceling is not enough: io can still report and reach poll() through completeIfReady(), and
  // the flag makes that call do nothing.
  stopped_ = true;
  retry_.cancel();
  request_.reset();
}

// Asks the double whether it holds a poll from this principal; one it does not list counts as
// absent.
bool CloudListener::present() {
  auto answer = cloud_.control(R"({"op":"polls"})");
  auto listeners = answer->get("listeners");
  auto me = listeners->asObject().find(options_.principal);
  return me && me->asObject().get("polling")->asBool().value();
}

void CloudListener::poll() {
  if (stopped_) return;
  BedMap body;
  body.setInt("rns/poll-timeout-secs", options_.pollSecs);
  if (options_.peerToPeer) body.set("rns/offer", p2pCompletion_->clone());
  if (options_.dataRelay) body.set("rns/data-relay-offer", relayCompletion_->clone());
  std::vector<uint8_t> bytes = bedEncode(body);
  plat::MBuf buf;
  buf.assign(int32_t(bytes.size()), bytes.data());
  std::string base = cloud_.rendezvousUri();
  HostedUri uri(base.c_str(), "peer");
  // A new poll supersedes the one in flight.
  request_.reset();
  request_ =
      std::make_unique<HostedRequest>(*http_, uri.str(), static_cast<HostedRequestCallback*>(this),
                                      *config_, true, "POST", buf, kBedContentType);
  // Seconds to milliseconds: 30 becomes 30000.
  request_->setLongPollTimeout(options_.pollSecs * 1000);
  request_->send();
}

void CloudListener::requestComplete(HostedRequest*, plat::MBuf&& body, const char* type) {
  // Keeps the finished request alive until this callback returns, and empties request_ so that a
  // poll started by an action can be told from the old one.
  std::unique_ptr<HostedRequest> done = std::move(request_);
  BedReader reader(body.data(), size_t(body.size()));
  BedPtr top = bedDecode(reader, type, true);
  const BedSeq& list = top->asMap().getSeqOrEmpty("rns/actions");
  for (size_t i = 0; i < list.size(); i++) takeAction(list.at(i)->asMap());
  // completeIfReady() may have polled already while the actions were taken; a second poll would
  // replace that one.
  if (!request_) poll();
}

void CloudListener::requestFailed(HostedRequest*, const plat::Exception& error) {
  std::unique_ptr<HostedRequest> done = std::move(request_);
  failures.push_back(std::string("poll: ") + error.msg());
  // A pause before the next poll, so that an unreachable service is not asked in a tight loop.
  retry_.start(200);
}

bool CloudListener::timerExpired(plat::Timer*) {
  poll();
  return false;
}

void CloudListener::makeIo(uint32_t gatherMask) {
  // Both routes share one io, so the mask of the action that came first stands.
  if (io) return;
  io = new HostedIo(config_, this, &provider_, http_, discovery_, manager_, false,
                    options_.principal, nullptr, gatherMask, 7);
  // A placeholder until a connect action names the caller.
  io->setPeer("unknown", nullptr);
}

void CloudListener::takeAction(const BedMap& action) {
  const std::string& type = action.get("/type").asString().str();
  actions.push_back(type);
  if (type == kCompleteOffer) {
    p2pCorrelation_ = action.get("rns/complete-correlation-id").asInt().value();
    // Asked for TURN: a relayed candidate too, reserved at the rendezvous
    // service for this completion.
    bool turn = action.find("rns/turn-offer") != action.end();
    // 3 is 1 plus the bit that adds relayed candidates.
    makeIo(turn ? 3 : 1);
    std::string uri = cloud_.rendezvousUri();
    io->requestCompletionOffer(turn ? uri.c_str() : nullptr, p2pCorrelation_,
                               turn ? "region-one" : nullptr, -1);
    if (!hasAppData_) io->requestAppData();
    completeIfReady();
  } else if (type == kCompleteRelay) {
    relayCorrelation_ = action.get("rns/complete-correlation-id").asInt().value();
    // An io made for the peer-to-peer offer has its application data requested already.
    if (!io) {
      makeIo(1);
      io->requestAppData();
    }
    completeIfReady();
  } else if (type == kP2pConnect) {
    caller = action.get("rns/from-principal-name").asString().str();
    // Relies on io, which the earlier complete action made.
    io->setPeer(caller.c_str(), nullptr);
    // A copy, since the action is const and deadPorts() edits addresses in place.
    plat::SharedPtr<BedValue> offer = action.get("rns/offer").clone();
    auto app = offer->asMap().find("any/application-data");
    // Kept beyond this call: the relay route uses it when its own data carries just a hash.
    if (app != offer->asMap().end()) offerAppData_.assign(app->value->asOpaque().bytes());
    // The completion has been used; an empty map keeps the next poll from offering it again.
    p2pCompletion_.reset(new BedMap);
    // Checks from this side would teach the peer its address: send them
    // nowhere either.
    if (options_.breakIce) deadPorts(offer->asMap().getSeqOrEmpty("rns/peer-addresses"));
    io->acceptPeerOffer(offer->asMap(), offerAppData_);
  } else if (type == kRelayConnect && !options_.ignoreRelayConnect) {
    caller = action.get("rns/from-principal-name").asString().str();
    if (!offered_) io->setPeer(caller.c_str(), nullptr);
    plat::MBuf peerApp;
    peerApp.setSecure(true);
    auto app = action.find("any/application-data");
    if (app != action.end()) peerApp.assign(app->value->asOpaque().bytes());
    // The hash of the connecting side's secret stands for the offer sent
    // with its peer-to-peer request.
    try {
      // Data that does not decode, or has no hash, throws before peerApp is replaced, so it is
      // then passed on as it came.
      BedReader r(peerApp.data(), size_t(peerApp.size()));
      BedPtr map = bedDecode(r, nullptr, true);
      const plat::MBuf& hash = map->asMap().get("any/peer-to-peer-secret-hash").asOpaque().bytes();
      relayHadHash = true;
      plat::MBuf expected = io->peerSecretHash();
      // Sizes first, since memcmp reads hash.size() bytes from both buffers.
      hashMatched = hash.size() == expected.size() &&
                    std::memcmp(hash.data(), expected.data(), size_t(hash.size())) == 0;
      peerApp.assign(offerAppData_);
    } catch (const plat::Exception&) {
    }
    relayCompletion_.reset(new BedMap);
    io->openDataRelay(action.get("rly/channel-end-address").asMap(), peerApp);
  }
}

// Changes the maps the sequence refers to, so callers pass a clone.
void CloudListener::deadPorts(const BedSeq& addresses) {
  for (size_t i = 0; i < addresses.size(); i++)
    addresses.at(i)->asMap().setInt("any/port", deadPort_);
}

// Called whenever a part arrives. A correlation id of 0 means nothing is pending, and each id is
// zeroed once answered, so further calls send no second completion. If application data comes
// before the addresses, the first call answers the relay action at most and the call from
// offerReady() answers the other.
void CloudListener::completeIfReady() {
  if (!hasAppData_) return;
  bool changed = false;
  if (p2pCorrelation_ && offered_) {
    BedMap* m = new BedMap;
    // Owns the map from here on; m stays as the typed pointer for filling it.
    plat::SharedPtr<BedValue> held(m);
    m->setBool("rns/partial", false);
    m->setInt("rns/complete-correlation-id", p2pCorrelation_);
    m->setInt("rns/correlation-id", 7);
    m->setOpaque("rns/shared-secret", io->localSecret());
    // Cloned so that dead ports reach the peer but not io's own list.
    plat::SharedPtr<BedValue> addresses = io->peerAddresses()->clone();
    if (options_.breakIce) deadPorts(addresses->asSeq());
    m->set("rns/peer-addresses", addresses);
    m->setOpaque("any/application-data", appData_);
    p2pCompletion_ = held;
    p2pCorrelation_ = 0;
    changed = true;
  }
  if (relayCorrelation_) {
    BedMap* m = new BedMap;
    plat::SharedPtr<BedValue> held(m);
    m->setBool("rns/partial", false);
    m->setInt("rns/complete-correlation-id", relayCorrelation_);
    m->setInt("rns/correlation-id", 8);
    m->setOpaque("any/application-data", appData_);
    relayCompletion_ = held;
    relayCorrelation_ = 0;
    changed = true;
  }
  // One poll carries both completions. It replaces the poll in flight, so they need not wait for
  // that one to time out.
  if (changed) poll();
}

void CloudListener::offerReady(HostedIo*, bool hasAddresses) {
  // Without addresses the peer-to-peer completion is held back, while the relay one can still go.
  offered_ = hasAddresses;
  if (!hasAddresses) failures.push_back("no addresses");
  completeIfReady();
}

void CloudListener::appDataReady(HostedIo*, const plat::MBuf& data) {
  appData_.assign(data);
  hasAppData_ = true;
  completeIfReady();
}

void CloudListener::ioFailed(HostedIo*, const HostedException& error) {
  failures.push_back(std::string(error.getErrorCode()) + ": " + error.msg());
}

void CloudListener::ioReady(HostedIo*) { ready++; }

}  // namespace hosted::test
