#include "native/IceDgram.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "crypto/HmacSha.h"
#include "crypto/Kdf.h"
#include "crypto/RandomStream.h"
#include "io/UdpDgram.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace hosted {

namespace {

plat::LogSrc vlog("IceDgram");

plat::IntParameter handshakesParam("_HostedIceHandshakes",
                                   "Number of ICE packets to send to each peer address before "
                                   "giving up",
                                   4, true, nullptr, 1, 20);
plat::IntParameter intervalParam(
    "_HostedIceInterval",
    "Delay between packets sent during ICE in milliseconds. This SHOULD be at least 24ms to work "
    "around routers which throttle creation of port mappings.",
    24, true, nullptr, 5, 1000);

constexpr int32_t kNominateMs = 1000;
constexpr int32_t kActivationRepeatMs = 200;
constexpr int32_t kGraceMs = 1500;
constexpr int32_t kTagKeyLen = 64;

int32_t controlledWaitMs() { return int(handshakesParam) * 200 + 5000; }

uint32_t load16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

}  // namespace

const uint8_t IceDgram::kSalt[6] = {'q', 't', 'm', 'i', 'c', 'e'};

IceRemote::~IceRemote() = default;
IceSender::~IceSender() = default;
IceSender::Handler::~Handler() = default;
IceHandler::~IceHandler() = default;

plat::IntParameter& hostedIceHandshakesParam() { return handshakesParam; }
plat::IntParameter& hostedIceIntervalParam() { return intervalParam; }

plat::LogSrc& IceDgram::logSrc() { return vlog; }

struct IceDgram::Pair {
  plat::SharedPtr<IceSender> sender;
  plat::SharedPtr<IceRemote> remote;
  int32_t order[2] = {0, 0};
  int32_t senderIndex = 0;
  uint32_t state = 0;
  bool sentThisPass = false;
  bool activated = false;
  uint8_t id[kIdLen] = {};

  bool before(const Pair& other) const {
    return order[0] != other.order[0] ? order[0] < other.order[0] : order[1] < other.order[1];
  }
  // The same objects first: every datagram of the active pair asks this.
  bool on(IceSender& s, IceRemote& r) const {
    return (sender.get() == &s || sender->sameAs(s)) && (remote.get() == &r || remote->sameAs(r));
  }
};

// The switch's datagram endpoint: the channel itself, reached through a
// pointer that the channel clears when it goes, so that a holder of this
// endpoint (a batch of the transport) never reaches a deleted channel.
class IceDgram::Face : public io::Dgram {
 public:
  explicit Face(IceDgram* channel) : channel_(channel) {}
  void detach() { channel_ = nullptr; }

  void send(int count, const io::DgramBuf* bufs) override { get().send(count, bufs); }
  io::DgramBuf receive() override { return get().receive(); }
  void setHandler(io::DgramHandler* handler) override { get().setHandler(handler); }
  const char* peerEndpoint() override { return channel_ ? channel_->peerEndpoint() : nullptr; }
  const char* peerAddress() override { return channel_ ? channel_->peerAddress() : nullptr; }
  const char* myEndpoint() override { return channel_ ? channel_->myEndpoint() : nullptr; }
  int32_t safeDgramSize() override { return channel_ ? channel_->safeDgramSize() : 0; }
  int32_t maxDgramSize() override { return channel_ ? channel_->maxDgramSize() : 0; }
  void raiseMaxDgramSize(int32_t size, int option) override {
    get().raiseMaxDgramSize(size, option);
  }
  uint64_t storedValue() override { return channel_ ? channel_->storedValue() : 0; }
  void setStoredValue(uint64_t value) override { get().setStoredValue(value); }
  void beginBatch() override {
    if (channel_) channel_->beginBatch();
  }
  void endBatch() override {
    if (channel_) channel_->endBatch();
  }
  uint64_t byteBudget() override { return channel_ ? channel_->byteBudget() : kNoBudgetLimit; }
  int64_t roundTripTime() override { return channel_ ? channel_->roundTripTime() : 0; }
  void setRoundTripTime(int64_t ticks) override { get().setRoundTripTime(ticks); }

 private:
  IceDgram& get() {
    if (!channel_) throw plat::Exception("ICE channel closed");
    return *channel_;
  }
  IceDgram* channel_;
};

