#include "rtp/VideoReceiver.h"

#include <algorithm>

#include "io/Dgram.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rtp/MediaClock.h"
#include "rtp/RtcpWriter.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/Track.h"

namespace rtp {

namespace {
plat::LogSrc vlog("RtpVideoReceiver");
}  // namespace

VideoSink::~VideoSink() = default;

void VideoSink::setDisplaying(bool displaying) {
  if (displaying == displaying_) return;
  displaying_ = displaying;
  if (displayingCallback_) displayingCallback_->displayingChanged();
}

VideoDecoder::~VideoDecoder() = default;
VideoCodecInfo::~VideoCodecInfo() = default;
VideoDecoderFactory::~VideoDecoderFactory() = default;

VideoReceiver::VideoReceiver(Track* track, VideoSink& sink, VideoDecoderFactory& decoderFactory)
    : Receiver(track),
      factory_(decoderFactory),
      logger_(track->logger()),
      buffer_(this, track->logger()),
      created_(mediaNow()),
      lastSwitch_(created_) {
  setSink(&sink);
}

VideoReceiver::~VideoReceiver() {
  if (sink_) {
    sink_->setDisplayingCallback(nullptr);
    decoder_.reset();
    sink_->streamStopped();
    sink_ = nullptr;
  }
  switchTo(decoding_);
  const int64_t session = std::max<int64_t>(mediaNow() - created_, 1);
  logger_.log(0, "Session time:  %4.2fs", double(session) / 1e7);
  logger_.log(0, "Time decoding: %4.1f%%", 100.0 * double(decodingTicks_) / double(session));
  logger_.log(0, "Time waiting:  %4.1f%%", 100.0 * double(waitingTicks_) / double(session));
  logger_.log(0, "Frames rendered:                %llu",
              static_cast<unsigned long long>(framesRendered_));
  logger_.log(0, "Packets NACKed:                 %llu",
              static_cast<unsigned long long>(packetsNacked_));
}

void VideoReceiver::setSink(VideoSink* sink) {
  if (sink_) sink_->setDisplayingCallback(nullptr);
  decoder_.reset();
  sink_ = sink;
  if (sink_) sink_->setDisplayingCallback(this);
}

void VideoReceiver::mediaUpdated() {
  if (decoder_) {
    const SdpFormat* f = track_->media().findFormat(decoder_->payloadType());
    if (!f || f->encodingName != decoder_->encodingName() ||
        f->clockRate != decoder_->clockRate() || f->encodingParams != decoder_->encodingParams()) {
      decoder_.reset();
      description_.reset();
    }
  }
  stateChanged();
}

void VideoReceiver::stateChanged() {
  const bool now = track_->receives() && !track_->paused();
  if (now == active_) return;
  active_ = now;
  if (!now) finishFrame();
}

void VideoReceiver::addOffer(SdpMedia& media, int32_t& nextPayloadType) {
  factory_.getCodecInfo().addOffer(media, nextPayloadType);
}

bool VideoReceiver::acceptFormat(const SdpFormat& offered, SdpFormat& answer) {
  return factory_.getCodecInfo().accept(offered, answer);
}

bool VideoReceiver::wantsMedia() { return sink_ && sink_->displaying(); }

void VideoReceiver::displayingChanged() {
  if (track_) track_->wantsMediaChanged();
}

void VideoReceiver::adoptSsrc(uint32_t ssrc, uint16_t seq) {
  if (ssrc == remoteSsrc_) return;
  remoteSsrc_ = ssrc;
  buffer_.reset(seq);
  lastTimestamp_ = 0;
  frameTimestamp_ = 0;
  nacks_.clear();
  finishFrame();
  decoder_.reset();
  description_.reset();
}

void VideoReceiver::handleRtp(const RtpPacket& packet, bool& sendFeedbackNow) {
  PLAT_ASSERT(sink_);
  totalBytes_ += packet.payloadLength;
  sink_->dataReceived(false, totalBytes_);
  adoptSsrc(packet.ssrc, packet.sequenceNumber);
  payloadType_ = packet.payloadType;
  if (packet.timestamp != lastTimestamp_ || packet.marker) sendFeedbackNow = true;
  lastTimestamp_ = packet.timestamp;
  buffer_.receive(packet);
}

void VideoReceiver::handlePacket(bool marker, uint8_t payloadType, uint16_t seq, uint32_t timestamp,
                                 const uint8_t* payload, uint32_t length) {
  if (timestamp != frameTimestamp_) finishFrame();
  frameTimestamp_ = timestamp;
  decodePacket(payloadType, seq, payload, length);
  if (marker) finishFrame();
}

void VideoReceiver::finishFrame() {
  if (framePackets_)
    logger_.log(1, "Rendering frame (%d pkts, %u ts)", framePackets_, frameTimestamp_);
  else
    logger_.log(1, "Rendering empty frame (%u ts)", frameTimestamp_);
  if (!sink_) return;
  sink_->dataReceived(true, totalBytes_);
  if (framePackets_) {
    framesRendered_++;
    sink_->frameComplete();
    framePackets_ = 0;
  }
}

void VideoReceiver::switchTo(bool decoding) {
  const int64_t now = mediaNow();
  (decoding_ ? decodingTicks_ : waitingTicks_) += now - lastSwitch_;
  lastSwitch_ = now;
  decoding_ = decoding;
}

void VideoReceiver::decodePacket(uint8_t payloadType, uint16_t seq, const uint8_t* payload,
                                 uint32_t length) {
  switchTo(true);
  // Back to waiting on every way out, also when an error propagates.
  struct Waiting {
    VideoReceiver* r;
    ~Waiting() { r->switchTo(false); }
  } waiting{this};
  if (framePackets_ == 0) sink_->frameStarted();
  framePackets_++;
  try {
    if (!decoder_ || decoder_->payloadType() != payloadType) {
      const SdpFormat* f = track_->media().findFormat(payloadType);
      if (!f) {
        if (unknownTypes_.insert(payloadType).second)
          vlog.debug("Unknown payload type %d", payloadType);
        return;
      }
      decoder_.reset();
      decoder_ = factory_.createDecoder(*sink_, *f);
    }
    decoder_->decode(seq, length, payload);
    description_ = decoder_->description();
    if (!description_) description_ = decoder_->encodingName();
  } catch (const plat::Exception& e) {
    vlog.error("Error decoding packet: %s", e.msg());
  }
}

void VideoReceiver::requestPacket(uint16_t seq) {
  if (nacks_.size() >= kMaxPendingNacks) return;
  logger_.log(2, "NACKing pkt: %hu", seq);
  nacks_.push_back(seq);
  packetsNacked_++;
}

bool VideoReceiver::negotiated(const SdpRtcpFb& want, bool exact) const {
  const auto& fb = track_->media().feedback;
  return std::any_of(fb.begin(), fb.end(),
                     [&](const SdpRtcpFb& e) { return SdpRtcpFb::matches(e, want, exact); });
}

bool VideoReceiver::writeFeedback(RtcpWriter& writer) {
  if (nacks_.empty()) return true;
  if (!negotiated({-1, "nack", std::nullopt, std::nullopt}, true)) {
    nacks_.clear();
    return true;
  }
  logger_.log(2, "Sending NACKs (%u)", static_cast<unsigned>(nacks_.size()));
  while (!nacks_.empty()) {
    uint32_t done = writer.writeNack(track_->localSsrc(), remoteSsrc_,
                                     static_cast<uint32_t>(nacks_.size()), nacks_.data());
    if (done == 0) return false;
    nacks_.erase(nacks_.begin(), nacks_.begin() + done);
  }
  return true;
}

void VideoReceiver::requestKeyFrame() {
  if (!negotiated({payloadType_, "ccm", "fir", std::nullopt}, false)) return;
  uint8_t buf[1500];
  RtcpWriter w(buf, sizeof buf);
  w.writeFir(track_->localSsrc(), remoteSsrc_, firSeq_++);
  track_->peerConnection()->sendRtcp(w.length(), w.data(), "FIR");
}

void VideoReceiver::pausedAt(uint32_t peerSsrc, uint16_t seq) {
  adoptSsrc(peerSsrc, static_cast<uint16_t>(seq + 1));
  if (!seqBefore(seq, buffer_.nextSeq())) {
    logger_.log(1, "Flushing buffer due to pause");
    buffer_.flushUpTo(static_cast<uint16_t>(seq + 1));
  }
}

void VideoReceiver::roundTripMeasured(int64_t, int64_t roundTrip, int32_t) {
  const Sample s{framesRendered_, roundTrip};
  const uint64_t win = kRoundTripWindow;
  if (!rttInitialised_ || roundTrip >= rtt_[0].value || s.frame - rtt_[2].frame > win) {
    rtt_[0] = rtt_[1] = rtt_[2] = s;
    rttInitialised_ = true;
  } else {
    if (roundTrip >= rtt_[1].value)
      rtt_[1] = rtt_[2] = s;
    else if (roundTrip >= rtt_[2].value)
      rtt_[2] = s;
    const uint64_t dt = s.frame - rtt_[0].frame;
    if (dt > win) {
      rtt_[0] = rtt_[1];
      rtt_[1] = rtt_[2];
      rtt_[2] = s;
      if (s.frame - rtt_[0].frame > win) {
        rtt_[0] = rtt_[1];
        rtt_[1] = rtt_[2];
        rtt_[2] = s;
      }
    } else if (rtt_[1].frame == rtt_[0].frame && dt > win / 4) {
      rtt_[1] = rtt_[2] = s;
    } else if (rtt_[2].frame == rtt_[1].frame && dt > win / 2) {
      rtt_[2] = s;
    }
  }
  if (io::Dgram* d = track_ ? track_->dgram() : nullptr) d->setRoundTripTime(rtt_[0].value);
}

OptString VideoReceiver::description() { return description_; }

VideoReceiverFactory::~VideoReceiverFactory() = default;

std::unique_ptr<Receiver> VideoReceiverFactory::create(Track* track) {
  return std::make_unique<VideoReceiver>(track, sink_, decoders_);
}

}  // namespace rtp
