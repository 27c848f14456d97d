#include "native/TurnDgram.h"

#include <algorithm>
#include <cstring>

#include "crypto/RandomStream.h"
#include "io/UdpDgram.h"
#include "native/TurnMux.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"
#include "rdr/Exceptions.h"

namespace hosted {

namespace {

plat::LogSrc vlog("TurnDgram");

constexpr int kDumpLevel = 110;
constexpr int32_t kMaxTimerMs = 2147483647;
constexpr uint32_t kDefaultLifetime = 300;

plat::IntParameter refreshOverrideParam("_TurnRefreshIntervalOverrideSecs", "", 0, true, nullptr, 0,
                                        2147483647);
// A peer's permission lasts 300 s (RFC 8656) and only a ChannelBind (here)
// or CreatePermission refreshes it, so a channel is bound again at least a
// minute before that; at 300 s the server dropped the peer's datagrams
// until the refresh arrived.
constexpr uint32_t kPermissionLifetimeSecs = 300;
constexpr uint32_t kPermissionMarginSecs = 60;
constexpr uint32_t kLongestChannelRefreshSecs = kPermissionLifetimeSecs - kPermissionMarginSecs;
plat::IntParameter channelRefreshParam("_TurnChannelRefreshIntervalSecs", "",
                                       kLongestChannelRefreshSecs, true, nullptr, 1, 2147483647);
plat::StringParameter skipSubnetsParam(
    "_TurnSkipSubnets", "",
    "0.0.0.0/8,127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,169.254.0.0/16,224.0.0.0/4",
    true);

// The parsed _TurnSkipSubnets, kept up to date by its change callback.
class SkipSubnets : private plat::ParameterChangedCallback {
 public:
  SkipSubnets() {
    parse();
    skipSubnetsParam.addCallback(this);
  }
  ~SkipSubnets() override { skipSubnetsParam.removeCallback(this); }
  const std::vector<io::NetMask>& list() const { return list_; }

 private:
  void parameterChanged(plat::ConfigParameter*, int) override { parse(); }
  void parse() {
    list_.clear();
    plat::String text(skipSubnetsParam.get());
    const char* p = text.c_str();
    while (*p) {
      const char* end = std::strchr(p, ',');
      if (!end) end = p + std::strlen(p);
      std::string entry(p, end);
      if (!entry.empty()) {
        try {
          list_.emplace_back(entry.c_str());
        } catch (const plat::Exception&) {
          vlog.info("Ignoring bad netmask '%s'", entry.c_str());
        }
      }
      p = *end ? end + 1 : end;
    }
  }
  std::vector<io::NetMask> list_;
};

SkipSubnets& skipSubnets() {
  static SkipSubnets instance;
  return instance;
}

// Created at start-up, so that a change before the first TurnDgram is seen.
[[maybe_unused]] const SkipSubnets& gSkipSubnets = skipSubnets();

int32_t timerMs(uint32_t secs) {
  return secs >= 2147484 ? kMaxTimerMs : static_cast<int32_t>(secs * 1000);
}

void copyBytes(plat::MBuf& out, int32_t length, const void* data) {
  out.setSecure(true);
  out.assign(length, static_cast<const uint8_t*>(data));
}

}  // namespace

plat::IntParameter& turnRefreshIntervalOverrideParam() { return refreshOverrideParam; }
plat::IntParameter& turnChannelRefreshIntervalParam() { return channelRefreshParam; }
plat::StringParameter& turnSkipSubnetsParam() { return skipSubnetsParam; }
const std::vector<io::NetMask>& turnSkipSubnets() { return skipSubnets().list(); }

plat::LogSrc& TurnDgram::logSrc() { return vlog; }

// One peer's channel: bound by ChannelBind, refreshed while it lives.
class TurnDgram::Channel : private plat::Timer::Callback {
 public:
  Channel(TurnDgram* owner, uint16_t number, const io::IpInfo& peer)
      : number(number),
        peer(peer),
        owner_(owner),
        refreshSecs_(
            std::min(static_cast<uint32_t>(int(channelRefreshParam)), kLongestChannelRefreshSecs)),
        refreshTimer_(this),
        retransmitTimer_(this) {}
  ~Channel() override = default;