IceDgram::IceDgram(Mode mode, const char* localName, bool learnPeers, IceHandler* handler)
    : mode_(mode),
      localName_(localName),
      learnPeers_(learnPeers),
      handler_(handler),
      checkTimer_(this),
      nominateTimer_(this),
      activationTimer_(this),
      graceTimer_(this),
      face_(new Face(this)) {
  localKey_.setSecure(true);
  peerKey_.setSecure(true);
}

IceDgram::~IceDgram() {
  if (destroyed_) *destroyed_ = true;
  static_cast<Face*>(face_.get())->detach();
  pas_.clear();
  checkTimer_.cancel();
  nominateTimer_.cancel();
  activationTimer_.cancel();
  graceTimer_.cancel();
  for (auto& s : senders_) s->setHandler(nullptr);
  remotes_.clear();
  active_ = plat::SharedPtr<Pair>();
  exchanged_.clear();
  pairs_.clear();
  localKey_.clear();
  peerKey_.clear();
}

void IceDgram::setPeerTexts(const char* peerName, const char* peerHost) {
  auto differs = [](const char* a, const char* b) {
    return (a == nullptr) != (b == nullptr) || (a && std::strcmp(a, b) != 0);
  };
  if (differs(peerName, peerName_.get())) peerName_ = plat::String(peerName);
  if (differs(peerHost, peerHost_.get())) peerHost_ = plat::String(peerHost);
}

plat::SharedPtr<IceDgram::Pair> IceDgram::makePair(const plat::SharedPtr<IceSender>& sender,
                                                   int32_t senderIndex,
                                                   const plat::SharedPtr<IceRemote>& remote,
                                                   int32_t remoteIndex) {
  plat::SharedPtr<Pair> p(new Pair);
  p->sender = sender;
  p->remote = remote;
  p->senderIndex = senderIndex;
  p->order[0] = std::max(senderIndex, remoteIndex);
  p->order[1] = std::min(senderIndex, remoteIndex);
  crypto::RandomStream random;
  random.copyBytes(p->id, kIdLen);
  sender->prepare(*remote);
  return p;
}

void IceDgram::sortPairs() {
  std::stable_sort(
      pairs_.begin(), pairs_.end(),
      [](const plat::SharedPtr<Pair>& a, const plat::SharedPtr<Pair>& b) { return a->before(*b); });
}

void IceDgram::start(const std::vector<plat::SharedPtr<IceSender>>& senders,
                     const std::vector<plat::SharedPtr<IceRemote>>& remotes,
                     const plat::MBuf& localKey, const plat::MBuf& peerKey) {
  senders_ = senders;
  for (size_t i = 0; i < senders.size(); i++) {
    senders[i]->setHandler(this);
    for (size_t j = 0; j < remotes.size(); j++) {
      if (remotes[j]->family() != senders[i]->family()) continue;
      plat::SharedPtr<Pair> p =
          makePair(senders[i], static_cast<int32_t>(i), remotes[j], static_cast<int32_t>(j));
      // Before the keys: tagged under no key, these only open mappings.
      blast(*p);
      pairs_.push_back(p);
    }
  }
  remotes_ = remotes;
  localKey_.assign(localKey.size(), localKey.data());
  peerKey_.assign(peerKey.size(), peerKey.data());
  sortPairs();
  for (const auto& p : pairs_)
    vlog.debug("Starting ICE with pair %s <--> %s", p->sender->localText(), p->remote->text());
  checkTimer_.start(mode_ == ICE_CONTROLLER ? 0 : 75);
}

void IceDgram::stop() {
  if (stopped_) return;
  checkTimer_.cancel();
  nominateTimer_.cancel();
  activationTimer_.cancel();
  pairs_.clear();
  exchanged_.clear();
  stopped_ = true;
}

void IceDgram::fail(const char* text) {
  stop();
  handler_->iceFailed(plat::Exception(text));
}

void IceDgram::succeed() { handler_->iceSucceeded(); }

void IceDgram::blast(Pair& pair) {
  vlog.debug("Blasting ICE pair %s <--> %s", pair.sender->localText(), pair.remote->text());
  try {
    sendRequest(pair);
  } catch (const plat::Exception& e) {
    vlog.debug("UDP blast error: %s", e.msg());
  }
  pair.state = 0;
}

