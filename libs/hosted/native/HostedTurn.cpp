#include "native/HostedTurn.h"

#include <cstring>
#include <string>

#include "crypto/RandomStream.h"
#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "http/HttpError.h"
#include "http/UserAgent.h"
#include "io/PktInfo.h"
#include "io/UdpDgram.h"
#include "native/HostedStun.h"
#include "native/TurnDgram.h"
#include "native/TurnMux.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace hosted {

namespace {

plat::LogSrc vlog("HostedTurn");

plat::IntParameter maxTimeParam("_HostedTurnMaxTime", "Maximum time to try TURN for (ms)", 5000,
                                true, nullptr, 1, 2147483647);

constexpr int kDumpLevel = 110;
constexpr int kUdp = 17;

void copySecret(plat::MBuf& out, const plat::MBuf& in) {
  out.setSecure(true);
  out.assign(in.size(), in.data());
}

}  // namespace

HostedTurnCallback::~HostedTurnCallback() = default;

plat::IntParameter& hostedTurnMaxTimeParam() { return maxTimeParam; }

plat::LogSrc& HostedTurn::logSrc() { return vlog; }

HostedTurn::HostedTurn(const plat::SharedPtr<HostedConfig>& config,
                       const plat::SharedPtr<HostedHttp>& http)
    : config_(config), http_(http), serviceDownTimer_(this) {}

HostedTurn::~HostedTurn() { attempts_.clear(); }

void HostedTurn::allocate(const char* reservationUri, int64_t correlationId, const char* regionName,
                          int64_t requestedBandwidth, HostedTurnCallback* requester) {
  for (const auto& a : attempts_)
    if (a->requester() == requester) return;
  attempts_.push_back(std::make_unique<Attempt>(this, requester, reservationUri, correlationId,
                                                regionName, requestedBandwidth));
  Attempt* attempt = attempts_.back().get();
  if (serviceDown()) {
    vlog.debug("Skipping TURN while service down");
    attempt->fail("TRNReservationFailed");
    return;
  }
  attempt->reserve();
}

void HostedTurn::cancel(HostedTurnCallback* requester) {
  for (auto it = attempts_.begin(); it != attempts_.end(); ++it) {
    if ((*it)->requester() == requester) {
      std::unique_ptr<Attempt> gone = std::move(*it);
      attempts_.erase(it);
      return;
    }
  }
}

bool HostedTurn::timerExpired(plat::Timer*) { return false; }

void HostedTurn::markServiceDown() { serviceDownTimer_.start(kServiceDownMs); }

std::unique_ptr<HostedTurn::Attempt> HostedTurn::take(Attempt* attempt) {
  for (auto it = attempts_.begin(); it != attempts_.end(); ++it) {
    if (it->get() == attempt) {
      std::unique_ptr<Attempt> taken = std::move(*it);
      attempts_.erase(it);
      return taken;
    }
  }
  return nullptr;
}

HostedTurn::Attempt::Attempt(HostedTurn* owner, HostedTurnCallback* requester,
                             const char* reservationUri, int64_t correlationId,
                             const char* regionName, int64_t requestedBandwidth)
    : owner_(owner),
      requester_(requester),
      reservationUri_(reservationUri),
      correlationId_(correlationId),
      regionName_(regionName),
      requestedBandwidth_(requestedBandwidth),
      retransmitTimer_(this),
      overallTimer_(this),
      completionTimer_(this) {
  keyId_.setSecure(true);
  token_.setSecure(true);
  key_.setSecure(true);
  crypto::RandomStream random;
  random.copyBytes(transactionId_, sizeof transactionId_);
  try {
    HostedStun::Attempt::gatherAddresses(localAddresses_);
  } catch (const plat::Exception& e) {
    vlog.info("Could not enumerate local addresses: %s", e.msg());
    localAddresses_.clear();
  }
}

HostedTurn::Attempt::~Attempt() {
  if (resolver_) resolver_->cancel(this);
  request_.reset();
  retransmitTimer_.cancel();
  overallTimer_.cancel();
  completionTimer_.cancel();
  stopReading();
}

void HostedTurn::Attempt::stopReading() {
  // After success the socket belongs to the mux, which reads it.
  if (socket_ && state_ != Succeeded) socket_->setHandler(nullptr);
}

