#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtp/Receiver.h"
#include "rtp/RtpDebugLogger.h"
#include "rtp/RtpPacketBuffer.h"
#include "rtp/RtpPeerConnection.h"

namespace rtp::test {

// Records what a peer connection tells its owner.
struct RecordingOwner : RtpPeerConnectionCallback {
  std::vector<std::string> offers;
  int added = 0, removed = 0, changed = 0;
  void remoteTrackAdded(Track*) override { added++; }
  void trackRemoved(Track*) override { removed++; }
  void sendOffer(const std::string& sdp) override { offers.push_back(sdp); }
  void trackChanged(Track*) override { changed++; }
};

// A receiver that records what its track hands it.
class TestReceiver : public Receiver {
 public:
  using Receiver::Receiver;

  void mediaUpdated() override { mediaUpdates++; }
  void stateChanged() override { stateChanges++; }
  void addOffer(SdpMedia& media, int32_t& nextPayloadType) override;
  bool acceptFormat(const SdpFormat& offered, SdpFormat& answer) override;
  bool wantsMedia() override { return wants; }
  void handleRtp(const RtpPacket& packet, bool& sendFeedbackNow) override;
  void roundTripMeasured(int64_t now, int64_t roundTrip, int32_t) override {
    roundTrips.push_back(roundTrip);
  }
  void pausedAt(uint32_t peerSsrc, uint16_t seq) override { pauses.push_back(seq); }
  // Writes NACKs for `lost` until all are out.
  bool writeFeedback(RtcpWriter& writer) override;
  void requestKeyFrame() override { keyFrameRequests++; }
  OptString description() override { return "test receiver"; }

  bool wants = true;
  bool sendNow = false;
  std::vector<uint16_t> seqs;
  std::vector<uint16_t> lost;
  std::vector<int64_t> roundTrips;
  std::vector<uint16_t> pauses;
  int mediaUpdates = 0, stateChanges = 0, keyFrameRequests = 0, feedbackCalls = 0;
};

// A test receiver that puts its packets in order through a packet buffer
// and asks again for those the buffer misses, as a video receiver does.
class BufferedReceiver : public TestReceiver, private RtpPacketBuffer::Callback {
 public:
  explicit BufferedReceiver(Track* track) : TestReceiver(track) {}
  void handleRtp(const RtpPacket& packet, bool& sendFeedbackNow) override;
  std::vector<uint16_t> requested;

 private:
  void handlePacket(bool, uint8_t, uint16_t seq, uint32_t, const uint8_t*, uint32_t) override {
    seqs.push_back(seq);
  }
  void requestPacket(uint16_t seq) override {
    lost.push_back(seq);
    requested.push_back(seq);
  }
  void packetLost(uint16_t) override {}

  RtpDebugLogger logger_{0};
  RtpPacketBuffer buffer_{this, logger_};
  bool started_ = false;
};

class TestReceiverFactory : public ReceiverFactory {
 public:
  explicit TestReceiverFactory(const char* type, bool buffered = false)
      : type_(type), buffered_(buffered) {}
  const char* mediaType() override { return type_; }
  std::unique_ptr<Receiver> create(Track* track) override;
  TestReceiver* last = nullptr;

 private:
  const char* type_;
  bool buffered_;
};

// The server's side of SDP and RTP, written from the protocol and not from
// the peer connection: fixed answer and offer texts with the viewer's
// session and MIDs filled in, and packets built byte by byte.
struct ScriptedRtpPeer {
  uint32_t videoSsrc = 0x5000;
  uint32_t audioSsrc = 0x6000;
  std::string videoDirection = "sendonly";
  // The answered video format (rtpmap text and fmtp, none when empty) and
  // the feedback the answer grants.
  std::string videoFormat = "RFBV/90000";
  std::string videoFmtp;
  bool videoNack = true;
  bool videoFir = true;
  // The answered audio formats: the m= line's payload types and their
  // attribute lines.
  std::string audioPayloadTypes = "96";
  std::vector<std::string> audioFormats = {"a=rtpmap:96 opus/48000/2"};

  // The answer to a viewer's offer: one section per offered one, video and
  // audio sent with the SSRCs above, anything else rejected.
  std::string answer(const std::string& offer) const;
  // An offer of the server's own: video (MID "sv") and an application
  // section (MID "app").
  std::string offer(uint64_t version) const;

  static std::string rtp(uint32_t ssrc, uint16_t seq, uint32_t timestamp, uint8_t payloadType = 96,
                         size_t payloadLength = 20);
  static std::string sr(uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp);
  static std::string rr(uint32_t ssrc, uint32_t about, int32_t cumulativeLost, uint32_t lsr);
  static std::string xrDlrr(uint32_t ssrc, uint32_t about, uint32_t lrr, uint32_t dlrr);
  static std::string bye(uint32_t ssrc);
  static std::string nack(uint32_t sender, uint32_t media, uint16_t pid, uint16_t blp);
  // PAUSE 0, RESUME 1, PAUSED 2, REFUSED 3 (RFC 7728); PAUSED carries seq.
  static std::string pauseResume(uint32_t sender, uint32_t target, uint8_t type, uint16_t pauseId,
                                 uint32_t seq = 0);
  static std::string app(uint32_t ssrc, const char* name, uint16_t pauseId);
};

// The MIDs of a description's sections, in order ("" for none), and its
// origin's session identifier and version.
std::vector<std::string> sectionMids(const std::string& sdp);
std::vector<std::string> sectionKinds(const std::string& sdp);
std::pair<std::string, std::string> originIdVersion(const std::string& sdp);

}  // namespace rtp::test
