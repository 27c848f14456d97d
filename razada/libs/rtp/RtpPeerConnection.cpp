#include "rtp/RtpPeerConnection.h"

#include <algorithm>
#include <cstring>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/PseudoRandomStream.h"
#include "rtp/Receiver.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtpPacket.h"
#include "rtp/SdpSession.h"
#include "rtp/Track.h"

namespace rtp {

namespace {

plat::LogSrc vlog("RtpPeerConnection");

constexpr uint32_t kRfb6 = 0x52464236;  // "RFB6"

template <typename Map>
plat::SharedPtr<Track> lookup(const Map& map, uint32_t ssrc) {
  auto it = map.find(ssrc);
  return it == map.end() ? plat::SharedPtr<Track>() : it->second;
}

}  // namespace

RtpPeerConnectionCallback::~RtpPeerConnectionCallback() = default;

const char* RtpPeerConnection::stateName(State s) {
  static const char* const names[] = {"STABLE", "REMOTE_OFFER", "LOCAL_PRANSWER", "LOCAL_OFFER",
                                      "REMOTE_PRANSWER"};
  auto i = static_cast<size_t>(s);
  return i < 5 ? names[i] : "unknown";
}

RtpPeerConnection::RtpPeerConnection(RtpPeerConnectionCallback* callback,
                                     plat::SharedPtr<io::Dgram> dgram, const char* name)
    : callback_(callback), dgram_(std::move(dgram)) {
  if (name) name_ = name;
  if (dgram_) dgram_->setHandler(this);
}

RtpPeerConnection::~RtpPeerConnection() {
  if (dgram_) dgram_->setHandler(nullptr);
  queueTimer_.cancel();
  offerTimer_.cancel();
  remoteSsrcs_.clear();
  localSsrcs_.clear();
  // Tracks tell the callback as they go, while this object is still whole.
  tracks_.clear();
}

void RtpPeerConnection::setName(const char* name) {
  if (name)
    name_ = name;
  else
    name_.reset();
}

void RtpPeerConnection::setDgram(plat::SharedPtr<io::Dgram> dgram) {
  if (dgram.get() == dgram_.get()) return;
  if (dgram_) dgram_->setHandler(nullptr);
  dgram_ = std::move(dgram);
  safePacketSize_ = -1;
  if (dgram_) dgram_->setHandler(this);
}

Track* RtpPeerConnection::addTrack(ReceiverFactory& factory) {
  plat::SharedPtr<Track> t(new Track(this, factory));
  tracks_.push_back(t);
  sdpPending_ = SdpPending::OFFER;
  if (state_ == State::STABLE) offerTimer_.start(0);
  return t.get();
}

void RtpPeerConnection::requestNegotiation(bool offerNeeded) {
  if (sdpPending_ != SdpPending::OFFER)
    sdpPending_ = offerNeeded ? SdpPending::OFFER : SdpPending::OFFER_OR_ANSWER;
  if (state_ == State::STABLE) offerTimer_.start(0);
}

void RtpPeerConnection::scheduleOffer() {
  if (sdpPending_ != SdpPending::NONE && state_ == State::STABLE) offerTimer_.start(0);
}

void RtpPeerConnection::misuse(const char* op, State allowed1, const State* allowed2) const {
  plat::assertionFailed(plat::AssertionFail("state", __FILE__, __LINE__)
                            .appendf("%s state %s, expected %s/%s", op, stateName(state_),
                                     stateName(allowed1),
                                     allowed2 ? stateName(*allowed2) : "unknown"));
}

void RtpPeerConnection::checkLimits(const SdpSession& desc) const {
  if (desc.media.size() > kMaxSections)
    throw plat::Exception("Unsupported SDP: too many media sections");
  for (const SdpMedia& m : desc.media)
    if (m.ssrcs.size() > kMaxSsrcsPerSection)
      throw plat::Exception("Unsupported SDP: too many SSRCs");
}

std::string RtpPeerConnection::takeLocalOffer() {
  if (state_ != State::STABLE) misuse("takeLocalOffer", State::STABLE, nullptr);
  PLAT_ASSERT(sdpPending_ != SdpPending::NONE);
  pendingLocal_ = createOffer();
  sdpPending_ = SdpPending::NONE;
  offerTimer_.cancel();
  state_ = State::LOCAL_OFFER;
  vlog.info("Sending SDP media stream Offer");
  pendingLocal_->log(vlog);
  return pendingLocal_->toString();
}

void RtpPeerConnection::handleRemoteAnswer(const std::string& text, bool provisional) {
  if (state_ != State::LOCAL_OFFER && state_ != State::REMOTE_PRANSWER)
    throw PLAT_PROTOCOL_ERROR("SDP %s in state %s", "answer", stateName(state_));
  auto answer = std::make_unique<SdpSession>(SdpSession::parse(text));
  vlog.info("Received SDP media stream %sAnswer", provisional ? "Pr" : "");
  answer->log(vlog);
  checkLimits(*answer);
  answer->checkBundle();
  answer->checkAnswer(*pendingLocal_);
  applyAnswer(*answer, *pendingLocal_);
  if (provisional) {
    pendingRemote_ = std::move(answer);
    state_ = State::REMOTE_PRANSWER;
    return;
  }
  currentLocal_ = std::move(pendingLocal_);
  currentRemote_ = std::move(answer);
  pendingRemote_.reset();
  state_ = State::STABLE;
  if (sdpPending_ != SdpPending::NONE) offerTimer_.start(0);
}

bool RtpPeerConnection::handleRemoteOffer(const std::string& text, bool cancelLocal) {
  vlog.info("Received SDP media stream Offer");
  if (state_ == State::LOCAL_OFFER) {
    vlog.info("Simultaneous Offers: %s", cancelLocal ? "cancelling local" : "ignoring remote");
    if (!cancelLocal) return false;
    state_ = State::STABLE;
    pendingLocal_.reset();
    for (auto& t : tracks_) t->clearPendingSsrc();
    sdpPending_ = SdpPending::OFFER;
  }
  if (state_ != State::STABLE)
    throw PLAT_PROTOCOL_ERROR("SDP %s in state %s", "offer", stateName(state_));
  auto offer = std::make_unique<SdpSession>(SdpSession::parse(text));
  offer->log(vlog);
  checkLimits(*offer);
  offer->checkBundle();
  offer->checkOfferPorts();
  pendingRemote_ = std::move(offer);
  state_ = State::REMOTE_OFFER;
  offerTimer_.cancel();
  return true;
}

std::string RtpPeerConnection::takeLocalAnswer(bool provisional) {
  const State pr = State::LOCAL_PRANSWER;
  if (state_ != State::REMOTE_OFFER && state_ != State::LOCAL_PRANSWER)
    misuse("takeLocalAnswer", State::REMOTE_OFFER, &pr);
  const SdpSession& offer = state_ == State::REMOTE_OFFER ? *pendingRemote_ : *currentRemote_;
  std::unique_ptr<SdpSession> answer = createAnswer(offer);
  std::string text = answer->toString();
  currentLocal_ = std::move(answer);
  if (state_ == State::REMOTE_OFFER) currentRemote_ = std::move(pendingRemote_);
  if (provisional) {
    state_ = State::LOCAL_PRANSWER;
  } else {
    state_ = State::STABLE;
    if (sdpPending_ == SdpPending::OFFER_OR_ANSWER)
      sdpPending_ = SdpPending::NONE;
    else if (sdpPending_ == SdpPending::OFFER)
      offerTimer_.start(0);
  }
  vlog.info("Sending SDP media stream %sAnswer", provisional ? "Pr" : "");
  currentLocal_->log(vlog);
  return text;
}

std::unique_ptr<SdpSession> RtpPeerConnection::createOffer() {
  const SdpSession* base = pendingLocal_ ? pendingLocal_.get() : currentLocal_.get();
  uint64_t id, version;
  if (base) {
    id = base->sessionId;
    version = base->sessionVersion + 1;
  } else {
    rdr::PseudoRandomStream random(42, false);
    id = random.readU64() & ~(uint64_t(1) << 63);
    version = 1;
  }
  auto offer = std::make_unique<SdpSession>("-", id, version);
  for (auto& t : tracks_) t->addToOffer(*offer);
  SdpGroup& bundle = offer->bundleGroup();
  for (SdpMedia& m : offer->media) {
    if (!m.mid) m.mid = generateMid(bundle.ids);
    bundle.ids.push_back(*m.mid);
  }
  return offer;
}

std::string RtpPeerConnection::generateMid(const std::vector<std::string>& taken) const {
  rdr::PseudoRandomStream random(42, false);
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  size_t length = 5;
  for (;;) {
    std::string mid;
    for (size_t i = 0; i < length; i++) mid += kChars[random.readUniformU32(62)];
    bool used = std::find(taken.begin(), taken.end(), mid) != taken.end() ||
                std::any_of(tracks_.begin(), tracks_.end(),
                            [&](const plat::SharedPtr<Track>& t) { return t->mid() == mid; });
    if (!used) return mid;
    length = 2 * length + 1;
  }
}

std::unique_ptr<SdpSession> RtpPeerConnection::createAnswer(const SdpSession& offer) {
  auto answer = std::make_unique<SdpSession>("-", offer.sessionId, offer.sessionVersion);
  const SdpGroup& offerBundle = offer.bundleGroup();
  answer->bundleGroup().ids = offerBundle.ids;
  std::vector<plat::SharedPtr<Track>> answered;
  for (const SdpMedia& section : offer.media) {
    if (section.isRtp() && section.mid && offerBundle.contains(*section.mid)) {
      plat::SharedPtr<Track> track = findTrackByMid(section.mid);
      bool isNew = !track;
      if (isNew) {
        track = plat::SharedPtr<Track>(
            new Track(this, mediaKindFromName(section.media.c_str()), "RTP/AVPF"));
        tracks_.push_back(track);
      }
      track->addToAnswer(offer, section, *answer, isNew);
      answered.push_back(track);
    } else {
      answer->media.push_back(SdpMedia::makeRejected(section));
      if (section.mid) answer->bundleGroup().remove(*section.mid);
    }
  }
  setTracks(std::move(answered));
  return answer;
}

void RtpPeerConnection::applyAnswer(const SdpSession& answer, const SdpSession& offer) {
  const SdpGroup& bundle = answer.bundleGroup();
  std::vector<plat::SharedPtr<Track>> answered;
  for (size_t i = 0; i < answer.media.size() && i < offer.media.size(); i++) {
    const SdpMedia& a = answer.media[i];
    if (!a.isRtp() || !a.mid || !bundle.contains(*a.mid)) continue;
    if (a.port == 0 && !a.hasAttribute("bundle-only")) continue;
    plat::SharedPtr<Track> track = findTrackById(offer.media[i].owner);
    if (!track) continue;
    track->applyAnswer(a, offer.media[i]);
    answered.push_back(track);
  }
  setTracks(std::move(answered));
}

void RtpPeerConnection::setTracks(std::vector<plat::SharedPtr<Track>> list) {
  for (auto& old : tracks_) {
    bool kept = std::any_of(list.begin(), list.end(),
                            [&](const plat::SharedPtr<Track>& t) { return t.get() == old.get(); });
    // A local track not negotiated yet stays for the next offer.
    if (!kept && !old->mid()) list.push_back(old);
  }
  remoteSsrcs_.clear();
  localSsrcs_.clear();
  tracks_ = std::move(list);
  for (auto& t : tracks_) {
    if (t->localSsrc()) localSsrcs_[t->localSsrc()] = t;
    for (const SdpSsrc& s : t->media().ssrcs) remoteSsrcs_[s.ssrc] = t;
  }
  handleQueued_ = true;
  queueTimer_.start(0);
}

uint32_t RtpPeerConnection::generateSsrc(size_t count, const uint32_t* excluded) const {
  rdr::PseudoRandomStream random(42, false);
  for (;;) {
    uint32_t v = random.readUniformU32(0xFFFFFFFEu) + 1;
    if (std::find(excluded, excluded + count, v) != excluded + count) continue;
    if (ssrcInUse(v)) continue;
    return v;
  }
}

bool RtpPeerConnection::ssrcInUse(uint32_t ssrc) const {
  for (auto& t : tracks_)
    if ((t->localSsrc() && t->localSsrc() == ssrc) ||
        (t->pendingSsrc() && t->pendingSsrc() == ssrc))
      return true;
  return remoteSsrcs_.count(ssrc) != 0;
}

plat::SharedPtr<Track> RtpPeerConnection::findTrackByMid(const OptString& mid) const {
  for (auto& t : tracks_)
    if (t->mid() == mid) return t;
  return {};
}

plat::SharedPtr<Track> RtpPeerConnection::findTrackById(const std::array<uint8_t, 16>& id) const {
  for (auto& t : tracks_)
    if (t->id() == id) return t;
  return {};
}

bool RtpPeerConnection::hasTrackWithMid(const OptString& mid) const {
  return static_cast<bool>(findTrackByMid(mid));
}

plat::SharedPtr<Track> RtpPeerConnection::remoteTrack(uint32_t ssrc) const {
  return lookup(remoteSsrcs_, ssrc);
}

plat::SharedPtr<Track> RtpPeerConnection::localTrack(uint32_t ssrc) const {
  return lookup(localSsrcs_, ssrc);
}

bool RtpPeerConnection::timerExpired(plat::Timer* timer) {
  if (timer == &offerTimer_) {
    std::string offer = takeLocalOffer();
    if (callback_) callback_->sendOffer(offer);
  } else {
    processQueued();
  }
  return false;
}

// Routing.

void RtpPeerConnection::dgramReadable(io::Dgram* dgram) { handleDgrams(dgram); }

void RtpPeerConnection::handleDgrams(io::Dgram* dgram) {
  try {
    if (handleQueued_) processQueued();
    const int32_t batch = io::dgramBatchSizeParam().value();
    for (int32_t i = 0; i < batch; i++) {
      io::DgramBuf d = dgram->receive();
      if (!d.data || d.length < 4) break;
      bool dealt =
          isRtcp(d.length, d.data) ? handleRtcp(d.length, d.data) : handleRtp(d.length, d.data);
      if (!dealt) queuePacket(d.length, d.data);
    }
  } catch (plat::Exception& e) {
    char text[plat::Exception::kMsgSize];
    vlog.info("Error handling packet: %s", plat::exceptionText(text, e, ""));
  }
}

bool RtpPeerConnection::handleRtp(size_t length, const uint8_t* bytes) {
  RtpPacket p(length, bytes);
  if (!p.valid) return true;
  if (plat::SharedPtr<Track> t = remoteTrack(p.ssrc)) {
    t->receiveRtp(p);
    return true;
  }
  if (plat::SharedPtr<Track> t = localTrack(p.ssrc)) t->handleSsrcCollision();
  logger_.log(1, "Received RTP packet with unknown SSRC");
  return false;
}

bool RtpPeerConnection::handleRtcp(size_t length, const uint8_t* bytes) {
  RtcpReader r(length, bytes);
  if (!r.valid || r.items.empty()) return true;
  bool unknown = false;
  for (const RtcpReader::Item& item : r.items) {
    if (item.type != 205 || item.count != 1) continue;
    plat::SharedPtr<Track> media = localTrack(item.mediaSsrc);
    plat::SharedPtr<Track> sender = remoteTrack(item.ssrc);
    if (media && sender && media.get() == sender.get())
      media->handleNack(static_cast<uint32_t>(item.nackSeqs.size()), item.nackSeqs.data());
    else
      unknown = true;
  }
  for (const RtcpReader::Item& item : r.items) {
    plat::SharedPtr<Track> sender = remoteTrack(item.ssrc);
    switch (item.type) {
      case 200:
      case 201:
      case 207:
        if (sender)
          sender->handleReport(item);
        else
          unknown = true;
        break;
      case 202:
        break;
      case 203: {
        for (uint32_t s : item.byeSsrcs) remoteSsrcs_.erase(s);
        if (vlog.wants(plat::LogSrc::kDebug)) {
          std::string list;
          for (uint32_t s : item.byeSsrcs) {
            if (!list.empty()) list += ",";
            list += std::to_string(s);
          }
          vlog.debug("Received BYE (SSRC=%s reason=%s)", list.c_str(),
                     item.byeReason ? item.byeReason->c_str() : "<unknown>");
        }
        break;
      }
      case 204:
        if (item.appName != kRfb6 || item.count != 0)
          logger_.log(1, "Received unknown RTCP packet");
        else if (sender)
          sender->handleResumeAck(item.pauseId);
        else
          unknown = true;
        break;
      case 205:
        if (item.count != 9 || item.pauseResume > RtcpReader::REFUSED) break;
        if (item.pauseResume <= RtcpReader::RESUME) {
          if (plat::SharedPtr<Track> t = localTrack(item.targetSsrc))
            t->handlePauseRequest(item);
          else
            unknown = true;
        } else if (item.ssrc == item.targetSsrc) {
          if (sender)
            sender->handlePaused(item);
          else
            unknown = true;
        }
        break;
      case 206:
        if (item.count != 4) break;
        if (plat::SharedPtr<Track> t = localTrack(item.mediaSsrc);
            t && sender && t.get() == sender.get())
          t->handleFir(static_cast<uint32_t>(item.firSsrcs.size()), item.firSsrcs.data());
        else
          unknown = true;
        break;
      default:
        logger_.log(1, "Received unknown RTCP packet");
        break;
    }
  }
  if (unknown) logger_.log(1, "Received RTCP packet with unknown SSRC");
  return !unknown;
}

void RtpPeerConnection::queuePacket(size_t length, const uint8_t* bytes) {
  if (length > sizeof(Queued::bytes) || queue_.size() >= kQueueMax) return;
  if (!queueTimer_.isRunning()) queueTimer_.start(kQueueMs);
  // The slot is written in place: a ring that has grown takes no allocation.
  queue_.pushBack(Queued());
  Queued& q = queue_[queue_.size() - 1];
  q.length = static_cast<uint32_t>(length);
  memcpy(q.bytes, bytes, length);
}

void RtpPeerConnection::processQueued() {
  queueTimer_.cancel();
  const uint32_t n = queue_.size();
  taken_.resize(n);
  for (uint32_t i = 0; i < n; i++) {
    taken_[i].length = queue_[i].length;
    memcpy(taken_[i].bytes, queue_[i].bytes, queue_[i].length);
  }
  queue_.clear();
  if (n) logger_.log(1, "%s %u queued packet(s)", handleQueued_ ? "Handling" : "Discarding", n);
  if (!handleQueued_) return;
  handleQueued_ = false;
  for (uint32_t i = 0; i < n; i++) {
    const Queued& q = taken_[i];
    bool dealt =
        isRtcp(q.length, q.bytes) ? handleRtcp(q.length, q.bytes) : handleRtp(q.length, q.bytes);
    if (!dealt) queuePacket(q.length, q.bytes);
  }
}

int32_t RtpPeerConnection::maxPacketSize() {
  int32_t m = dgram_ ? dgram_->maxDgramSize() : 0;
  if (m >= 1) return std::clamp(m, 128, 1500);
  if (safePacketSize_ == -1)
    safePacketSize_ = std::clamp(dgram_ ? dgram_->safeDgramSize() : 0, 512, 1200);
  return safePacketSize_;
}

void RtpPeerConnection::sendRtcp(size_t length, const uint8_t* bytes, const char* kind) {
  if (!dgram_) return;
  try {
    dgram_->sendBytes(bytes, static_cast<uint32_t>(length));
  } catch (plat::Exception& e) {
    char text[plat::Exception::kMsgSize];
    plat::exceptionText(text, e, "");
    if (lastRtcpSendError_ && *lastRtcpSendError_ == text) return;
    vlog.info("Error sending RTCP %s packet: %s", kind, text);
    lastRtcpSendError_ = text;
  }
}

}  // namespace rtp
