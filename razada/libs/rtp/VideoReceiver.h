#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "rtp/Receiver.h"
#include "rtp/RtpPacketBuffer.h"
#include "rtp/VideoSink.h"

namespace rtp {

// Receives a track's video: puts packets in order, groups them into frames
// by timestamp and marker bit, decodes them with a decoder made for their
// payload type, and asks for lost packets (NACK) and full pictures (FIR)
// where the negotiation allows.
class VideoReceiver : public Receiver,
                      private VideoSinkDisplayingCallback,
                      private RtpPacketBuffer::Callback {
 public:
  static constexpr size_t kMaxPendingNacks = 1000;
  static constexpr uint64_t kRoundTripWindow = 30;  // in rendered frames

  VideoReceiver(Track* track, VideoSink& sink, VideoDecoderFactory& decoderFactory);
  ~VideoReceiver() override;

  void setSink(VideoSink* sink);

  void mediaUpdated() override;
  void stateChanged() override;
  void addOffer(SdpMedia& media, int32_t& nextPayloadType) override;
  bool acceptFormat(const SdpFormat& offered, SdpFormat& answer) override;
  bool wantsMedia() override;
  void handleRtp(const RtpPacket& packet, bool& sendFeedbackNow) override;
  void roundTripMeasured(int64_t now, int64_t roundTrip, int32_t reserved) override;
  void pausedAt(uint32_t peerSsrc, uint16_t seq) override;
  bool writeFeedback(RtcpWriter& writer) override;
  void requestKeyFrame() override;
  OptString description() override;

  // For tests.
  bool active() const { return active_; }
  VideoDecoder* decoder() const { return decoder_.get(); }
  const std::vector<uint16_t>& pendingNacks() const { return nacks_; }
  uint64_t packetsNacked() const { return packetsNacked_; }
  uint64_t framesRendered() const { return framesRendered_; }
  uint8_t firSeq() const { return firSeq_; }
  int64_t roundTripEstimate() const { return rtt_[0].value; }
  const RtpPacketBuffer& packetBuffer() const { return buffer_; }

 private:
  struct Sample {
    uint64_t frame = 0;
    int64_t value = 0;
  };

  void displayingChanged() override;
  void handlePacket(bool marker, uint8_t payloadType, uint16_t seq, uint32_t timestamp,
                    const uint8_t* payload, uint32_t length) override;
  void requestPacket(uint16_t seq) override;
  void packetLost(uint16_t) override {}

  void adoptSsrc(uint32_t ssrc, uint16_t seq);
  void finishFrame();
  void decodePacket(uint8_t payloadType, uint16_t seq, const uint8_t* payload, uint32_t length);
  void switchTo(bool decoding);
  bool negotiated(const SdpRtcpFb& want, bool exact) const;

  VideoSink* sink_ = nullptr;
  VideoDecoderFactory& factory_;
  RtpDebugLogger& logger_;
  std::unique_ptr<VideoDecoder> decoder_;
  std::set<int> unknownTypes_;
  bool active_ = false;
  uint8_t firSeq_ = 0;
  uint8_t payloadType_ = 0;
  uint32_t remoteSsrc_ = 0;
  uint32_t lastTimestamp_ = 0;
  uint32_t frameTimestamp_ = 0;
  int32_t framePackets_ = 0;
  RtpPacketBuffer buffer_;
  std::vector<uint16_t> nacks_;
  OptString description_;
  uint64_t totalBytes_ = 0;
  Sample rtt_[3];
  bool rttInitialised_ = false;
  int64_t created_;
  int64_t lastSwitch_;
  int64_t decodingTicks_ = 0;
  int64_t waitingTicks_ = 0;
  bool decoding_ = false;
  uint64_t packetsNacked_ = 0;
  uint64_t framesRendered_ = 0;
};

// Makes the video receiver of a track over a sink and a decoder factory,
// both the owner's.
class VideoReceiverFactory : public ReceiverFactory {
 public:
  VideoReceiverFactory(VideoSink& sink, VideoDecoderFactory& decoders)
      : sink_(sink), decoders_(decoders) {}
  ~VideoReceiverFactory() override;

  const char* mediaType() override { return "video"; }
  std::unique_ptr<Receiver> create(Track* track) override;
  VideoDecoderFactory& decoderFactory() const { return decoders_; }

 private:
  VideoSink& sink_;
  VideoDecoderFactory& decoders_;
};

}  // namespace rtp
