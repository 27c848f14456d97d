// The server's messages of version 6 (its Init with the SDP answer, SDP
// offers and answers, the cursor) through a client connection that reached
// ClientInit over a genuine null-suite setup on a transport with a shared
// datagram socket, fed in pieces of varying size.
//
// Input: a mode byte, a chunk size, then the server's bytes. Mode bit 0x40
// first sends a genuine Init answering the client's actual offer, so the
// bytes then reach the normal state's messages 25 and 26.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzClient.h"
#include "io/DgramSwitch.h"
#include "io/Io.h"
#include "io/PortDgramSwitch.h"
#include "plat/Exception.h"
#include "plat/Timer.h"
#include "qvutil/SecNums.h"
#include "rdr/FramedInStream.h"
#include "rdr/FramedOutStream.h"
#include "rdr/MemIoStream.h"
#include "rfb/CCipherNull.h"
#include "rfb/CConnection.h"
#include "rfb/CipherCore.h"
#include "rfb/CipherNegotiation.h"
#include "rfb/MsgWriter.h"
#include "rtp/Receiver.h"

namespace {

// The session's end of the video track, with a receiver that drops packets.
class NullReceiver : public rtp::Receiver {
 public:
  using Receiver::Receiver;
  void mediaUpdated() override {}
  void stateChanged() override {}
  void addOffer(rtp::SdpMedia& media, int32_t& next) override {
    media.formats.push_back({next++, 100000, "RFB", std::nullopt, std::nullopt});
  }
  bool acceptFormat(const rtp::SdpFormat& offered, rtp::SdpFormat&) override {
    return offered.encodingName && *offered.encodingName == "RFB";
  }
  bool wantsMedia() override { return true; }
  void handleRtp(const rtp::RtpPacket&, bool&) override {}
  void roundTripMeasured(int64_t, int64_t, int32_t) override {}
  void pausedAt(uint32_t, uint16_t) override {}
  bool writeFeedback(rtp::RtcpWriter&) override { return true; }
  void requestKeyFrame() override {}
  rtp::OptString description() override { return std::nullopt; }
};

class VideoFactory : public rtp::ReceiverFactory {
 public:
  const char* mediaType() override { return "video"; }
  std::unique_ptr<rtp::Receiver> create(rtp::Track* track) override {
    return std::make_unique<NullReceiver>(track);
  }
};

class Callback : public rfb::CConnCallback {
 public:
  rfb::CCipherFactory* getCipherFactory(rfb::CConnection*) override { return &ciphers; }
  void getCipherSuites(rfb::CConnection*, qvutil::SecNums& suites, bool& order) override {
    suites = {0x0001};
    order = false;
  }
  rtp::ReceiverFactory* getVideoReceiverFactory(rfb::CConnection*) override { return &video; }

  rfb::CCipherNullFactory ciphers;
  VideoFactory video;
};

std::string field(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return text.substr(at, text.find_first_of("\r\n ", at) - at);
}

// An answer to the client's one video section.
std::string answerTo(const std::string& offer) {
  const std::string mid = field(offer, "a=mid:");
  const size_t o = offer.find("o=- ");
  std::string origin = o == std::string::npos ? "1 1" : offer.substr(o + 4);
  origin = origin.substr(0, origin.find(" IN"));
  return "v=0\r\no=- " + origin + " IN IP4 0.0.0.0\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n" +
         "a=group:BUNDLE " + mid + "\r\nm=video 9 RTP/AVPF 96\r\na=mid:" + mid +
         "\r\na=rtpmap:96 RFB/100000\r\na=fmtp:96 sprop-enc=0,16;sprop-init-size=64,48\r\n" +
         "a=ssrc:20480 cname:server\r\na=sendonly\r\na=rtcp-mux";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t chunk = static_cast<uint8_t>(data[1] | 1);
  data += 2;
  size -= 2;

  plat::TimerManager timers(true);
  Callback cb;
  rfbfuzz::PipeIo pipe(true);
  pipe.setFlag(io::Io::kSecureTransport);
  pipe.setFlag("peerIdVerified");
  auto conn = std::make_unique<rfb::CConnection>(&cb);
  conn->accept(&pipe);
  conn->startProtocol();
  auto pump = [&] {
    for (int i = 0; i < 100000 && conn->processMsg(); i++) {
    }
  };

  std::unique_ptr<rfbfuzz::ServerEnd> server;
  std::unique_ptr<rfb::CipherCore> core;
  try {
    pipe.toClient.out().writeBytes("RFB 006.000\n", 12);
    pipe.toClient.out().flush();
    pump();
    rfbfuzz::establishNull(pipe, rfb::Version(6, 0), server, core, pump);
    // Authentication complete without a method: ClientInit follows.
    rdr::OutStream& done = server->startMsg(6);
    done.writeU8(0);
    done.writeU16(0);
    server->endMsg(true);
    pump();
    const std::string written = rfbfuzz::drain(pipe.toServer.in());
    if (mode & 0x40) {
      const size_t v = written.find("v=0");
      const std::string answer = answerTo(v == std::string::npos ? "" : written.substr(v));
      rdr::OutStream& init = server->startMsg(16);
      init.writeU32(4);
      init.writeBytes("fuzz", 4);
      init.writeU8(0);
      init.writeU32(static_cast<uint32_t>(answer.size()));
      init.writeBytes(answer.data(), static_cast<int32_t>(answer.size()));
      server->endMsg(true);
      pump();
      rfbfuzz::drain(pipe.toServer.in());
    }
    for (size_t pos = 0; pos < size; pos += chunk) {
      size_t n = size - pos < chunk ? size - pos : chunk;
      pipe.toClient.out().writeBytes(data + pos, static_cast<int32_t>(n));
      pipe.toClient.out().flush();
      pump();
      rfbfuzz::drain(pipe.toServer.in());
    }
  } catch (const plat::Exception&) {
  }
  conn.reset();
  return 0;
}