void IceDgram::tag(const plat::MBuf& key, const uint8_t* data, size_t length, uint8_t* out) {
  plat::MBuf derived;
  crypto::hkdfSha(derived, 256, kTagKeyLen, crypto::Bytes(kSalt, sizeof kSalt),
                  crypto::Bytes(key.data(), static_cast<size_t>(key.size())), crypto::Bytes());
  uint8_t mac[32];
  crypto::hmacSha(256, crypto::Bytes(derived.data(), static_cast<size_t>(derived.size())),
                  crypto::Bytes(data, length), mac, sizeof mac);
  std::memcpy(out, mac, kTagLen);
  plat::secureZero(mac, sizeof mac);
}

void IceDgram::sendPacket(Pair& pair, uint8_t type, const uint8_t* echoedId, uint8_t activated) {
  uint8_t packet[kCombinedLen];
  packet[0] = kMagic;
  packet[1] = type;
  const uint8_t activeByte = active_.get() == &pair ? 1 : 0;
  size_t at = 2;
  if (type == 1) {
    std::memcpy(packet + at, echoedId, kIdLen);
    packet[at + kIdLen] = activated;
  } else {
    std::memcpy(packet + at, pair.id, kIdLen);
    packet[at + kIdLen] = activeByte;
  }
  at += kIdLen + 1;
  if (type == 2) {
    std::memcpy(packet + at, echoedId, kIdLen);
    packet[at + kIdLen] = activated;
    at += kIdLen + 1;
  }
  tag(localKey_, packet, at, packet + at);
  at += kTagLen;
  io::DgramBuf b{static_cast<uint32_t>(at), packet};
  pair.sender->send(1, &b, *pair.remote);
}

void IceDgram::sendRequest(Pair& pair) {
  vlog.debug("Sending request for %s <--> %s, active=%d", pair.sender->localText(),
             pair.remote->text(), active_.get() == &pair ? 1 : 0);
  if (pair.state == 0) pair.state = 1;
  sendPacket(pair, 0, nullptr, 0);
}

bool IceDgram::timerExpired(plat::Timer* timer) {
  bool destroyed = false;
  bool* outer = destroyed_;
  destroyed_ = &destroyed;
  bool repeat = false;
  if (timer == &checkTimer_) {
    pace();
  } else if (timer == &nominateTimer_) {
    activate();
  } else if (timer == &activationTimer_) {
    if (mode_ == ICE_CONTROLLED) {
      fail("ICE timed out");
    } else if (activationTries_ >= static_cast<uint32_t>(int(handshakesParam))) {
      fail("ICE activation timed out");
    } else {
      activationTries_++;
      try {
        sendRequest(*active_);
      } catch (const plat::Exception& e) {
        vlog.debug("UDP error during ICE: %s", e.msg());
      }
      repeat = true;
    }
  }
  if (destroyed) return false;
  destroyed_ = outer;
  return repeat;
}

void IceDgram::pace() {
  if (pairs_.empty()) {
    fail("No candidate pairs available");
    return;
  }
  auto next = std::find_if(pairs_.begin(), pairs_.end(),
                           [](const plat::SharedPtr<Pair>& p) { return !p->sentThisPass; });
  if (next == pairs_.end()) {
    if (passes_ >= static_cast<uint32_t>(int(handshakesParam))) {
      endChecking();
      return;
    }
    for (auto& p : pairs_) p->sentThisPass = false;
    passes_++;
    next = pairs_.begin();
  }
  const int32_t interval = intervalParam;
  int32_t delay = interval;
  if (next + 1 == pairs_.end())
    delay = std::max(interval, static_cast<int32_t>(pairs_.size()) * interval + 500);
  checkTimer_.start(delay);
  plat::SharedPtr<Pair> pair = *next;
  pair->sentThisPass = true;
  try {
    sendRequest(*pair);
  } catch (const plat::Exception& e) {
    senderErrorOn(pair->sender.get(), pair->remote.get(), e);
  }
}

void IceDgram::endChecking() {
  if (mode_ == ICE_CONTROLLED) {
    if (exchanged_.empty()) {
      fail("ICE timed out");
      return;
    }
    checkTimer_.cancel();
    activationTimer_.start(controlledWaitMs());
    return;
  }
  if (nominateTimer_.isRunning()) {
    activate();
    return;
  }
  fail("ICE timed out");
}

bool IceDgram::isDirect(const Pair& pair) const {
  return !pair.sender->relayServerText() && !pair.remote->relayText();
}

