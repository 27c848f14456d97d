// A full 1920 x 1080 ZRLE refresh received and painted by the session: at
// version 6 as RTP video of the codec "RFB" over UDP on loopback (the port
// switch, the peer connection's routing, the video receiver, the codec's
// decoder and the session's video sink), against the same rectangles of one
// version-5 ZRLE stream over TCP on loopback into the same session. Both
// send from the measuring thread, so the CPU time holds the sending and the
// receiving of each: version 5 a rectangle's bytes at a time, version 6 its
// datagrams in batches of 16, as a server hands them to the system, to a
// socket set up as the UDP connector sets up the viewer's (runs of
// datagrams read together).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../rfb/bench/RtpRfbZrleFrame.h"
#include "BenchRatio.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/PortDgram.h"
#include "io/PortDgramSwitch.h"
#include "io/UdpDgram.h"
#include "rdr/MemInStream.h"
#include "rfb/Decoder.h"
#include "rfb/DecoderCallback.h"
#include "rtp/RtpPeerConnection.h"
#include "vwr/CSession.h"
#include "vwr/SessionVideo.h"

namespace {

using rfbbench::kFrame;

struct NoOwner : rtp::RtpPeerConnectionCallback {
  void remoteTrackAdded(rtp::Track*) override {}
  void trackRemoved(rtp::Track*) override {}
  void sendOffer(const std::string&) override {}
  void trackChanged(rtp::Track*) override {}
};

std::string field(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return text.substr(at, text.find_first_of("\r\n ", at) - at);
}

// The server's answer to the viewer's video section.
std::string answerTo(const std::string& offer) {
  const std::string mid = field(offer, "a=mid:");
  std::string origin = offer.substr(offer.find("o=- ") + 4);
  origin = origin.substr(0, origin.find(" IN"));
  return "v=0\r\no=- " + origin + " IN IP4 0.0.0.0\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n" +
         "a=group:BUNDLE " + mid + "\r\nm=video 9 RTP/AVPF 96\r\na=mid:" + mid +
         "\r\na=rtpmap:96 RFB/100000\r\na=rtcp-fb:* nack\r\na=ssrc:20480 cname:server\r\n" +
         "a=sendonly\r\na=rtcp-mux";
}

void rtpHeader(std::string& p, uint16_t seq, uint32_t ts, bool marker) {
  const uint8_t h[12] = {0x80,
                         uint8_t(96 | (marker ? 0x80 : 0)),
                         uint8_t(seq >> 8),
                         uint8_t(seq),
                         uint8_t(ts >> 24),
                         uint8_t(ts >> 16),
                         uint8_t(ts >> 8),
                         uint8_t(ts),
                         0,
                         0,
                         0x50,
                         0};
  p.assign(reinterpret_cast<const char*>(h), 12);
}

void BM_V6ZrleRefreshUdp(benchmark::State& state) {
  rfb::registerDecoders();
  io::FdSelectManager loop;
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  auto* client = new io::UdpDgram(io::IpInfo(0, true, AF_INET));
  auto* server = new io::UdpDgram(io::IpInfo(0, true, AF_INET));
  plat::SharedPtr<io::Dgram> clientHolder(client), serverHolder(server);
  client->connect(server->ownAddress());
  server->connect(client->ownAddress());
  // As the UDP connector sets up the viewer's socket.
  client->receiveCoalesced();
  auto* sw = new io::PortDgramSwitch(clientHolder);
  plat::SharedPtr<io::DgramSwitch> clientSwitch(sw);
  sw->listen();
  plat::SharedPtr<io::DgramSwitch> serverSwitch(new io::PortDgramSwitch(serverHolder));
  plat::SharedPtr<io::Dgram> media(new io::PortDgram(clientSwitch, 5004, 5004));
  io::PortDgram serverMedia(serverSwitch, 5004, 5004);

  NoOwner owner;
  rtp::RtpPeerConnection pc(&owner, media, "bench");
  pc.addTrack(session.video().receiverFactory());
  pc.requestNegotiation(true);
  pc.handleRemoteAnswer(answerTo(pc.takeLocalOffer()), false);

  // Payloads grouped by rectangle: a rectangle's packets go out together.
  const std::vector<std::string> payloads = rfbbench::packets();
  uint16_t seq = 1;
  uint32_t ts = 1000;
  std::string packet;
  int frames = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < payloads.size(); i += 16) {
      {
        // A server hands its packets to the system together.
        io::DgramBatch batch(serverHolder);
        for (size_t j = i; j < std::min(i + 16, payloads.size()); j++) {
          rtpHeader(packet, seq++, ts, j + 1 == payloads.size());
          packet += payloads[j];
          serverMedia.sendBytes(packet.data(), uint32_t(packet.size()));
        }
        batch.end();
      }
      loop.runOnce(0);
    }
    ts += 3000;
    frames++;
    for (int turns = 0; session.video().framesComplete() < frames; turns++) {
      if (turns > 10000) {
        state.SkipWithError("frame not complete: datagrams lost on loopback");
        return;
      }
      loop.runOnce(1);
    }
    session.clearDamage();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rfbbench::kWidth) *
                          rfbbench::kHeight * 4);
  state.counters["packets"] = double(payloads.size());
}
BENCHMARK(BM_V6ZrleRefreshUdp);

