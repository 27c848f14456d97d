#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtp/SdpMedia.h"

namespace rtp {

class RtcpWriter;
class Track;
struct RtpPacket;

// Media kinds: 0 audio, 1 video; kMediaOther for every other name.
constexpr uint32_t kMediaAudio = 0;
constexpr uint32_t kMediaVideo = 1;
constexpr uint32_t kMediaOther = 0xFFFFFFFF;
// "audio" and "video" in any case; a null or other name gives kMediaOther.
uint32_t mediaKindFromName(const char* name);
// The name of kind 0 or 1, else null.
const char* mediaKindName(uint32_t kind);

// The endpoint a track owns. This viewer only receives, so Receiver is the
// one kind made; the base holds what negotiation asks of either kind.
class SenderOrReceiver {
 public:
  explicit SenderOrReceiver(Track* track) : track_(track) {}
  virtual ~SenderOrReceiver();
  SenderOrReceiver(const SenderOrReceiver&) = delete;
  SenderOrReceiver& operator=(const SenderOrReceiver&) = delete;

  // The track's negotiated section changed.
  virtual void mediaUpdated() = 0;
  // The track's receive direction or paused state changed.
  virtual void stateChanged() = 0;
  // Appends this endpoint's formats to an offer, from nextPayloadType on.
  virtual void addOffer(SdpMedia& media, int32_t& nextPayloadType);
  // Offers again a format negotiated earlier, under a new payload type.
  virtual void offerFormat(const SdpFormat& format, SdpMedia& media, int32_t& nextPayloadType);
  // Whether an offered format can be taken; may set the answer's fmtp.
  virtual bool acceptFormat(const SdpFormat& offered, SdpFormat& answer);
  // Appends to answer each taken format (its fmtp cleared unless
  // acceptFormat sets one) and to accepted the offered one unchanged.
  void filterFormats(const std::vector<SdpFormat>& offered, std::vector<SdpFormat>& answer,
                     std::vector<SdpFormat>& accepted);

  Track* track() const { return track_; }

 protected:
  Track* track_;
};

class Receiver : public SenderOrReceiver {
 public:
  using SenderOrReceiver::SenderOrReceiver;

  // True while the peer should send; the track asks for PAUSE or RESUME.
  virtual bool wantsMedia() = 0;
  // One packet; sendFeedbackNow is set when the report should go at once.
  virtual void handleRtp(const RtpPacket& packet, bool& sendFeedbackNow) = 0;
  // A round trip measured from the peer's reports; both in 100 ns ticks.
  virtual void roundTripMeasured(int64_t now, int64_t roundTrip, int32_t reserved) = 0;
  // The peer paused its stream after this sequence number.
  virtual void pausedAt(uint32_t peerSsrc, uint16_t seq) = 0;
  // Writes pending feedback; true when nothing more is pending.
  virtual bool writeFeedback(RtcpWriter& writer) = 0;
  virtual void requestKeyFrame() = 0;
  // The text of the session information, or none.
  virtual OptString description() = 0;
};

// Supplies the receiver of a track; the session implements one per kind.
class ReceiverFactory {
 public:
  virtual ~ReceiverFactory();
  // "audio" or "video".
  virtual const char* mediaType() = 0;
  virtual std::unique_ptr<Receiver> create(Track* track) = 0;
};

// The audio kind; the session's audio module makes its receivers.
class AudioReceiverFactory : public ReceiverFactory {
 public:
  ~AudioReceiverFactory() override;
  const char* mediaType() override { return "audio"; }
};

}  // namespace rtp