void IceDgram::establish(const plat::SharedPtr<Pair>& pair) {
  vlog.debug("Established connection %s <--> %s", pair->sender->localText(), pair->remote->text());
  auto it = std::find(pairs_.begin(), pairs_.end(), pair);
  if (it == pairs_.end()) return;
  pairs_.erase(it);
  exchanged_.push_back(pair);
  if (mode_ == ICE_CONTROLLED) {
    if (pairs_.empty()) {
      checkTimer_.cancel();
      activationTimer_.start(controlledWaitMs());
    }
    return;
  }
  const bool directLeft =
      std::any_of(pairs_.begin(), pairs_.end(),
                  [this](const plat::SharedPtr<Pair>& p) { return isDirect(*p); });
  if (isDirect(*pair) || !directLeft) {
    activate();
  } else if (!nominateTimer_.isRunning()) {
    nominateTimer_.start(kNominateMs);
  }
}

void IceDgram::activate() {
  PLAT_ASSERTF(mode_ == ICE_CONTROLLER && !exchanged_.empty(),
               "mode == ICE_CONTROLLER && !exchanged.empty()");
  plat::SharedPtr<Pair> best = exchanged_.front();
  for (const auto& p : exchanged_)
    if (p->before(*best)) best = p;
  vlog.debug("Activated connection %s <--> %s", best->sender->localText(), best->remote->text());
  active_ = best;
  best->sender->activate(*best->remote);
  pairs_.clear();
  exchanged_.clear();
  checkTimer_.cancel();
  nominateTimer_.cancel();
  activationTimer_.start(kActivationRepeatMs);
  try {
    sendRequest(*best);
  } catch (const plat::Exception& e) {
    vlog.debug("UDP error during ICE: %s", e.msg());
  }
}

bool IceDgram::followActivation(const plat::SharedPtr<Pair>& pair) {
  vlog.debug("Activated connection %s <--> %s", pair->sender->localText(), pair->remote->text());
  auto it = std::find(exchanged_.begin(), exchanged_.end(), pair);
  if (it == exchanged_.end()) return false;
  exchanged_.erase(it);
  active_ = pair;
  pair->sender->activate(*pair->remote);
  pairs_.clear();
  exchanged_.clear();
  checkTimer_.cancel();
  activationTimer_.cancel();
  graceTimer_.start(kGraceMs);
  succeed();
  return true;
}

void IceDgram::activationReply(const plat::SharedPtr<Pair>& pair) {
  vlog.debug("Received activation reply for %s <--> %s", pair->sender->localText(),
             pair->remote->text());
  if (pair != active_) return;
  activationTimer_.cancel();
  graceTimer_.start(kGraceMs);
  succeed();
}

io::PacketAcceptor* IceDgram::acceptorFor(const uint8_t* data) const {
  const uint32_t s = load16(data), d = load16(data + 2);
  auto it = pas_.find(s * 65536 + d);
  if (it == pas_.end()) it = pas_.find(d);
  return it == pas_.end() ? nullptr : it->second;
}

void IceDgram::dgramReadable(IceSender* sender, int32_t length, const uint8_t* data,
                             const plat::SharedPtr<IceRemote>& from) {
  bool destroyed = false;
  bool* outer = destroyed_;
  destroyed_ = &destroyed;
  try {
    io::PacketAcceptor* acceptor = nullptr;
    if (active_ && length >= 4) acceptor = acceptorFor(data);
    if (acceptor && active_->on(*sender, *from)) {
      acceptor->acceptPacket(length, data);
    } else if (!stopped_ && length >= 1 && data[0] == kMagic) {
      checkPacket(sender, length, data, from);
    }
  } catch (const plat::Exception& e) {
    if (!destroyed) vlog.error("dgramReadable error: %s", e.msg());
  }
  if (destroyed) return;
  destroyed_ = outer;
}