  void bind() {
    owner_->newTransactionId(transactionId);
    retransmit_.tries = 0;
    send();
    retransmitTimer_.start(static_cast<int32_t>(retransmit_.start()));
  }

  // The server's answer to this channel's ChannelBind.
  void answered(const StunMessage& m) {
    if (m.clazz == StunMessage::SuccessResponse) {
      StunAttrSlot integrity{stun::kMessageIntegrity, nullptr, false};
      StunAttrSlot* slots[] = {&integrity};
      if (!m.bindAttrs(1, slots)) {
        vlog.debug("Invalid ChannelBind success response");
        return;
      }
      retransmitTimer_.cancel();
      refreshTimer_.start(timerMs(refreshSecs_));
    } else if (m.clazz == StunMessage::ErrorResponse) {
      if (!m.checkErrorResponse(vlog)) return;
      retransmitTimer_.cancel();
      vlog.error("Received error response attempting ChannelBind to %s", peer.hostString());
      owner_->removeChannel(this);  // destroys this
    } else {
      vlog.verbose("Received unexpected message class");
    }
  }

  const uint16_t number;
  const io::IpInfo peer;
  uint8_t transactionId[stun::kTransactionIdLen] = {};

 private:
  void send() {
    StunMessage m;
    m.method = stun::kChannelBind;
    m.clazz = StunMessage::Request;
    std::memcpy(m.transactionId, transactionId, sizeof transactionId);
    m.addAttr(stun::kChannelNumber).number = number;
    m.addAttr(stun::kXorPeerAddress).setAddress(peer);
    try {
      owner_->sendRequest(m);
    } catch (const plat::Exception& e) {
      vlog.info("Failed to send ChannelBind request: %s", e.msg());
    }
  }

  bool timerExpired(plat::Timer* timer) override {
    if (timer == &refreshTimer_) {
      bind();
      return false;
    }
    if (retransmit_.expired()) {
      vlog.error("ChannelBind timed out for channel %hu", number);
      owner_->removeChannel(this);  // destroys this
      return false;
    }
    send();
    retransmitTimer_.start(static_cast<int32_t>(retransmit_.next()));
    return false;
  }

