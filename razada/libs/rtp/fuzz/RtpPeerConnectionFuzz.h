#pragma once

// What the peer-connection fuzz targets share: a receiver, a fixed clock,
// a channel that hands out the input's datagrams, and a connection brought
// to a given signalling state with descriptions made here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/Dgram.h"
#include "plat/Time.h"
#include "plat/Timer.h"
#include "rtp/Receiver.h"
#include "rtp/RtcpWriter.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/SdpSession.h"
#include "rtp/Track.h"

namespace rtpfuzz {

// The server's SSRC in the answers made here; the seeds' RTP uses it.
constexpr uint32_t kServerSsrc = 0x5000;

struct Receiver : rtp::Receiver {
  using rtp::Receiver::Receiver;
  void mediaUpdated() override {}
  void stateChanged() override {}
  void addOffer(rtp::SdpMedia& m, int32_t& next) override {
    m.formats.push_back({next++, 90000, "RFBV", std::nullopt, std::nullopt});
  }
  bool acceptFormat(const rtp::SdpFormat&, rtp::SdpFormat&) override { return true; }
  bool wantsMedia() override { return wants; }
  void handleRtp(const rtp::RtpPacket&, bool& now) override { now = (++packets % 7) == 0; }
  void roundTripMeasured(int64_t, int64_t, int32_t) override {}
  void pausedAt(uint32_t, uint16_t) override {}
  bool writeFeedback(rtp::RtcpWriter&) override { return true; }
  void requestKeyFrame() override {}
  rtp::OptString description() override { return std::nullopt; }
  bool wants = true;
  uint32_t packets = 0;
};

struct Factory : rtp::ReceiverFactory {
  const char* mediaType() override { return "video"; }
  std::unique_ptr<rtp::Receiver> create(rtp::Track* t) override {
    return std::make_unique<Receiver>(t);
  }
};

struct Owner : rtp::RtpPeerConnectionCallback {
  void remoteTrackAdded(rtp::Track*) override {}
  void trackRemoved(rtp::Track*) override {}
  void sendOffer(const std::string&) override {}
  void trackChanged(rtp::Track*) override {}
};

struct Clock : plat::Clock {
  int64_t now = plat::kTicksPerSecond;
  int64_t monotonicNow() const override { return now; }
  int64_t timeNow() const override { return now; }
};

// Hands out the queued datagrams; what is sent is dropped.
struct Channel : io::Dgram {
  std::vector<std::string> pending;
  size_t next = 0;
  std::string current;
  void send(int, const io::DgramBuf*) override {}
  io::DgramBuf receive() override {
    if (next >= pending.size()) return {};
    current = pending[next++];
    return {static_cast<uint32_t>(current.size()),
            reinterpret_cast<const uint8_t*>(current.data())};
  }
  void setHandler(io::DgramHandler*) override {}
  const char* peerEndpoint() override { return "fuzz"; }
  const char* myEndpoint() override { return "fuzz"; }
};

// The server's answer to an offer: every section sent to us with one SSRC.
inline std::string answerTo(const std::string& offerText) {
  rtp::SdpSession a = rtp::SdpSession::parse(offerText);
  for (auto& m : a.media) {
    m.direction = rtp::SdpMedia::Direction::SendOnly;
    m.ssrcs = {rtp::SdpSsrc{kServerSsrc, "server", {}}};
  }
  return a.toString();
}

// Brings the connection from STABLE (after a first exchange) to the state.
inline void toState(rtp::RtpPeerConnection& pc, rtp::RtpPeerConnection::State s,
                    const std::string& serverOffer) {
  using State = rtp::RtpPeerConnection::State;
  pc.requestNegotiation(true);
  pc.handleRemoteAnswer(answerTo(pc.takeLocalOffer()), false);
  if (s == State::LOCAL_OFFER || s == State::REMOTE_PRANSWER) {
    pc.requestNegotiation(true);
    std::string offer = pc.takeLocalOffer();
    if (s == State::REMOTE_PRANSWER) pc.handleRemoteAnswer(answerTo(offer), true);
  } else if (s == State::REMOTE_OFFER || s == State::LOCAL_PRANSWER) {
    pc.handleRemoteOffer(serverOffer, false);
    if (s == State::LOCAL_PRANSWER) pc.takeLocalAnswer(true);
  }
}

// A server offer of one video section, sent with kServerSsrc.
inline const std::string& serverOffer() {
  static const std::string text =
      "v=0\r\no=- 777 1 IN IP4 0.0.0.0\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
      "a=group:BUNDLE sv\r\nm=video 9 RTP/AVPF 96\r\na=mid:sv\r\na=rtpmap:96 RFBV/90000\r\n"
      "a=ssrc:20480 cname:server\r\na=sendonly\r\na=rtcp-mux";
  return text;
}

}  // namespace rtpfuzz
