#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/Dgram.h"
#include "plat/CircularVector.h"
#include "plat/SharedPtr.h"
#include "plat/Timer.h"
#include "rtp/RtpDebugLogger.h"
#include "rtp/SdpMedia.h"

namespace rtp {

class ReceiverFactory;
class SdpSession;
class Track;

// The owner of a peer connection: the version-6 protocol object.
class RtpPeerConnectionCallback {
 public:
  virtual void remoteTrackAdded(Track* track) = 0;
  virtual void trackRemoved(Track* track) = 0;
  virtual void sendOffer(const std::string& sdp) = 0;
  virtual void trackChanged(Track* track) = 0;
  virtual ~RtpPeerConnectionCallback();
};

// The media session of one version-6 connection: its tracks, the SDP
// offer/answer exchange (this side always offers first), and the RTP and
// RTCP of the connection's datagram channel routed to the tracks.
class RtpPeerConnection : public io::DgramHandler, public plat::Timer::Callback {
 public:
  enum class State { STABLE, REMOTE_OFFER, LOCAL_PRANSWER, LOCAL_OFFER, REMOTE_PRANSWER };
  enum class SdpPending { OFFER, OFFER_OR_ANSWER, NONE };
  static const char* stateName(State s);

  // What a peer may announce; see docs/protocol/media.md.
  static constexpr size_t kMaxSections = 16;
  static constexpr size_t kMaxSsrcsPerSection = 8;
  static constexpr uint32_t kQueueMax = 128;
  static constexpr int32_t kQueueMs = 2000;

  RtpPeerConnection(RtpPeerConnectionCallback* callback, plat::SharedPtr<io::Dgram> dgram,
                    const char* name);
  ~RtpPeerConnection() override;
  RtpPeerConnection(const RtpPeerConnection&) = delete;
  RtpPeerConnection& operator=(const RtpPeerConnection&) = delete;

  void setDgram(plat::SharedPtr<io::Dgram> dgram);
  Track* addTrack(ReceiverFactory& factory);
  void requestNegotiation(bool offerNeeded);
  void scheduleOffer();

  std::string takeLocalOffer();
  // A peer's answer or offer that the state does not allow is its protocol
  // error; a description that fails a check throws its SDP error. Either
  // leaves the state as it was.
  void handleRemoteAnswer(const std::string& text, bool provisional);
  bool handleRemoteOffer(const std::string& text, bool cancelLocal);
  std::string takeLocalAnswer(bool provisional);

  uint32_t generateSsrc(size_t count, const uint32_t* excluded) const;
  bool ssrcInUse(uint32_t ssrc) const;
  plat::SharedPtr<Track> findTrackByMid(const OptString& mid) const;
  plat::SharedPtr<Track> findTrackById(const std::array<uint8_t, 16>& id) const;
  bool hasTrackWithMid(const OptString& mid) const;

  const char* name() const { return name_ ? name_->c_str() : nullptr; }
  void setName(const char* name);
  RtpPeerConnectionCallback* callback() const { return callback_; }
  // Null: the owner hears nothing more, e.g. while the connection is torn
  // down from inside one of its callbacks.
  void setCallback(RtpPeerConnectionCallback* callback) { callback_ = callback; }
  io::Dgram* dgram() const { return dgram_.get(); }

  State state() const { return state_; }
  SdpPending sdpPending() const { return sdpPending_; }
  bool offerTimerRunning() const { return offerTimer_.isRunning(); }
  const std::vector<plat::SharedPtr<Track>>& tracks() const { return tracks_; }
  const SdpSession* currentLocal() const { return currentLocal_.get(); }
  const SdpSession* currentRemote() const { return currentRemote_.get(); }
  const SdpSession* pendingLocal() const { return pendingLocal_.get(); }
  const SdpSession* pendingRemote() const { return pendingRemote_.get(); }
  uint32_t queuedPackets() const { return queue_.size(); }
  bool queueTimerRunning() const { return queueTimer_.isRunning(); }

  // Datagram side.
  void handleDgrams(io::Dgram* dgram);
  bool handleRtp(size_t length, const uint8_t* bytes);
  bool handleRtcp(size_t length, const uint8_t* bytes);
  void queuePacket(size_t length, const uint8_t* bytes);
  void processQueued();
  int32_t maxPacketSize();
  void sendRtcp(size_t length, const uint8_t* bytes, const char* kind);

 private:
  struct Queued {
    uint32_t length = 0;
    uint8_t bytes[1500];
  };

  void dgramReadable(io::Dgram* dgram) override;
  bool timerExpired(plat::Timer* timer) override;
  [[noreturn]] void misuse(const char* op, State allowed1, const State* allowed2) const;
  void checkLimits(const SdpSession& desc) const;
  std::unique_ptr<SdpSession> createOffer();
  std::unique_ptr<SdpSession> createAnswer(const SdpSession& offer);
  void applyAnswer(const SdpSession& answer, const SdpSession& offer);
  std::string generateMid(const std::vector<std::string>& taken) const;
  void setTracks(std::vector<plat::SharedPtr<Track>> list);
  plat::SharedPtr<Track> remoteTrack(uint32_t ssrc) const;
  plat::SharedPtr<Track> localTrack(uint32_t ssrc) const;

  RtpPeerConnectionCallback* callback_;
  plat::SharedPtr<io::Dgram> dgram_;
  std::optional<std::string> name_;
  int32_t safePacketSize_ = -1;
  SdpPending sdpPending_ = SdpPending::NONE;
  State state_ = State::STABLE;
  plat::Timer offerTimer_{this};
  std::vector<plat::SharedPtr<Track>> tracks_;
  std::map<uint32_t, plat::SharedPtr<Track>> remoteSsrcs_;
  std::map<uint32_t, plat::SharedPtr<Track>> localSsrcs_;
  std::optional<std::string> lastRtcpSendError_;
  RtpDebugLogger logger_;
  std::unique_ptr<SdpSession> currentLocal_, currentRemote_, pendingLocal_, pendingRemote_;
  plat::CircularVector<Queued> queue_;
  std::vector<Queued> taken_;  // the queue's datagrams while they are routed again
  plat::Timer queueTimer_{this};
  bool handleQueued_ = false;
};

}  // namespace rtp