void HostedTurn::Attempt::reserve() {
  PLAT_ASSERTF(state_ == NotReserved, "state == NotReserved");
  state_ = Reserving;
  try {
    BedMap body;
    body.set("rns/complete-correlation-id", BedPtr(new BedInt(correlationId_)));
    if (regionName_.get()) body.setString("rns/region-name", regionName_.c_str());
    if (requestedBandwidth_ >= 0)
      body.set("stn/transfer-bandwidth", BedPtr(new BedInt(requestedBandwidth_)));
    std::vector<uint8_t> encoded = bedEncode(body);
    plat::MBuf bytes;
    bytes.assign(static_cast<int32_t>(encoded.size()), encoded.data());
    HostedUri uri(reservationUri_.c_str(), "turn");
    request_.reset(new HostedRequest(*owner_->http_, uri.str(), this, *owner_->config_, true,
                                     "POST", bytes, kBedContentType));
    request_->send();
  } catch (const plat::Exception& e) {
    vlog.error("Reservation failed: %s", e.msg());
    fail("TRNReservationFailed");
  }
}

void HostedTurn::Attempt::requestComplete(HostedRequest*, plat::MBuf&& body, const char*) {
  PLAT_ASSERTF(state_ == Reserving, "state == Reserving");
  body.setSecure(true);
  try {
    readReservation(body);
  } catch (const plat::Exception& e) {
    vlog.error("TURN reservation failed: %s", e.msg());
    fail("TRNReservationFailed");
  }
}

void HostedTurn::Attempt::readReservation(const plat::MBuf& body) {
  BedReader reader(body.data(), static_cast<size_t>(body.size()));
  BedPtr value = bedDecode(reader, kBedContentType, true);
  const BedMap& top = value->asMap();
  const BedMap& params = top.get("rns/turn-params").asMap();
  copySecret(token_, params.get("stn/att-access-token").asOpaque().bytes());
  const std::string& keyId = params.get("stn/att-username").asString().str();
  keyId_.assign(static_cast<int32_t>(keyId.size()), reinterpret_cast<const uint8_t*>(keyId.data()));
  copySecret(key_, params.get("stn/mac-key").asOpaque().bytes());
  const auto port = static_cast<uint32_t>(params.get("any/port").asInt().value());
  if (port == 0 || port > 65535) throw plat::Exception("Invalid any/port");
  auto granted = top.find("stn/transfer-bandwidth");
  if (granted != top.end()) {
    grantedBandwidth_ = granted->value->asInt().value();
    vlog.debug("TURN bandwidth: %lldB/s", static_cast<long long>(grantedBandwidth_));
  }
  vlog.debug("TURN reservation succeeded for correlation id %lld",
             static_cast<long long>(correlationId_));
  auto name = params.find("any/dns-name");
  if (name != params.end()) {
    PLAT_ASSERTF(!resolver_, "!turnServerResolver");
    serverName_ = plat::String(name->value->asString().c_str());
    resolver_ = io::IpResolver::inst();
    vlog.debug("Looking up TURN server at %s", serverName_.c_str());
    state_ = ResolvingIp;
    resolver_->resolve(this, serverName_.c_str(), static_cast<int>(port), AF_INET);
    return;
  }
  const plat::MBuf& address = params.get("any/ip-address").asOpaque().bytes();
  if (address.size() != 4 && address.size() != 16) {
    vlog.error("Invalid %s", "any/ip-address");
    fail("TRNReservationFailed");
    return;
  }
  serverAddress_ = io::IpInfo(address.data(), address.size(), static_cast<int>(port));
  vlog.debug("Using TURN server at %s", serverAddress_.toString());
  allocate();
}

void HostedTurn::Attempt::requestFailed(HostedRequest*, const plat::Exception& error) {
  PLAT_ASSERTF(state_ == Reserving, "state == Reserving");
  vlog.error("Reservation failed: %s", error.msg());
  const auto* status = dynamic_cast<const http::HttpError*>(&error);
  fail(status && status->status() == 409 ? "TRNNoCompletionTask" : "TRNReservationFailed");
}

void HostedTurn::Attempt::resolved(io::IpResolver*, const std::vector<io::IpInfo>& addresses) {
  PLAT_ASSERTF(state_ == ResolvingIp, "state == ResolvingIp");
  resolver_ = nullptr;
  if (addresses.empty()) {
    vlog.info("Could not resolve TURN server name: %s", "no address");
    fail("TRNAllocationFailed");
    return;
  }
  serverAddress_ = addresses.front();
  vlog.debug("Using TURN server at %s", serverAddress_.toString());
  allocate();
}