// A TCP connection on loopback: [0] reads, [1] writes.
struct TcpPair {
  TcpPair() {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(l, reinterpret_cast<sockaddr*>(&a), len);
    listen(l, 1);
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    fds[1] = socket(AF_INET, SOCK_STREAM, 0);
    connect(fds[1], reinterpret_cast<sockaddr*>(&a), len);
    fds[0] = accept(l, nullptr, nullptr);
    close(l);
    int one = 1;
    setsockopt(fds[1], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~TcpPair() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

void BM_V5ZrleRefreshTcp(benchmark::State& state) {
  rfb::registerDecoders();
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  session.pixelFormatChanged(nullptr, rfbbench::pf());
  session.setDesktopSize(nullptr, rfb::Point(rfbbench::kWidth, rfbbench::kHeight));
  std::vector<int32_t> ends;
  const std::string stream = rfbbench::zrleStream(ends);
  const std::vector<rfb::Rect> rects = rfbbench::rects();
  TcpPair tcp;
  rfb::DecoderCallback cb;
  std::unique_ptr<rfb::Decoder> dec = rfb::Decoder::create(rfb::encodingZRLE, &cb);
  // Version 5 frames each rectangle as a message, so its decoder sees the
  // rectangle's end: here each rectangle's bytes are received whole, then
  // decoded from them.
  std::vector<uint8_t> buf(stream.size());
  for (auto _ : state) {
    dec->reset();
    int32_t start = 0;
    for (size_t i = 0; i < rects.size(); i++) {
      const size_t len = size_t(ends[i] - start);
      if (send(tcp.fds[1], stream.data() + start, len, MSG_NOSIGNAL) != ssize_t(len))
        return state.SkipWithError("send failed");
      for (size_t got = 0; got < len;) {
        ssize_t n = recv(tcp.fds[0], buf.data() + got, len - got, 0);
        if (n <= 0) return state.SkipWithError("recv failed");
        got += size_t(n);
      }
      start = ends[i];
      rdr::MemInStream in(buf.data(), int32_t(len));
      session.beginRect(nullptr, rects[i], rfb::encodingZRLE);
      rfb::RenderingHandler* h = session.getRenderingHandler(nullptr, rects[i]);
      dec->readRect(rects[i], in, *h, rfbbench::pf());
      session.endRect(nullptr, rects[i], rfb::encodingZRLE);
    }
    session.framebufferUpdateEnd(nullptr);
    session.clearDamage();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rfbbench::kWidth) *
                          rfbbench::kHeight * 4);
}
BENCHMARK(BM_V5ZrleRefreshTcp);

QTM_BENCH_RATIO("BM_V6ZrleRefreshUdp", "BM_V5ZrleRefreshTcp");

}  // namespace
