#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "aud/AudioFormat.h"
#include "aud/AudioPlayer.h"
#include "aud/AudioVolumeMgr.h"
#include "plat/MBuf.h"
#include "plat/Timer.h"
#include "rtp/AudioCodecs.h"
#include "rtp/Receiver.h"

namespace plat {
class IntParameter;
}

namespace rtp {

// Plays a track's audio: packets wait in a reorder queue until enough is
// buffered, lost ones are concealed by the decoder, and audio beyond the
// ceiling is trimmed away so that the delay stays bounded. The stream is
// paused at the peer while the volume is 0.
class AudioReceiver : public Receiver,
                      private plat::Timer::Callback,
                      private aud::AudioVolumeMgr::Callback {
 public:
  // Bounds of the reorder queue, whatever the peer's timestamps claim: the
  // oldest entries go first.
  static constexpr size_t kMaxQueuedPackets = 1000;
  static constexpr int kQueueMarginMs = 1000;  // beyond the ceiling

  AudioReceiver(Track* track, aud::AudioSink* sink);
  ~AudioReceiver() override;

  static plat::IntParameter& playBufferMsParam();

  void mediaUpdated() override;
  void stateChanged() override;
  void addOffer(SdpMedia& media, int32_t& nextPayloadType) override;
  void offerFormat(const SdpFormat& format, SdpMedia& media, int32_t& nextPayloadType) override;
  bool acceptFormat(const SdpFormat& offered, SdpFormat& answer) override;
  bool wantsMedia() override;
  void handleRtp(const RtpPacket& packet, bool& sendFeedbackNow) override;
  void roundTripMeasured(int64_t, int64_t, int32_t) override {}
  void pausedAt(uint32_t, uint16_t) override {}
  bool writeFeedback(RtcpWriter&) override { return true; }
  void requestKeyFrame() override {}
  OptString description() override;

  aud::AudioVolumeMgr& volumeMgr() { return volume_; }

  // The thresholds for the current parameter, in ticks at the player's rate.
  struct Thresholds {
    int64_t start = 0;
    int64_t ceiling = 0;
    int64_t queueLimit = 0;
    int32_t limitMs = 0;  // the player's upper limit
  };
  static Thresholds thresholds(int64_t bufferMs, int64_t rate);

  // For tests.
  bool active() const { return active_; }
  size_t queued() const { return queue_.size(); }
  int64_t queuedTicks();
  AudioDecoder* decoder() const { return decoder_.get(); }
  aud::AudioPlayer* player() const { return player_.get(); }
  int32_t payloadType() const { return payloadType_; }
  uint16_t expectedSeq() const { return expectedSeq_; }
  // Runs the play-out step now, as the 0 ms timer would.
  void playOut();

 private:
  struct Entry {
    uint8_t payloadType = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    plat::MBuf payload;
  };

  bool timerExpired(plat::Timer* timer) override;
  void volumeChanged(aud::AudioVolumeMgr* mgr) override;
  void volumeMgrDestroyed(aud::AudioVolumeMgr*) override {}

  bool selectPayloadType(const RtpPacket& packet);
  void boundQueue();
  uint32_t lostBefore(const Entry& e) const;
  void reportOnce(const char* what, const plat::Exception& e);

  std::deque<Entry> queue_;
  aud::AudioSink* sink_;
  aud::AudioVolumeMgr volume_;
  std::unique_ptr<aud::AudioPlayer> player_;
  std::unique_ptr<AudioDecoder> decoder_;
  plat::Timer timer_{this};
  bool active_ = false;
  uint32_t ssrc_ = 0;
  uint32_t expectedTimestamp_ = 0;
  uint16_t expectedSeq_ = 0;
  plat::MBuf trimBuffer_;
  aud::AudioFormat playerFormat_;
  int32_t payloadType_ = -1;
  // The stream whose payload type has no decoder: its packets are dropped.
  bool refused_ = false;
  uint32_t refusedSsrc_ = 0;
  uint8_t refusedType_ = 0;
  // Kinds of decoder error already logged.
  std::set<std::string> reported_;
};

// The session's factory: receivers playing on its sink (none: decoded and
// dropped).
class SinkAudioReceiverFactory : public AudioReceiverFactory {
 public:
  explicit SinkAudioReceiverFactory(aud::AudioSink* sink = nullptr) : sink_(sink) {}
  ~SinkAudioReceiverFactory() override;
  void setSink(aud::AudioSink* sink) { sink_ = sink; }
  aud::AudioSink* sink() const { return sink_; }
  std::unique_ptr<Receiver> create(Track* track) override;

 private:
  aud::AudioSink* sink_;
};

}  // namespace rtp
