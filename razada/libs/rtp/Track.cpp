#include "rtp/Track.h"

#include <algorithm>
#include <cstdlib>

#include "io/Dgram.h"
#include "plat/Assert.h"
#include "plat/Base64.h"
#include "plat/LogSrc.h"
#include "plat/Uuid.h"
#include "rdr/PseudoRandomStream.h"
#include "rtp/MediaClock.h"
#include "rtp/Receiver.h"
#include "rtp/RtcpWriter.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/SdpSession.h"

namespace rtp {

namespace {

plat::LogSrc vlog("Track");

int32_t satAdd(int32_t a, int64_t b) {
  int64_t v = int64_t(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

const char* pauseTypeName(uint8_t t) {
  static const char* const names[] = {"PAUSE", "RESUME", "PAUSED", "PAUSE_REFUSED"};
  return t < 4 ? names[t] : "UNKNOWN";
}

SdpMedia::Direction swapBits(SdpMedia::Direction d) {
  int v = static_cast<int>(d);
  return static_cast<SdpMedia::Direction>((v & 1) << 1 | (v & 2) >> 1);
}

bool sameKind(const SdpFormat& a, const SdpFormat& b) {
  return a.encodingName == b.encodingName && a.clockRate == b.clockRate &&
         a.encodingParams == b.encodingParams;
}

}  // namespace

void ReceiveStats::update(const RtpPacket& p, int64_t now, int32_t clockRate,
                          RtpDebugLogger& logger) {
  const uint16_t seq = p.sequenceNumber;
  if (p.ssrc != remoteSsrc) {
    logger.log(1, "SSRC changed (%u -> %u)", remoteSsrc, p.ssrc);
    reset(p.ssrc);
    extendedHighestSeq = seq;
    expectedSeq = seq;
    pausedSeq = static_cast<uint16_t>(seq - 1);
  }
  if (!seqValid) extendedHighestSeq = seq;
  int16_t d = static_cast<int16_t>(static_cast<uint16_t>(seq - extendedHighestSeq));
  if (d > 0) extendedHighestSeq += static_cast<uint32_t>(d);

  if (clockRate > 0) {
    unsigned __int128 q = static_cast<unsigned __int128>(now < 0 ? 0 : now) *
                          static_cast<uint32_t>(clockRate) / 10000000u;
    uint32_t arrival = q > UINT64_MAX ? 0xFFFFFFFFu : static_cast<uint32_t>(q);
    uint32_t transit = arrival - p.timestamp;
    if (transitValid && lastPayloadType == p.payloadType) {
      int64_t dv = std::llabs(static_cast<int32_t>(transit - lastTransit));
      if (dv < int64_t(300) * clockRate) {
        if (jitter == 0)
          jitter = static_cast<uint32_t>(dv);
        else
          jitter = static_cast<uint32_t>(int64_t(jitter) + (dv - int64_t(jitter)) / 16);
      }
    }
    lastTransit = transit;
    lastPayloadType = p.payloadType;
    transitValid = true;
  }

  if (seqValid) {
    int32_t delta = static_cast<int16_t>(static_cast<uint16_t>(seq - expectedSeq));
    if (std::abs(delta) < 1000) {
      if (delta != 0) logger.log(2, "Lost packets: %d", delta > 0 ? delta : -1);
      int32_t inc = delta >= 0 ? delta : -1;
      cumulativeLost = satAdd(cumulativeLost, inc);
      intervalLost = satAdd(intervalLost, inc);
      if (delta >= 0) {
        intervalExpected = satAdd(intervalExpected, int64_t(delta) + 1);
        expectedSeq = static_cast<uint16_t>(seq + 1);
      }
    } else {
      expectedSeq = static_cast<uint16_t>(seq + 1);
    }
  } else {
    intervalExpected = satAdd(intervalExpected, 1);
    expectedSeq = static_cast<uint16_t>(seq + 1);
  }
  seqValid = true;
}

ReportBlock ReceiveStats::makeReportBlock(int64_t now) {
  ReportBlock b;
  b.ssrc = remoteSsrc;
  b.extendedHighestSeq = extendedHighestSeq;
  b.jitter = jitter;
  if (srSeen) {
    b.lsr = compactNtp(lastSrNtp);
    b.dlsr = static_cast<uint32_t>((now - lastSrArrival) * 65536 / 10000000);
  }
  if (intervalExpected != 0)
    b.fractionLost = static_cast<uint8_t>(
        std::clamp<int64_t>(int64_t(intervalLost) * 256 / intervalExpected, 0, 255));
  intervalLost = intervalExpected = 0;
  b.cumulativeLost = std::clamp(cumulativeLost, -8388608, 8388607);
  return b;
}

Track::Track(RtpPeerConnection* pc, uint32_t kind, const char* profile)
    : pc_(pc), kind_(kind), profile_(profile ? profile : "") {
  plat::Uuid u;
  plat::Uuid::generate(u);
  std::copy(u.bytes, u.bytes + 16, id_.begin());
  rdr::PseudoRandomStream random(42, false);
  ownPauseId_ = static_cast<uint16_t>(random.readUniformU32(65536));
  plat::Uuid c;
  plat::Uuid::generate(c);
  cname_ = plat::base64Encode(12, c.bytes).c_str();
}

Track::Track(RtpPeerConnection* pc, ReceiverFactory& factory)
    : Track(pc, mediaKindFromName(factory.mediaType()), "RTP/AVPF") {
  pendingSsrc_ = pc_->generateSsrc(0, nullptr);
  receiver_ = factory.create(this);
}

Track::~Track() {
  receiver_.reset();
  if (RtpPeerConnectionCallback* cb = pc_->callback()) cb->trackRemoved(this);
  reportTimer_.cancel();
  retryTimer_.cancel();
}

void Track::requestKeyFrame() {
  if (receiver_) receiver_->requestKeyFrame();
}

OptString Track::description() { return receiver_ ? receiver_->description() : OptString(); }

const char* Track::name() const { return pc_->name(); }

io::Dgram* Track::dgram() const { return pc_->dgram(); }

void Track::wantsMediaChanged() {
  if (!retryTimer_.isRunning()) updatePauseState(requestInterval());
}

int32_t Track::requestInterval() const {
  io::Dgram* d = pc_->dgram();
  int64_t rttMs = d ? d->roundTripTime() / 10000 : 0;
  return rttMs < 201 ? 200 : static_cast<int32_t>(std::min<int64_t>(2 * rttMs, INT32_MAX));
}

size_t Track::rtcpLimit() const { return std::min<size_t>(pc_->maxPacketSize(), 1500); }

void Track::receiveRtp(const RtpPacket& packet) {
  logger_.log(2, "Received pkt %hu (%dB, %u ts)", packet.sequenceNumber,
              static_cast<int>(packet.payloadLength), packet.timestamp);
  int64_t now = mediaNow();
  const SdpFormat* format = media_.findFormat(packet.payloadType);
  stats_.update(packet, now, format ? format->clockRate : 0, logger_);
  if (paused_ &&
      static_cast<int16_t>(static_cast<uint16_t>(packet.sequenceNumber - stats_.pausedSeq)) > 0) {
    paused_ = false;
    requestPauseId_++;
    if (receiver_) receiver_->stateChanged();
    updatePauseState(requestInterval());
  }
  bool sendNow = false;
  if (receiver_ && receives() && !paused_) receiver_->handleRtp(packet, sendNow);
  packetsSinceReport_++;
  sendReports(now, sendNow);
}

void Track::sendReports(int64_t now, bool forceRr) {
  const uint32_t threshold = kind_ == kMediaAudio ? 10 : 3;
  const bool reporting = receiver_ && receives() && stats_.remoteSsrc != 0;
  if (reporting && (forceRr || packetsSinceReport_ >= threshold)) {
    packetsSinceReport_ = 0;
    reportTimer_.cancel();
  } else {
    if (packetsSinceReport_ != 0 && reporting && !reportTimer_.isRunning())
      reportTimer_.start(kind_ == kMediaAudio ? 100 : 8);
    return;
  }
  uint8_t buf[1500];
  const size_t limit = rtcpLimit();
  RtcpWriter w(buf, limit);
  ReportBlock block = stats_.makeReportBlock(now);
  w.writeRr(localSsrc_, 1, &block);
  w.writeXrRrtr(localSsrc_, ntpFromTicks(now));
  logger_.log(2, "Sent ack %u seq, %d total packets lost", block.extendedHighestSeq,
              block.cumulativeLost);
  bool done = receiver_->writeFeedback(w);
  pc_->sendRtcp(w.length(), buf, "RR");
  while (!done) {
    RtcpWriter more(buf, limit);
    done = receiver_->writeFeedback(more);
    pc_->sendRtcp(more.length(), buf, "NACKS");
  }
}

void Track::handleReport(const RtcpReader::Item& item) {
  if (item.ssrc != stats_.remoteSsrc) stats_.reset(item.ssrc);
  int64_t now = mediaNow();
  if (item.type == 200) {
    stats_.lastSrNtp = item.ntpTimestamp;
    stats_.lastSrArrival = now;
    stats_.srSeen = true;
  }
  for (const ReportBlock& b : item.reportBlocks) {
    if (b.ssrc != localSsrc_ || b.lsr == 0) continue;
    if ((b.cumulativeLost >= 4194304 || b.cumulativeLost <= -4194304) && pendingSsrc_ == 0) {
      pendingSsrc_ = pc_->generateSsrc(0, nullptr);
      pc_->requestNegotiation(true);
    }
  }
  for (const XrBlock& x : item.xrBlocks) {
    if (x.blockType != 5 || x.dlrrCount < 1 || x.ssrc != localSsrc_ || !receiver_) continue;
    int32_t rtt = static_cast<int32_t>(compactNtp(ntpFromTicks(now)) - (x.lrr + x.dlrr));
    rtt = std::clamp(rtt, 0, 0x3C0000);
    receiver_->roundTripMeasured(now, int64_t(rtt) * 10000000 / 65536, 0);
  }
}

void Track::handleNack(uint32_t, const uint16_t*) {}

void Track::handleFir(uint32_t, const uint32_t*) {}

void Track::handlePauseRequest(const RtcpReader::Item& item) {
  PLAT_ASSERT(item.pauseResume == RtcpReader::PAUSE || item.pauseResume == RtcpReader::RESUME);
  logger_.log(1, "%s peerSsrc=%u mySsrc=%u id=%u seq=%u myId=%u",
              item.pauseResume == RtcpReader::PAUSE ? "PAUSE" : "RESUME", item.ssrc, localSsrc_,
              item.pauseId, item.pausedSeq, ownPauseId_);
  vlog.debug("ignoring %s request on inactive track %u", pauseTypeName(item.pauseResume),
             localSsrc_);
}

void Track::updatePauseState(int32_t intervalMs) {
  if (receiver_ && receives()) {
    bool want = receiver_->wantsMedia();
    if (paused_ == want) {
      const char* what = want ? "RESUME" : "PAUSE";
      vlog.debug("SSRC %u: %s request sent to %u, ID %u", localSsrc_, what, stats_.remoteSsrc,
                 requestPauseId_);
      uint8_t buf[1500];
      RtcpWriter w(buf, 1500);
      w.writePauseResume(localSsrc_, stats_.remoteSsrc,
                         want ? RtcpReader::RESUME : RtcpReader::PAUSE, requestPauseId_);
      pc_->sendRtcp(w.length(), buf, what);
      retryTimer_.start(intervalMs);
      return;
    }
  }
  retryTimer_.cancel();
}

bool Track::timerExpired(plat::Timer* timer) {
  if (timer == &reportTimer_) {
    sendReports(mediaNow(), true);
  } else {
    int64_t next = int64_t(retryTimer_.intervalMs()) * 2;
    updatePauseState(static_cast<int32_t>(std::clamp<int64_t>(next, 1, 10000)));
  }
  return false;
}

void Track::handlePaused(const RtcpReader::Item& item) {
  PLAT_ASSERT(item.pauseResume == RtcpReader::PAUSED || item.pauseResume == RtcpReader::REFUSED);
  logger_.log(1, "%s notification peerSsrc=%u mySsrc=%u id=%u seq=%u peerId=%u",
              pauseTypeName(item.pauseResume), item.ssrc, localSsrc_, item.pauseId, item.pausedSeq,
              requestPauseId_);
  if (item.pauseResume == RtcpReader::PAUSED) {
    int16_t d = static_cast<int16_t>(static_cast<uint16_t>(item.pauseId - requestPauseId_));
    if (d < 0 || (d == 0 && paused_)) return;
    vlog.debug("Paused notification received from %u", item.ssrc);
    paused_ = true;
    requestPauseId_ = item.pauseId;
    if (item.ssrc != stats_.remoteSsrc) stats_.reset(item.ssrc);
    stats_.pausedSeq = item.pausedSeq;
    if (receiver_) {
      receiver_->pausedAt(item.ssrc, static_cast<uint16_t>(item.pausedSeq));
      receiver_->stateChanged();
      sendReports(mediaNow(), true);
    }
  } else if (item.pauseId == requestPauseId_) {
    retryTimer_.start(10000);
    vlog.debug("PAUSE/RESUME request refused by %u, backing off", item.ssrc);
    return;
  } else {
    requestPauseId_ = item.pauseId;
    vlog.debug("PAUSE/RESUME request refused by %u, retrying with fresh pause ID", item.ssrc);
  }
  updatePauseState(requestInterval());
}

void Track::handleResumeAck(uint16_t pauseId) {
  vlog.debug("Resume ack ID %u", pauseId);
  if (!paused_ || pauseId != requestPauseId_) return;
  paused_ = false;
  requestPauseId_ = static_cast<uint16_t>(pauseId + 1);
  if (receiver_) receiver_->stateChanged();
  updatePauseState(requestInterval());
}

void Track::sendBye(const char* reason) {
  uint8_t buf[1500];
  RtcpWriter w(buf, rtcpLimit());
  w.writeBye(localSsrc_, reason);
  pc_->sendRtcp(w.length(), buf, "BYE");
}

void Track::applyPendingSsrc(bool noReport) {
  if (pendingSsrc_ == 0) return;
  if (localSsrc_ != 0) sendBye("Changed SSRC");
  localSsrc_ = pendingSsrc_;
  pendingSsrc_ = 0;
  stats_.reset();
  if (receiver_ && !noReport) sendReports(mediaNow(), true);
}

void Track::handleSsrcCollision() {
  if (localSsrc_ == 0) return;
  sendBye("Collision detected");
  localSsrc_ = pc_->generateSsrc(0, nullptr);
  pendingSsrc_ = 0;
  stats_.reset();
  mediaChanged();
  pc_->requestNegotiation(true);
}

void Track::checkConflict(const std::vector<SdpFormat>& formats) {
  // A payload type that now names another format calls for a new SSRC.
  if (pendingSsrc_ == 0 && media_.formatsConflict(formats))
    pendingSsrc_ = pc_->generateSsrc(0, nullptr);
}

void Track::mediaChanged() {
  if (media_.ssrcs.empty())
    stats_.reset();
  else if (stats_.remoteSsrc == 0 || !media_.hasSsrc(stats_.remoteSsrc))
    stats_.reset(media_.ssrcs[0].ssrc);
  if (receiver_) receiver_->mediaUpdated();
  if (RtpPeerConnectionCallback* cb = pc_->callback()) cb->trackChanged(this);
}

std::vector<SdpRtcpFb> Track::feedbackTypes() const {
  std::vector<SdpRtcpFb> out;
  if (kind_ == kMediaVideo) {
    out.push_back({-1, "nack", std::nullopt, std::nullopt});
    out.push_back({-1, "ccm", "fir", std::nullopt});
  }
  out.push_back({-1, "ccm", "pause", "nowait"});
  return out;
}

void Track::addSessionAttributes(SdpMedia& section) {
  if (mid_) section.mid = mid_;
  uint32_t s = pendingSsrc_ ? pendingSsrc_ : localSsrc_;
  if (s) section.ssrcs.push_back(SdpSsrc{s, cname_, {}});
  section.attributes.push_back("rtcp-mux");
  section.attributes.push_back("rtcp-rsize");
}

void Track::reofferFormats(SdpMedia& section) {
  int32_t next = 96;
  for (const SdpFormat& f : section.formats) next = std::max(next, f.payloadType + 1);
  for (const SdpFormat& f : acceptedFormats_) {
    bool held = std::any_of(section.formats.begin(), section.formats.end(),
                            [&](const SdpFormat& g) { return sameKind(f, g); });
    if (held) continue;
    if (receiver_) {
      receiver_->offerFormat(f, section, next);
    } else {
      SdpFormat copy = f;
      copy.payloadType = next++;
      section.formats.push_back(std::move(copy));
    }
  }
}

void Track::addToOffer(SdpSession& offer) {
  SdpMedia m;
  const char* kindName = mediaKindName(kind_);
  m.media = kindName ? kindName : "";
  m.protocol = profile_;
  m.port = 9;
  m.owner = id_;
  int32_t next = 96;
  if (receiver_) receiver_->addOffer(m, next);
  if (kind_ == kMediaAudio) reofferFormats(m);
  checkConflict(m.formats);
  m.feedback = feedbackTypes();
  m.direction = receiver_ ? SdpMedia::Direction::RecvOnly : SdpMedia::Direction::Inactive;
  addSessionAttributes(m);
  offer.media.push_back(std::move(m));
}

void Track::addToAnswer(const SdpSession& offer, const SdpMedia& offered, SdpSession& answer,
                        bool isNew) {
  if (isNew) {
    if (RtpPeerConnectionCallback* cb = pc_->callback()) cb->remoteTrackAdded(this);
  }
  std::vector<SdpFormat> answerFormats, accepted;
  if (receiver_) receiver_->filterFormats(offered.formats, answerFormats, accepted);
  const bool anyAccepted = receiver_ && !answerFormats.empty();
  if (!anyAccepted) answerFormats = accepted = offered.formats;
  if (!mid_) mid_ = offered.mid;

  SdpMedia a;
  const char* kindName = mediaKindName(kind_);
  a.media = kindName ? kindName : "";
  a.protocol = profile_;
  a.port = 9;
  acceptedFormats_ = accepted;
  a.formats = answerFormats;
  checkConflict(a.formats);
  a.feedback = SdpRtcpFb::intersect(offered.feedback, feedbackTypes());
  const bool peerSends = (static_cast<int>(offered.direction) & 1) != 0;
  a.direction =
      anyAccepted && peerSends ? SdpMedia::Direction::RecvOnly : SdpMedia::Direction::Inactive;
  uint32_t s = pendingSsrc_ ? pendingSsrc_ : localSsrc_;
  if (s && offer.hasSsrc(s)) {
    std::vector<uint32_t> taken = offer.allSsrcs();
    pendingSsrc_ = pc_->generateSsrc(taken.size(), taken.data());
  }
  applyPendingSsrc((static_cast<int>(a.direction) & 2) != 0);
  addSessionAttributes(a);

  media_ = a;
  media_.formats = accepted;
  media_.direction = swapBits(a.direction);
  media_.ssrcs = offered.ssrcs;
  answer.media.push_back(std::move(a));
  mediaChanged();
}

void Track::applyAnswer(const SdpMedia& answered, const SdpMedia& offered) {
  if (!mid_) mid_ = answered.mid;
  checkConflict(answered.formats);
  applyPendingSsrc(receiver_ && (static_cast<int>(offered.direction) & 1) != 0);
  media_ = answered;
  mediaChanged();
}

}  // namespace rtp