  TurnDgram* owner_;
  StunRetransmit retransmit_;
  uint32_t refreshSecs_;
  plat::Timer refreshTimer_;
  plat::Timer retransmitTimer_;
};

TurnDgram::TurnDgram(const plat::SharedPtr<TurnMux>& mux, int32_t tokenLength, const uint8_t* token,
                     const char* keyId, uint32_t lifetimeSecs, int32_t keyLength,
                     const uint8_t* key, const io::IpInfo& localAddress,
                     const io::IpInfo& relayedAddress, const char* serverName,
                     int64_t grantedBandwidth)
    : mux_(mux),
      localAddress_(localAddress),
      relayedAddress_(relayedAddress),
      serverName_(serverName),
      grantedBandwidth_(grantedBandwidth),
      refreshOverride_(static_cast<uint32_t>(int(refreshOverrideParam))),
      refreshTimer_(this),
      retransmitTimer_(this) {
  copyBytes(keyId_, static_cast<int32_t>(std::strlen(keyId)), keyId);
  copyBytes(token_, tokenLength, token);
  copyBytes(key_, keyLength, key);
  description_ =
      plat::strFormat("%s (via %s)", localAddress_.toString(), mux_->serverAddressText());
  mux_->setTurnAcceptor(this);
  startRefreshTimer(lifetimeSecs);
}

TurnDgram::~TurnDgram() {
  if (allocated_) {
    try {
      startRefresh(true);
    } catch (const plat::Exception&) {
      // Released by its lifetime instead.
    }
  }
  mux_->setTurnAcceptor(nullptr);
  refreshTimer_.cancel();
  retransmitTimer_.cancel();
  connected_ = nullptr;
  channels_.clear();
}

void TurnDgram::newTransactionId(uint8_t* out) {
  // A stream holds the process generator's lock while it lives.
  crypto::RandomStream random;
  random.copyBytes(out, stun::kTransactionIdLen);
}

void TurnDgram::startRefreshTimer(uint32_t lifetimeSecs) {
  const uint32_t interval = refreshOverride_ ? refreshOverride_ : lifetimeSecs / 2;
  refreshTimer_.start(timerMs(interval));
}

int32_t TurnDgram::refreshTimerMs() const {
  return refreshTimer_.isRunning() ? refreshTimer_.intervalMs() : -1;
}

void TurnDgram::startRefresh(bool release) {
  newTransactionId(refreshId_);
  refreshRetransmit_.tries = 0;
  sendRefresh(release);
  if (!release) retransmitTimer_.start(static_cast<int32_t>(refreshRetransmit_.start()));
}

void TurnDgram::sendRefresh(bool release) {
  StunMessage m;
  m.method = stun::kRefresh;
  m.clazz = StunMessage::Request;
  std::memcpy(m.transactionId, refreshId_, sizeof refreshId_);
  if (release) m.addAttr(stun::kLifetime).number = 0;
  try {
    sendRequest(m);
  } catch (const plat::Exception& e) {
    vlog.info("Failed to send Refresh request: %s", e.msg());
  }
}

void TurnDgram::sendRequest(StunMessage& m) {
  StunAttr& user = m.addAttr(stun::kUsername);
  user.length = keyId_.size();
  user.bytes = keyId_.data();
  StunAttr& token = m.addAttr(stun::kAccessToken);
  token.length = token_.size();
  token.bytes = token_.data();
  m.addAttr(stun::kMessageIntegrity);
  m.log(vlog, kDumpLevel, "Sending");
  alignas(4) uint8_t buf[kBufferLen];
  StunWriter w(buf, sizeof buf);
  writeStunMessage(w, m, key_.size(), key_.data());
  mux_->sendToServer(static_cast<uint32_t>(w.length()), buf);
}

bool TurnDgram::timerExpired(plat::Timer* timer) {
  if (timer == &refreshTimer_) {
    startRefresh(false);
    return false;
  }
  if (refreshRetransmit_.expired()) {
    vlog.error("Refresh timed out, allocation lost");
    allocated_ = false;
    return false;
  }
  sendRefresh(false);
  retransmitTimer_.start(static_cast<int32_t>(refreshRetransmit_.next()));
  return false;
}

void TurnDgram::refreshAnswered(const StunMessage& m) {
  if (std::memcmp(m.transactionId, refreshId_, sizeof refreshId_) != 0 || !allocated_) return;
  if (m.clazz == StunMessage::SuccessResponse) {
    StunAttrSlot lifetime{stun::kLifetime, nullptr, true};
    StunAttrSlot integrity{stun::kMessageIntegrity, nullptr, false};
    StunAttrSlot* slots[] = {&lifetime, &integrity};
    if (!m.bindAttrs(2, slots)) {
      vlog.debug("Invalid Refresh success response");
      return;
    }
    retransmitTimer_.cancel();
    const uint32_t secs = lifetime.found ? lifetime.found->number : kDefaultLifetime;
    if (static_cast<int32_t>(secs) <= 0) {
      vlog.info("Refresh errored or returned 0 lifetime, allocation lost");
      allocated_ = false;
      refreshTimer_.cancel();
      return;
    }
    startRefreshTimer(secs);
  } else if (m.clazz == StunMessage::ErrorResponse) {
    if (!m.checkErrorResponse(vlog)) return;
    retransmitTimer_.cancel();
    refreshTimer_.cancel();
    vlog.info("Refresh errored or returned 0 lifetime, allocation lost");
    allocated_ = false;
  } else {
    vlog.verbose("Received unexpected message class");
  }
}

TurnDgram::Channel* TurnDgram::findChannel(const io::IpInfo& peer) const {
  for (const auto& c : channels_)
    if (c && c->peer == peer) return c.get();
  return nullptr;
}

uint16_t TurnDgram::channelOf(const io::IpInfo& peer) const {
  const Channel* c = findChannel(peer);
  return c ? c->number : 0;
}

void TurnDgram::removeChannel(Channel* channel) {
  if (connected_ == channel) {
    connected_ = nullptr;
    connectedText_ = plat::String();
    connectedEndpoint_ = plat::String();
    connectedHost_ = plat::String();
  }
  for (auto& c : channels_)
    if (c.get() == channel) c.reset();
}

void TurnDgram::createChannel(const io::IpInfo& peer) {
  PLAT_ASSERTF(peer.family() == relayedAddress_.family(),
               "peerAddr.family() == relayedAddr.family()");
  for (const io::NetMask& mask : turnSkipSubnets()) {
    if (mask.match(peer)) {
      vlog.debug("Skipping createChannel to peer %s in invalid subnet", peer.hostString());
      return;
    }
  }
  if (findChannel(peer)) return;
  if (connected_) throw plat::Exception("TURN socket connected to another peer");
  if (static_cast<int32_t>(channels_.size()) >= kMaxChannels)
    throw plat::Exception("Too many TURN channels");
  const auto number = static_cast<uint16_t>(kFirstChannel | channels_.size());
  channels_.push_back(std::make_unique<Channel>(this, number, peer));
  channels_.back()->bind();
}

void TurnDgram::connect(const io::IpInfo& peer) {
  if (connected_) throw plat::Exception("TURN socket already connected");
  Channel* keep = nullptr;
  for (auto& c : channels_) {
    if (!c) continue;
    if (c->peer == peer)
      keep = c.get();
    else
      c.reset();
  }
  if (!keep)
    throw plat::Exception(
        plat::strFormat("No TURN channel for peer address %s", peer.toString()).c_str());
  mux_->connectToTurnServer();
  connected_ = keep;
  connectedText_ = plat::strFormat("%s::%d (%s)", peer.hostString(), peer.port(), "UDP");
  connectedEndpoint_ = plat::String(peer.toString());
  connectedHost_ = plat::String(peer.hostString());
}

void TurnDgram::send(int count, const io::DgramBuf* bufs) {
  if (!allocated_) throw plat::Exception("TURN allocation lost");
  if (!connected_) throw plat::Exception("TURN socket not connected");
  sendChannelData(connected_->number, count, bufs);
}

void TurnDgram::sendTo(int count, const io::DgramBuf* bufs, const io::IpInfo& peer) {
  if (!allocated_) throw plat::Exception("TURN allocation lost");
  if (connected_) {
    if (connected_->peer != peer) throw plat::Exception("TURN socket connected to another peer");
    sendChannelData(connected_->number, count, bufs);
    return;
  }
  const Channel* c = findChannel(peer);
  if (!c)
    throw plat::Exception(
        plat::strFormat("No TURN channel for peer address %s", peer.toString()).c_str());
  sendChannelData(c->number, count, bufs);
}

void TurnDgram::sendChannelData(uint16_t number, int count, const io::DgramBuf* bufs) {
  uint64_t total = 0;
  for (int i = 0; i < count; i++) total += bufs[i].length;
  if (total > static_cast<uint64_t>(kBufferLen - kChannelHeaderLen)) throw rdr::OutStreamFull();
  const uint8_t header[kChannelHeaderLen] = {
      static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
      static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
  // The header and the caller's pieces go to the socket as they are; only
  // a datagram in very many pieces is gathered into one buffer first.
  constexpr int kPieces = 16;
  if (count < kPieces) {
    io::DgramBuf pieces[kPieces];
    pieces[0] = {kChannelHeaderLen, header};
    for (int i = 0; i < count; i++) pieces[i + 1] = bufs[i];
    mux_->sendToServer(count + 1, pieces);
    return;
  }
  uint8_t buf[kBufferLen];
  std::memcpy(buf, header, sizeof header);
  uint32_t at = kChannelHeaderLen;
  for (int i = 0; i < count; i++) {
    if (bufs[i].length) std::memcpy(buf + at, bufs[i].data, bufs[i].length);
    at += bufs[i].length;
  }
  mux_->sendToServer(at, buf);
}

io::DgramBuf TurnDgram::receive() { throw plat::Exception("unsupported"); }

void TurnDgram::setHandler(io::DgramHandler*) { throw plat::Exception("unsupported"); }

const char* TurnDgram::peerEndpoint() { return connected_ ? connectedEndpoint_.c_str() : nullptr; }

const char* TurnDgram::displayName() { return connected_ ? connectedText_.c_str() : nullptr; }

const char* TurnDgram::peerAddress() { return connected_ ? connectedHost_.c_str() : nullptr; }

int32_t TurnDgram::maxDgramSize() {
  int32_t n = mux_->socket()->maxDgramSize();
  if (n > kBufferLen) n = kBufferLen;
  n -= kChannelHeaderLen;
  return n < 0 ? 0 : n;
}

int32_t TurnDgram::safeDgramSize() {
  const int32_t n = mux_->socket()->safeDgramSize() - kChannelHeaderLen;
  return n < 0 ? 0 : n;
}

void TurnDgram::raiseMaxDgramSize(int32_t size, int option) {
  mux_->socket()->raiseMaxDgramSize(size + kChannelHeaderLen, option);
}

int64_t TurnDgram::roundTripTime() { return mux_->socket()->roundTripTime(); }

void TurnDgram::setRoundTripTime(int64_t ticks) { mux_->socket()->setRoundTripTime(ticks); }

uint64_t TurnDgram::byteBudget() {
  if (grantedBandwidth_ < 0) return kNoBudgetLimit;
  return io::reduceByFraction(static_cast<uint64_t>(grantedBandwidth_), maxDgramSize(),
                              kChannelHeaderLen);
}

void TurnDgram::acceptPacket(int32_t length, const uint8_t* data) {
  if (length <= 0) return;
  const uint8_t first = data[0];
  if (first >= 0x40 && first <= 0x7F) {
    if (length < kChannelHeaderLen) return;
    const uint32_t index = (uint32_t(data[0]) << 8 | data[1]) & ~uint32_t{kFirstChannel};
    const int32_t payload = data[2] << 8 | data[3];
    if (index >= channels_.size() || !channels_[index] || !acceptor_) return;
    if (payload + kChannelHeaderLen > length) return;
    try {
      acceptor_->acceptPacket(payload, data + kChannelHeaderLen, channels_[index]->peer);
    } catch (const plat::Exception& e) {
      vlog.error("Read error from acceptor: %s", e.msg());
    }
    return;
  }
  if (first >= 0x80) {
    vlog.debug("Received unexpected packet type %u", unsigned{first} >> 6);
    return;
  }
  // The codec reads from a 4-byte boundary.
  if (reinterpret_cast<uintptr_t>(data) & 3) {
    alignas(4) uint8_t copy[2 * kBufferLen];
    if (length > static_cast<int32_t>(sizeof copy)) return;
    std::memcpy(copy, data, static_cast<size_t>(length));
    receivedStun(length, copy);
  } else {
    receivedStun(length, data);
  }
}

void TurnDgram::receivedStun(int32_t length, const uint8_t* data) {
  StunMessage m(length, data, key_.size(), key_.data());
  if (!m.valid) {
    integrityNotice_.note(m, vlog, "TURN", mux_->serverAddress());
    return;
  }
  m.log(vlog, kDumpLevel, "Received");
  if (m.method == stun::kChannelBind) {
    for (auto& c : channels_) {
      if (c && std::memcmp(c->transactionId, m.transactionId, sizeof m.transactionId) == 0) {
        c->answered(m);
        return;
      }
    }
  } else if (m.method == stun::kData && m.clazz == StunMessage::Indication) {
    receivedData(m);
  } else if (m.method == stun::kRefresh) {
    refreshAnswered(m);
  } else {
    vlog.debug("Received unexpected STUN message");
  }
}

void TurnDgram::receivedData(const StunMessage& m) {
  if (connected_) return;
  StunAttrSlot peer{stun::kXorPeerAddress, nullptr, false};
  StunAttrSlot data{stun::kDataAttr, nullptr, false};
  StunAttrSlot* slots[] = {&peer, &data};
  if (!m.bindAttrs(2, slots)) {
    vlog.debug("Invalid Data indication");
    return;
  }
  if (!acceptor_) return;
  const io::IpInfo from = peer.found->toIpInfo();
  bool known = false;
  for (const auto& c : channels_) known = known || (c && c->peer.sameAddress(from));
  if (!known) return;
  try {
    acceptor_->acceptPacket(data.found->length, data.found->bytes, from);
  } catch (const plat::Exception& e) {
    vlog.error("Read error from acceptor: %s", e.msg());
  }
}

void TurnDgram::packetError(const plat::Exception& e) {
  if (acceptor_) acceptor_->packetError(e);
}

}  // namespace hosted
