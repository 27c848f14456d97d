/*
 * Turns audio RTP packets into played sound through a short reorder queue. handleRtp() selects a
 * decoder, sorts the packet in and starts a timer, whose expiry runs playOut() to decode and play
 * the queue. Both rely on expectedSeq_ and expectedTimestamp_, the first position not yet played,
 * to tell late packets and gaps. Limits derived from the buffer setting decide when playing starts
 * and how much is trimmed to hold the delay down.
 */
#include "rtp/AudioReceiver.h"

#include <algorithm>
#include <climits>

#include "aud/AudioSamples.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/RtpStrings.h"
#include "rtp/Track.h"

namespace rtp {

namespace {

plat::LogSrc alog("AudioReceiver");

plat::IntParameter gPlayBufferMs("AudioPlayBufferMs",
                                 "How much audio to buffer in ms before playing.", 100, true,
                                 nullptr, 0, 2147483647);

// Serial-number order of 16-bit sequence numbers.
bool older(uint16_t a, uint16_t b) {
  // The signed 16-bit difference keeps order across the wrap: 65535 - 0 becomes -1, so 65535 is
  // older than 0. Equal numbers are neither older nor newer.
  return static_cast<int16_t>(static_cast<uint16_t>(a - b)) < 0;
}
bool newer(uint16_t a, uint16_t b) { return older(b, a); }

class BadAudioPayloadType : public plat::Exception {
 public:
  explicit BadAudioPayloadType(int type) {
    appendf("Unknown audio payload type %d", type);
    setType("BadAudioPayloadType");
  }
};

int64_t toMs(int64_t ticks, int64_t rate) { return rate > 0 ? ticks * 1000 / rate : 0; }

}  // namespace

AudioReceiver::Thresholds AudioReceiver::thresholds(int64_t bufferMs, int64_t rate) {
  // Twice the buffer for small settings, a slower rise for large ones: 100 ms gives min(200, 212)
  // = 200, 200 ms gives min(400, 337) = 337. With 100 ms at 48000 Hz, start is 4800 ticks and
  // ceiling 9600.
  const int64_t ceilingMs = std::min(2 * bufferMs, (5 * bufferMs + 350) / 4);
  Thresholds t;
  t.start = bufferMs * rate / 1000;
  t.ceiling = ceilingMs * rate / 1000;
  t.queueLimit = (ceilingMs + kQueueMarginMs) * rate / 1000;
  // Capped because the setting may go up to 2147483647 ms, whose multiples do not fit 32 bits.
  t.limitMs = static_cast<int32_t>(std::min<int64_t>(2 * ceilingMs, INT32_MAX));
  return t;
}

plat::IntParameter& AudioReceiver::playBufferMsParam() { return gPlayBufferMs; }

AudioReceiver::AudioReceiver(Track* track, aud::AudioSink* sink) : Receiver(track), sink_(sink) {
  registerStrings();
  trimBuffer_.assign(0, nullptr, 1000);
  volume_.registerCallback(this, true);
}

AudioReceiver::~AudioReceiver() {
  // Unregistered first, so that no volume change reaches a receiver being torn down. The player
  // goes in this body too, while the volume_ it points to still exists.
  volume_.registerCallback(this, false);
  trimBuffer_.clear();
  timer_.cancel();
  decoder_.reset();
  player_.reset();
}

void AudioReceiver::mediaUpdated() {
  // No packet carries type -1, so the next one selects its decoder afresh from the new media
  // description. Clearing refused_ gives refused types another try.
  payloadType_ = -1;
  refused_ = false;
  stateChanged();
}

void AudioReceiver::stateChanged() {
  // Only the player is paused; packets are still accepted. active_ is kept for a player created
  // later.
  active_ = track_->receives() && !track_->paused();
  if (player_) player_->setPaused(!active_);
}

void AudioReceiver::addOffer(SdpMedia& media, int32_t& nextPayloadType) {
  AudioDecoderMgr& mgr = AudioDecoderMgr::instance();
  // The manager's addOffer() asserts that a factory is registered, so an empty registry is skipped
  // here.
  if (mgr.haveFactories()) mgr.addOffer(media, nextPayloadType);
}

void AudioReceiver::offerFormat(const SdpFormat& format, SdpMedia& media,
                                int32_t& nextPayloadType) {
  AudioDecoderMgr::instance().offerFormat(format, media, nextPayloadType);
}

bool AudioReceiver::acceptFormat(const SdpFormat& offered, SdpFormat& answer) {
  if (offered.clockRate <= 0 || !aud::AudioFormat::isStandardRate(offered.clockRate)) return false;
  return AudioDecoderMgr::instance().accept(offered, answer);
}

// Volume zero means no media is wanted, and volumeChanged() tells the track when that may have
// changed.
bool AudioReceiver::wantsMedia() { return volume_.getVolume() != 0; }

void AudioReceiver::volumeChanged(aud::AudioVolumeMgr*) { track_->wantsMediaChanged(); }

OptString AudioReceiver::description() {
  if (!decoder_) return std::nullopt;
  char text[aud::AudioFormat::kTextSize];
  const OptString& name = decoder_->sdpFormat().encodingName;
  return std::string(playerFormat_.toString(text)) + " " + (name ? *name : "<null>");
}

bool AudioReceiver::selectPayloadType(const RtpPacket& packet) {
  if (packet.ssrc == ssrc_ && payloadType_ == packet.payloadType) return true;
  // Remembers the last refused source and type, so a stream without a decoder is not looked up and
  // logged for every packet. The earlier decoder stays selected, and packets of its type still
  // play.
  if (refused_ && packet.ssrc == refusedSsrc_ && packet.payloadType == refusedType_) return false;
  std::unique_ptr<AudioDecoder> decoder;
  try {
    const SdpFormat* format = track_->media().findFormat(packet.payloadType);
    if (!format) throw BadAudioPayloadType(packet.payloadType);
    const char* name = format->encodingName ? format->encodingName->c_str() : nullptr;
    auto* factory =
        dynamic_cast<AudioDecoderFactory*>(AudioDecoderMgr::instance().findFactory(name));
    // The registry holds general codec factories, so one that cannot make decoders shows up as
    // null here. An unknown name has already thrown in findFactory().
    if (!factory) throw BadAudioCodec(name);
    decoder = factory->create(*format);
  } catch (const plat::Exception& e) {
    // Selected only with a decoder: the stream's packets are dropped until
    // the peer sends a type that has one.
    alog.error("Dropping audio of payload type %d: %s", packet.payloadType, e.msg());
    refused_ = true;
    refusedSsrc_ = packet.ssrc;
    refusedType_ = packet.payloadType;
    return false;
  }
  // State changes only from here on, once a decoder exists. The stream starts at this very packet,
  // so it is neither late nor preceded by a gap, and entries queued for the old stream are
  // discarded.
  refused_ = false;
  ssrc_ = packet.ssrc;
  payloadType_ = packet.payloadType;
  expectedTimestamp_ = packet.timestamp;
  expectedSeq_ = packet.sequenceNumber;
  queue_.clear();
  decoder_ = std::move(decoder);
  // With an unchanged output format the player is kept, and what it has buffered plays on.
  if (player_ && playerFormat_ == decoder_->format()) {
    alog.debug("Using payload type %d", payloadType_);
    return true;
  }
  // Set even without a sink, because the thresholds are computed from its sample rate.
  playerFormat_ = decoder_->format();
  player_.reset();
  if (sink_) {
    alog.debug("Creating AudioPlayer");
    const int64_t b = gPlayBufferMs;
    const Thresholds t = thresholds(b, playerFormat_.sampleRate);
    RtpPeerConnection* pc = track_->peerConnection();
    loc::FmtArgs args(pc ? pc->name() : nullptr);
    plat::String device;
    loc::formatArgs(device, LOC_RAW("rtp_remote_playback_from"), args.head());
    player_ = std::make_unique<aud::AudioPlayer>(sink_, &volume_, playerFormat_,
                                                 static_cast<int>(b), t.limitMs, device.get());
    player_->setPaused(!active_);
  }
  alog.debug("Using payload type %d", payloadType_);
  return true;
}

void AudioReceiver::handleRtp(const RtpPacket& packet, bool&) {
  if (!selectPayloadType(packet)) return;
  // Its place has already been played or concealed. The expected number itself passes.
  if (older(packet.sequenceNumber, expectedSeq_)) {
    alog.debug("Out of order seq %u, expecting %u", packet.sequenceNumber, expectedSeq_);
    return;
  }
  Entry e;
  e.payloadType = packet.payloadType;
  e.seq = packet.sequenceNumber;
  e.timestamp = packet.timestamp;
  e.ssrc = packet.ssrc;
  e.payload.assign(static_cast<int32_t>(packet.payloadLength), packet.payload);
  // Searched from the back, where a packet in order belongs at once. With 10 and 12 queued, 11
  // steps past 12 and lands between them.
  auto it = queue_.end();
  while (it != queue_.begin() && newer(std::prev(it)->seq, e.seq)) --it;
  queue_.insert(it, std::move(e));
  boundQueue();
  // Playing is left to the timer, so packets that arrive before it expires are handled in one run.
  if (!timer_.isRunning()) timer_.start(0);
}

void AudioReceiver::boundQueue() {
  const int64_t limit = thresholds(gPlayBufferMs, playerFormat_.sampleRate).queueLimit;
  // The newest entry always stays. The unsigned difference keeps the time span right when
  // timestamps wrap, and whatever is dropped here later counts as a gap.
  while (queue_.size() > 1 &&
         (queue_.size() > kMaxQueuedPackets ||
          static_cast<uint32_t>(queue_.back().timestamp - queue_.front().timestamp) > limit)) {
    alog.debug("Reorder queue full, dropping seq %u", queue_.front().seq);
    queue_.pop_front();
  }
}

int64_t AudioReceiver::queuedTicks() {
  if (queue_.empty() || !decoder_) return 0;
  const Entry& f = queue_.front();
  const Entry& l = queue_.back();
  // The gap counts as what will be concealed for it.
  int64_t q = lostBefore(f);
  // From the front's timestamp to the back's, then the back's own length: 1000 to 2920 with 960
  // ticks in the last packet makes 2880. Gaps inside the queue are thus included.
  q += static_cast<uint32_t>(l.timestamp - f.timestamp);
  try {
    q += decoder_->ticks(static_cast<size_t>(l.payload.size()), l.payload.data());
  } catch (const plat::Exception&) {
    // Found and dropped when that entry is played.
  }
  return q;
}

uint32_t AudioReceiver::lostBefore(const Entry& e) const {
  // A timestamp jump without a missing sequence number is not a loss, so nothing is concealed for
  // it.
  if (!newer(e.seq, expectedSeq_)) return 0;
  // The timestamps are the peer's: a gap backwards is none, and a long one is
  // concealed no further than the ceiling.
  const int32_t gap = static_cast<int32_t>(e.timestamp - expectedTimestamp_);
  if (gap <= 0) return 0;
  // With 100 ms at 48000 Hz the ceiling is 9600, so a gap of 48000 ticks is concealed with 9600.
  const int64_t ceiling = thresholds(gPlayBufferMs, playerFormat_.sampleRate).ceiling;
  return static_cast<uint32_t>(std::min<int64_t>(gap, ceiling));
}

void AudioReceiver::reportOnce(const char* what, const plat::Exception& e) {
  std::string kind = e.type() && *e.type() ? e.type() : "Exception";
  // One line per exception type for the receiver's life, whatever the message says, so a bad
  // stream cannot flood the log.
  if (!reported_.insert(kind).second) return;
  alog.error("%s: %s", what, e.msg());
}

bool AudioReceiver::timerExpired(plat::Timer*) {
  playOut();
  return false;
}

void AudioReceiver::playOut() {
  if (!decoder_) return;
  const int64_t rate = playerFormat_.sampleRate;
  const int64_t b = gPlayBufferMs;
  const Thresholds t = thresholds(b, rate);
  const int64_t p = player_ ? player_->getBufferedTicks() : 0;
  const int64_t q = queuedTicks();
  // An empty player, at the start or after running dry, waits until enough is queued; returning
  // leaves the queue as it is. Once something is buffered, packets are played without waiting.
  if (p == 0) {
    if (q < t.start) return;
    alog.debug("Starting audio, queued %d/%dms", static_cast<int>(toMs(q, rate)),
               static_cast<int>(b));
  }
  // With a ceiling of 9600, 2880 queued and 7680 in the player exceed it by 960 ticks.
  int64_t overrun = q + p - t.ceiling;
  if (overrun > 0)
    alog.debug("Overrun by %dms (%d+%d)", static_cast<int>(toMs(overrun, rate)),
               static_cast<int>(toMs(p, rate)), static_cast<int>(toMs(q, rate)));
  else
    overrun = 0;
  while (!queue_.empty() && decoder_) {
    Entry e = std::move(queue_.front());
    queue_.pop_front();
    // Taken before the expected position moves. decode() gets the gap in lost and puts the
    // concealment it made there.
    uint32_t lost = lostBefore(e);
    uint32_t ticks = 0;
    const void* block = nullptr;
    try {
      block =
          decoder_->decode(static_cast<size_t>(e.payload.size()), e.payload.data(), ticks, lost);
    } catch (const plat::Exception& ex) {
      // A payload the decoder cannot read is the peer's fault: it goes, the
      // stream goes on.
      reportOnce("Dropping an audio payload", ex);
      // The expected position stays put, so the next readable packet finds this one missing and
      // has it concealed.
      continue;
    }
    if (lost != 0)
      alog.debug("Lost %u->%u generated %dms (%d+%d+%d)", expectedSeq_, e.seq,
                 static_cast<int>(toMs(lost, rate)), static_cast<int>(toMs(p, rate)),
                 static_cast<int>(toMs(lost, rate)), static_cast<int>(toMs(ticks, rate)));
    // The cast wraps 65535 to 0.
    expectedSeq_ = static_cast<uint16_t>(e.seq + 1);
    expectedTimestamp_ = e.timestamp + ticks;
    // The concealment lies at the front of the block, so it counts as frames to play.
    int frames = static_cast<int>(ticks + lost);
    if (overrun > 0) {
      const int before = frames;
      int drop = static_cast<int>(std::min<int64_t>(overrun, INT_MAX));
      block = aud::trimBlock(trimBuffer_, playerFormat_,
                             static_cast<int>(std::min<int64_t>(t.start, INT_MAX)), block, &frames,
                             &drop);
      alog.debug("Trimmed %d/%dms from seq %u", static_cast<int>(toMs(drop, rate)),
                 static_cast<int>(toMs(before, rate)), e.seq);
      // drop comes back as what was really removed; the rest of the overrun is taken from the
      // following packets.
      overrun = std::max<int64_t>(0, overrun - drop);
    }
    // Trimming may leave nothing of a block, and without a sink there is no player, though
    // decoding still moves the position on.
    if (block && frames > 0 && player_) player_->play(block, frames);
  }
}

SinkAudioReceiverFactory::~SinkAudioReceiverFactory() = default;

std::unique_ptr<Receiver> SinkAudioReceiverFactory::create(Track* track) {
  // Receivers made by one factory are all given the same sink_.
  return std::make_unique<AudioReceiver>(track, sink_);
}

}  // namespace rtp