void IceDgram::checkPacket(IceSender* sender, int32_t length, const uint8_t* data,
                           const plat::SharedPtr<IceRemote>& from) {
  if (length < 2 || data[0] != kMagic || data[1] > 2) return;
  const uint8_t type = data[1];
  if (length != (type == 2 ? kCombinedLen : kCheckLen)) return;
  const size_t tagAt = static_cast<size_t>(length - kTagLen);
  uint8_t expected[kTagLen];
  tag(peerKey_, data, tagAt, expected);
  const bool verified = plat::secureEqual(expected, data + tagAt, kTagLen);
  plat::secureZero(expected, sizeof expected);
  if (!verified) return;

  if (learnPeers_ && !active_ && remotes_.size() < kMaxRemotes &&
      std::none_of(remotes_.begin(), remotes_.end(),
                   [&](const plat::SharedPtr<IceRemote>& r) { return r->sameAs(*from); }))
    learn(from);

  plat::SharedPtr<Pair> pair;
  for (const auto* list : {&pairs_, &exchanged_}) {
    for (const auto& p : *list) {
      if (p->on(*sender, *from)) {
        pair = p;
        break;
      }
    }
    if (pair) break;
  }
  if (!pair && active_ && active_->on(*sender, *from)) pair = active_;
  if (!pair) return;

  bool destroyed = false;
  bool* outer = destroyed_;
  destroyed_ = &destroyed;
  if (type == 0 || type == 2) request(pair, data + 2, data[18]);
  if (destroyed) return;
  if (type == 1) reply(pair, data + 2, data[18]);
  if (type == 2) reply(pair, data + 19, data[35]);
  if (destroyed) return;
  destroyed_ = outer;
}

void IceDgram::learn(const plat::SharedPtr<IceRemote>& remote) {
  vlog.debug("Discovered new peer address %s", remote->text());
  std::vector<IceSender*> used;
  std::vector<plat::SharedPtr<Pair>> made;
  const std::vector<plat::SharedPtr<Pair>> current = pairs_;
  for (const auto& p : current) {
    IceSender& s = *p->sender;
    if (std::any_of(used.begin(), used.end(), [&](IceSender* u) { return u->sameAs(s); })) continue;
    if (s.family() != remote->family()) continue;
    used.push_back(&s);
    plat::SharedPtr<Pair> pair =
        makePair(p->sender, p->senderIndex, remote, static_cast<int32_t>(remotes_.size()));
    blast(*pair);
    made.push_back(pair);
  }
  if (made.empty()) return;
  remotes_.push_back(remote);
  pairs_.insert(pairs_.end(), made.begin(), made.end());
  sortPairs();
}

void IceDgram::request(const plat::SharedPtr<Pair>& pair, const uint8_t* id, uint8_t activeByte) {
  vlog.debug("Received request for %s <--> %s, activate=%d", pair->sender->localText(),
             pair->remote->text(), activeByte);
  const uint32_t was = pair->state;
  try {
    if (pair->state == 0) {
      pair->state = 2;
      vlog.debug("Sending request and reply for %s <--> %s, active=%d", pair->sender->localText(),
                 pair->remote->text(), active_ == pair ? 1 : 0);
      sendPacket(*pair, 2, id, activeByte);
      return;
    }
    if (pair->state == 1) pair->state = 2;
    vlog.debug("Sending reply for %s <--> %s", pair->sender->localText(), pair->remote->text());
    sendPacket(*pair, 1, id, activeByte);
  } catch (const plat::Exception& e) {
    senderErrorOn(pair->sender.get(), pair->remote.get(), e);
    return;
  }
  if (was >= 2 && activeByte == 1 && mode_ == ICE_CONTROLLED) {
    if (pair->state != 3) {
      pair->state = 3;
      establish(pair);
    }
    if (!pair->activated && followActivation(pair)) pair->activated = true;
  }
}

void IceDgram::reply(const plat::SharedPtr<Pair>& pair, const uint8_t* echoedId,
                     uint8_t activated) {
  if (std::memcmp(echoedId, pair->id, kIdLen) != 0) return;
  vlog.debug("Received reply for %s <--> %s, activated=%d", pair->sender->localText(),
             pair->remote->text(), activated);
  if (pair->state == 2 && activated == 0) {
    pair->state = 3;
    establish(pair);
  } else if (pair->state == 3 && activated == 1 && mode_ == ICE_CONTROLLER && !pair->activated) {
    const bool isActive = pair == active_;
    activationReply(pair);
    if (isActive) pair->activated = true;
  }
}

void IceDgram::senderErrorOn(IceSender* sender, IceRemote* remote, const plat::Exception& e) {
  vlog.debug("UDP error during ICE: %s", e.msg());
  if (stopped_) return;
  const auto* system = dynamic_cast<const plat::SystemException*>(&e);
  if (system && system->err() == ECONNREFUSED) return;
  const size_t before = pairs_.size();
  pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(),
                              [&](const plat::SharedPtr<Pair>& p) {
                                if (!p->sender->sameAs(*sender)) return false;
                                if (remote && !p->remote->sameAs(*remote)) return false;
                                vlog.debug("Clearing %s <--> %s due to error",
                                           p->sender->localText(), p->remote->text());
                                return true;
                              }),
               pairs_.end());
  if (before && pairs_.empty()) endChecking();
}