void HostedTurn::Attempt::resolveFailed(io::IpResolver*, const plat::Exception& e) {
  PLAT_ASSERTF(state_ == ResolvingIp, "state == ResolvingIp");
  resolver_ = nullptr;
  vlog.info("Could not resolve TURN server name: %s", e.msg());
  fail("TRNAllocationFailed");
}

void HostedTurn::Attempt::resolverDestroyed(io::IpResolver*) { resolver_ = nullptr; }

void HostedTurn::Attempt::allocate() {
  PLAT_ASSERTF(state_ == Reserving || state_ == ResolvingIp,
               "state == Reserving || state == ResolvingIp");
  state_ = Allocating;
  try {
    if (socket_) socket_->setHandler(nullptr);
    socket_ = plat::SharedPtr<io::UdpDgram>(new io::UdpDgram(serverAddress_.family(), 0));
    socket_->setHandler(this);
    socket_->setPktInfo(true);

    StunMessage m;
    m.method = stun::kAllocate;
    m.clazz = StunMessage::Request;
    std::memcpy(m.transactionId, transactionId_, sizeof transactionId_);
    m.addAttr(stun::kRequestedTransport).number = kUdp;
    plat::String agent = http::getUserAgent();
    StunAttr& software = m.addAttr(stun::kSoftware);
    software.length = static_cast<int32_t>(agent.length());
    software.bytes = reinterpret_cast<const uint8_t*>(agent.c_str());
    StunAttr& token = m.addAttr(stun::kAccessToken);
    token.length = token_.size();
    token.bytes = token_.data();
    StunAttr& user = m.addAttr(stun::kUsername);
    user.length = keyId_.size();
    user.bytes = keyId_.data();
    m.addAttr(stun::kMessageIntegrity);
    m.log(vlog, kDumpLevel, "Building");
    alignas(4) uint8_t buf[1500];
    StunWriter w(buf, sizeof buf);
    writeStunMessage(w, m, key_.size(), key_.data());
    requestBytes_.setSecure(true);
    requestBytes_.assign(w.length(), buf);
    send();
    retransmitTimer_.start(static_cast<int32_t>(retransmit_.start()));
    overallTimer_.start(maxTimeParam);
  } catch (const plat::Exception& e) {
    sendFailed(e);
  }
}

void HostedTurn::Attempt::send() {
  vlog.debug("Sending TURN packet %s --> %s", socket_->ownAddress().toString(),
             serverAddress_.toString());
  io::DgramBuf b{static_cast<uint32_t>(requestBytes_.size()), requestBytes_.data()};
  socket_->sendTo(1, &b, serverAddress_);
}

void HostedTurn::Attempt::sendFailed(const plat::Exception& e) {
  vlog.error("Unable to send Allocate request: %s", e.msg());
  owner_->markServiceDown();
  fail("TRNAllocationFailed");
}

bool HostedTurn::Attempt::timerExpired(plat::Timer* timer) {
  if (timer == &retransmitTimer_) {
    try {
      send();
    } catch (const plat::Exception& e) {
      sendFailed(e);
      return false;
    }
    retransmitTimer_.start(static_cast<int32_t>(retransmit_.next()));
  } else if (timer == &overallTimer_) {
    vlog.debug("TURN timed out after %dms", overallTimer_.intervalMs());
    owner_->markServiceDown();
    fail("TRNAllocationFailed");
  } else {
    complete();  // destroys this
  }
  return false;
}

void HostedTurn::Attempt::dgramReadable(io::Dgram*) {
  try {
    const int batch = io::dgramBatchSizeParam();
    for (int i = 0; i < batch && state_ == Allocating; i++) {
      io::PktInfo info;
      io::DgramBuf d = socket_->receive(nullptr, &info);
      if (!d.data) return;
      if (info.family()) packetInfo_ = io::IpInfo(info, 0);
      const auto length = static_cast<int32_t>(d.length);
      if (reinterpret_cast<uintptr_t>(d.data) & 3) {
        alignas(4) uint8_t copy[2048];
        if (length > static_cast<int32_t>(sizeof copy)) continue;
        std::memcpy(copy, d.data, d.length);
        received(length, copy);
      } else {
        received(length, d.data);
      }
    }
  } catch (const plat::Exception& e) {
    vlog.error("TURN allocation failed: %s", e.msg());
    owner_->markServiceDown();
    fail("TRNAllocationFailed");
  }
}

