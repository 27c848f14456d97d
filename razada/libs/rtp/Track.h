#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "plat/Timer.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtpDebugLogger.h"
#include "rtp/SdpMedia.h"

namespace io {
class Dgram;
}

namespace rtp {

class Receiver;
class ReceiverFactory;
class RtpPeerConnection;
class SdpSession;
struct RtpPacket;

// Reception state of the peer's stream (RFC 3550).
struct ReceiveStats {
  uint32_t remoteSsrc = 0;
  uint32_t extendedHighestSeq = 0;
  uint32_t jitter = 0;
  uint32_t pausedSeq = 0;
  bool srSeen = false;
  bool transitValid = false;
  bool seqValid = false;
  uint64_t lastSrNtp = 0;
  int64_t lastSrArrival = 0;
  uint32_t lastTransit = 0;
  uint32_t lastPayloadType = 0;
  uint16_t expectedSeq = 0;
  int32_t cumulativeLost = 0;
  int32_t intervalLost = 0;
  int32_t intervalExpected = 0;

  void reset(uint32_t ssrc = 0) {
    *this = ReceiveStats();
    remoteSsrc = ssrc;
  }
  // clockRate 0: no format known, so no jitter.
  void update(const RtpPacket& packet, int64_t now, int32_t clockRate, RtpDebugLogger& logger);
  // Also starts the next report interval.
  ReportBlock makeReportBlock(int64_t now);
};

// One RTP stream of a peer connection: its media section in offers and
// answers, reception statistics and reports, PAUSE and RESUME, and its own
// SSRC. It never sends RTP; its endpoint, when it has one, is a receiver.
class Track : public plat::Timer::Callback {
 public:
  // A stream first seen in the peer's offer: no receiver, no SSRC.
  Track(RtpPeerConnection* pc, uint32_t kind, const char* profile);
  Track(RtpPeerConnection* pc, ReceiverFactory& factory);
  ~Track() override;
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  const std::array<uint8_t, 16>& id() const { return id_; }
  uint32_t kind() const { return kind_; }
  const OptString& mid() const { return mid_; }
  const std::string& cname() const { return cname_; }
  uint32_t localSsrc() const { return localSsrc_; }
  uint32_t pendingSsrc() const { return pendingSsrc_; }
  void clearPendingSsrc() { pendingSsrc_ = 0; }
  const SdpMedia& media() const { return media_; }
  const ReceiveStats& stats() const { return stats_; }
  bool paused() const { return paused_; }
  uint16_t requestPauseId() const { return requestPauseId_; }
  Receiver* receiver() const { return receiver_.get(); }
  RtpPeerConnection* peerConnection() const { return pc_; }
  RtpDebugLogger& logger() { return logger_; }
  // Whether the negotiated section lets this side receive.
  bool receives() const { return (static_cast<int>(media_.direction) & 1) != 0; }

  void requestKeyFrame();
  OptString description();
  const char* name() const;
  io::Dgram* dgram() const;
  void wantsMediaChanged();

  void addToOffer(SdpSession& offer);
  void addToAnswer(const SdpSession& offer, const SdpMedia& offered, SdpSession& answer,
                   bool isNew);
  void applyAnswer(const SdpMedia& answered, const SdpMedia& offered);

  void receiveRtp(const RtpPacket& packet);
  void handleReport(const RtcpReader::Item& item);
  void handleNack(uint32_t count, const uint16_t* seqs);
  void handleFir(uint32_t count, const uint32_t* ssrcs);
  void handlePauseRequest(const RtcpReader::Item& item);
  void handlePaused(const RtcpReader::Item& item);
  void handleResumeAck(uint16_t pauseId);
  void handleSsrcCollision();

  // For tests: the report and retry timers.
  const plat::Timer& reportTimer() const { return reportTimer_; }
  const plat::Timer& retryTimer() const { return retryTimer_; }

 private:
  bool timerExpired(plat::Timer* timer) override;
  void sendReports(int64_t now, bool forceRr);
  void updatePauseState(int32_t intervalMs);
  int32_t requestInterval() const;
  void applyPendingSsrc(bool noReport);
  void checkConflict(const std::vector<SdpFormat>& formats);
  void mediaChanged();
  void reofferFormats(SdpMedia& section);
  std::vector<SdpRtcpFb> feedbackTypes() const;
  void addSessionAttributes(SdpMedia& section);
  void sendBye(const char* reason);
  size_t rtcpLimit() const;

  std::array<uint8_t, 16> id_{};
  RtpPeerConnection* pc_;
  uint32_t kind_;
  std::string profile_;
  OptString mid_;
  std::string cname_;
  uint32_t localSsrc_ = 0;
  uint32_t pendingSsrc_ = 0;
  ReceiveStats stats_;
  SdpMedia media_;
  std::vector<SdpFormat> acceptedFormats_;
  bool paused_ = false;
  uint16_t requestPauseId_ = 0;
  uint16_t ownPauseId_ = 0;
  uint32_t packetsSinceReport_ = 0;
  plat::Timer reportTimer_{this};
  plat::Timer retryTimer_{this};
  std::unique_ptr<Receiver> receiver_;
  RtpDebugLogger logger_;
};

}  // namespace rtp