void IceDgram::afterActivationError(const plat::Exception& e) {
  for (auto& [key, acceptor] : pas_) acceptor->packetError(e);
}

void IceDgram::senderFailed(IceSender* sender, const io::DgramFragException& e) {
  if (!active_)
    senderErrorOn(sender, nullptr, e);
  else
    afterActivationError(e);
}

void IceDgram::senderError(IceSender* sender, const plat::Exception& e) {
  if (graceTimer_.isRunning()) return;
  if (!active_)
    senderErrorOn(sender, nullptr, e);
  else
    afterActivationError(e);
}

void IceDgram::send(int count, const io::DgramBuf* bufs) {
  if (!active_) throw plat::AssertionFail("active.get()", __FILE__, __LINE__);
  try {
    active_->sender->send(count, bufs, *active_->remote);
  } catch (const plat::Exception&) {
    if (!graceTimer_.isRunning()) throw;
  }
}

void IceDgram::beginBatch() {
  if (batchDepth_++ > 0) return;
  if (active_) {
    batchSender_ = active_->sender;
    batchSender_->beginBatch();
  }
}

void IceDgram::endBatch() {
  if (batchDepth_ == 0 || --batchDepth_ > 0) return;
  plat::SharedPtr<IceSender> sender = std::move(batchSender_);
  batchSender_ = plat::SharedPtr<IceSender>();
  if (!sender) return;
  try {
    sender->endBatch();
  } catch (const plat::Exception&) {
    // As for a single send: errors are the path's business during the grace.
    if (!graceTimer_.isRunning()) throw;
  }
}

io::DgramBuf IceDgram::receive() { throw plat::Exception("unsupported"); }

void IceDgram::setHandler(io::DgramHandler*) { throw plat::Exception("unsupported"); }

int32_t IceDgram::maxDgramSize() { return active_ ? active_->sender->maxPayload() : 0; }

int32_t IceDgram::safeDgramSize() {
  if (maxPayloadSeen_ > 0 || !active_) return maxPayloadSeen_;
  return std::max(active_->sender->linkPayload(), 0);
}

void IceDgram::raiseMaxDgramSize(int32_t size, int) {
  maxPayloadSeen_ = std::max(maxPayloadSeen_, size);
}

uint64_t IceDgram::byteBudget() {
  if (!active_) return kNoBudgetLimit;
  const int64_t limit = active_->sender->sendRateLimit(*active_->remote);
  return limit < 0 ? kNoBudgetLimit : static_cast<uint64_t>(limit);
}

void IceDgram::setAcceptor(io::PacketAcceptor* acceptor, uint32_t localPort, uint32_t remotePort,
                           bool add) {
  const uint32_t key = remotePort * 65536 + localPort;
  if (!add) {
    pas_.erase(key);
    return;
  }
  auto it = pas_.find(key);
  if (it != pas_.end()) {
    PLAT_ASSERTF(it->second == acceptor, "port pair already taken");
    return;
  }
  pas_[key] = acceptor;
}

IceSender* IceDgram::activeSender() const { return active_ ? active_->sender.get() : nullptr; }

IceRemote* IceDgram::activeRemote() const { return active_ ? active_->remote.get() : nullptr; }

const char* IceDgram::peerText() {
  if (!active_) return nullptr;
  const char* relay = active_->sender->relayServerText();
  return relay ? relay : active_->remote->text();
}

const char* IceDgram::viaText() {
  if (!active_) return nullptr;
  const char* relayed = active_->sender->relayedAddressText();
  return relayed ? relayed : active_->remote->relayText();
}

const char* IceDgram::toText() {
  if (!active_) return nullptr;
  return active_->sender->relayServerText() ? active_->remote->text() : active_->remote->altText();
}

const plat::MBuf* IceDgram::relaySessionId() {
  return active_ ? &active_->sender->relaySessionId() : nullptr;
}

bool IceDgram::noFragmentation() { return active_ && active_->sender->noFragmentation(); }

}  // namespace hosted