void HostedTurn::Attempt::received(int32_t length, const uint8_t* data) {
  PLAT_ASSERTF(state_ == Allocating, "state == Allocating");
  StunMessage m(length, data, key_.size(), key_.data());
  if (!m.valid) {
    vlog.verbose("Discarding invalid/unauthenticated TURN packet");
    integrityNotice_.note(m, vlog, "TURN", serverAddress_);
    return;
  }
  m.log(vlog, kDumpLevel, "Received");
  if (std::memcmp(m.transactionId, transactionId_, sizeof transactionId_) != 0 ||
      m.method != stun::kAllocate) {
    vlog.verbose("Received mismatched TURN packet");
    return;
  }
  if (m.clazz == StunMessage::ErrorResponse) {
    if (m.checkErrorResponse(vlog)) fail("TRNAllocationFailed");
    return;
  }
  if (m.clazz != StunMessage::SuccessResponse) {
    vlog.verbose("Received unexpected message class");
    return;
  }
  StunAttrSlot lifetime{stun::kLifetime, nullptr, true};
  StunAttrSlot relayed{stun::kXorRelayedAddress, nullptr, false};
  StunAttrSlot mapped{stun::kXorMappedAddress, nullptr, false};
  StunAttrSlot integrity{stun::kMessageIntegrity, nullptr, false};
  StunAttrSlot* slots[] = {&lifetime, &relayed, &mapped, &integrity};
  if (!m.bindAttrs(4, slots)) {
    vlog.debug("Invalid Allocate success response");
    return;
  }
  lifetime_ = lifetime.found ? lifetime.found->number : 300;
  relayedAddress_ = relayed.found->toIpInfo();
  mappedAddress_ = mapped.found->toIpInfo();
  vlog.debug("TURN succeeded");
  stopReading();
  state_ = Succeeded;
  retransmitTimer_.cancel();
  overallTimer_.cancel();
  completionTimer_.start(0);
}

void HostedTurn::Attempt::fail(const char* code) {
  stopReading();
  state_ = Failed;
  lastError_ = std::make_unique<HostedTurnException>(code);
  const char* type = lastError_->type();
  if (type && *type)
    vlog.debug("TURN failed ([%s] %s)", type, lastError_->msg());
  else
    vlog.debug("TURN failed (%s)", lastError_->msg());
  retransmitTimer_.cancel();
  overallTimer_.cancel();
  completionTimer_.start(0);
}

void HostedTurn::Attempt::complete() {
  PLAT_ASSERTF(state_ == Succeeded || state_ == Failed, "state == Succeeded || state == Failed");
  HostedTurnCallback* requester = requester_;
  if (state_ == Failed) {
    const HostedTurnException error(*lastError_);
    std::unique_ptr<Attempt> self = owner_->take(this);
    self.reset();
    requester->turnFailed(error);
    return;
  }
  std::vector<plat::SharedPtr<io::UdpDgram>> hostSockets;
  for (const io::IpInfo& a : localAddresses_) {
    try {
      hostSockets.push_back(plat::SharedPtr<io::UdpDgram>(new io::UdpDgram(a)));
    } catch (const plat::Exception& e) {
      vlog.info("Could not bind for host candidate: %s", e.msg());
    }
  }
  plat::SharedPtr<TurnMux> mux(new TurnMux(socket_, serverAddress_));
  io::IpInfo local = packetInfo_.family() ? packetInfo_ : socket_->ownAddress();
  local.setPort(socket_->ownAddress().port());
  std::vector<std::pair<plat::SharedPtr<TurnMux>, io::IpInfo>> reflexive;
  bool nat = true;
  for (const io::IpInfo& a : localAddresses_) nat = nat && !a.sameAddress(mappedAddress_);
  if (!nat) {
    vlog.debug("Detected no NAT");
  } else {
    reflexive.emplace_back(mux, mappedAddress_);
    plat::String localText(local.toString());
    vlog.debug("Detected NAT. Local address %s, external address %s", localText.c_str(),
               mappedAddress_.toString());
  }
  std::string keyId(reinterpret_cast<const char*>(keyId_.data()),
                    static_cast<size_t>(keyId_.size()));
  plat::SharedPtr<TurnDgram> relay(
      new TurnDgram(mux, token_.size(), token_.data(), keyId.c_str(), lifetime_, key_.size(),
                    key_.data(), local, relayedAddress_, serverName_.get(), grantedBandwidth_));
  plat::secureZero(keyId.data(), keyId.size());
  std::unique_ptr<Attempt> self = owner_->take(this);
  self.reset();
  requester->turnSucceeded(hostSockets, reflexive, relay);
}

}  // namespace hosted
