// A viewer session at version 6 against the version-6 double: the handshake
// of version 5 with the null suite, the media session in ClientInit and the
// server's Init, the picture as RTP video of the codec "RFB" over the shared
// datagram socket, the cursor in message 26, a resize through a new
// configuration and a renegotiation by the server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "MemIo.h"
#include "RtpRfbPacketiser.h"
#include "ScriptedRfbServer.h"
#include "ScriptedRtpPeer.h"
#include "SessionFixture.h"
#include "V5ServerRole.h"
#include "VideoStreamSupport.h"
#include "io/FdManager.h"
#include "io/IpInfo.h"
#include "io/PortDgram.h"
#include "io/PortDgramSwitch.h"
#include "io/UdpDgram.h"
#include "rfb/CProto.h"
#include "rfb/CProtoV6.h"
#include "rfb/Decoder.h"
#include "vwr/CConn.h"
#include "vwr/CSession.h"
#include "vwr/SessionVideo.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

constexpr uint32_t kSsrc = 0x5000;  // the double's video SSRC (ScriptedRtpPeer)
constexpr const char* kFmtp =
    "sprop-enc=0,16;sprop-pf=24/32,le,255,16,255,8,255,0;sprop-init-size=64,48";

// Two UDP sockets on loopback, each behind a port switch: the viewer's
// shared datagram socket and the double's.
struct SocketPair {
  io::UdpDgram* client = new io::UdpDgram(io::IpInfo(0, true, AF_INET));
  io::UdpDgram* server = new io::UdpDgram(io::IpInfo(0, true, AF_INET));
  plat::SharedPtr<io::Dgram> clientHolder{client}, serverHolder{server};
  plat::SharedPtr<io::DgramSwitch> clientSwitch, serverSwitch;
  std::unique_ptr<io::PortDgram> serverMedia;

  SocketPair() {
    client->connect(server->ownAddress());
    server->connect(client->ownAddress());
    auto* c = new io::PortDgramSwitch(clientHolder);
    auto* s = new io::PortDgramSwitch(serverHolder);
    clientSwitch = plat::SharedPtr<io::DgramSwitch>(c);
    serverSwitch = plat::SharedPtr<io::DgramSwitch>(s);
    c->listen();
    s->listen();
    serverMedia = std::make_unique<io::PortDgram>(serverSwitch, 5004, 5004);
  }
};

// The double's RTCP ears: it only counts what arrives.
struct Counting : io::DgramHandler {
  void dgramReadable(io::Dgram* d) override {
    while (d->receive().length > 0) got++;
  }
  int got = 0;
};

// The double's own offer after an answer it gave: the same sections under
// the next version, and an application stream added.
std::string offerAdding(const std::string& answer) {
  std::string out = answer;
  const size_t o = out.find("o=- ");
  const size_t idEnd = out.find(' ', o + 4);
  const size_t verEnd = out.find(' ', idEnd + 1);
  const uint64_t version = std::stoull(out.substr(idEnd + 1, verEnd - idEnd - 1));
  out.replace(idEnd + 1, verEnd - idEnd - 1, std::to_string(version + 1));
  const size_t bundle = out.find("a=group:BUNDLE");
  out.insert(out.find("\r\n", bundle), " app");
  return out + "\r\nm=application 9 UDP/DTLS/SCTP 5000\r\na=mid:app";
}

void paint(rfb::ManagedPixelBuffer& pb, int seed) {
  for (int32_t y = 0; y < pb.height(); y++)
    for (int32_t x = 0; x < pb.width(); x++)
      pb.setPixel(plat::Point(x, y), uint32_t((x * 5 + seed) | ((y * 3) << 8) | (seed << 16)));
}

struct Stream {
  uint16_t seq = 100;
  uint32_t ts = 5000;
  uint16_t config = 1;
  // One frame of Raw bands covering the picture, under a configuration of
  // its size; the last packet carries the marker.
  void sendFrame(io::Dgram& media, const rfb::ManagedPixelBuffer& pic) {
    std::vector<rfb::test::SourceRect> rects;
    const int32_t w = pic.width(), h = pic.height();
    for (int32_t y = 0; y < h; y += 16)
      rects.push_back({0, rfb::Rect(0, y, w, std::min(h, y + 16)), {}, {}});
    auto payloads = rfb::test::packetise(
        rects, 1100, config++, plat::Point(w, h), rfb::PixelFormat::rgb888(),
        [&](const rfb::test::SourceRect& s, bool) { return rfb::test::rawBody(pic, s.r); });
    for (size_t i = 0; i < payloads.size(); i++) {
      std::string p = rfb::test::rtpPacket(kSsrc, seq++, ts, i + 1 == payloads.size(), payloads[i]);
      media.sendBytes(p.data(), static_cast<uint32_t>(p.size()));
    }
    ts += 3000;
  }
};

TEST(CSessionV6, SessionShowsTheDoublesVideoCursorResizeAndRenegotiation) {
  rfbtest::useEnglishTexts();
  rfb::registerDecoders();
  io::FdSelectManager loop;
  vwrtest::Owner owner;
  vwrtest::Trace trace;
  SocketPair sockets;
  Counting rtcp;
  sockets.serverMedia->setHandler(&rtcp);
  ScriptedRfbServer server;

  std::atomic<bool> initSent{false}, renegotiate{false}, answered{false};
  std::string answerSeen;
  auto initAnswer = std::make_shared<std::string>();
  server.run([&](Peer& peer) {
    peer.sendVersion(6, 0);
    if (peer.readVersionLine() != "RFB 006.000\n") throw plat::Exception("not version 6");
    vwrtest::serveV5(
        peer,
        [&](rfbtest::V5ServerRole& role) {
          // The cursor: 2 x 2, opaque.
          rdr::OutStream& os = role.startMsg(26);
          for (int32_t v : {0, 0, 2, 2}) os.writeS32(v);
          for (int i = 0; i < 4; i++) os.writeU32(0x00FFFFFF);
          os.writeU8(0xC0);
          os.writeU8(0xC0);
          role.endMsg(true);
          initSent = true;
          // The double answers the viewer's offers (quality selection makes
          // them) and, when the test says so, adds a stream of its own.
          rtp::test::ScriptedRtpPeer rtpPeer;
          rtpPeer.videoFormat = "RFB/100000";
          rtpPeer.videoFmtp = kFmtp;
          bool offered = false;
          std::string lastAnswer = *initAnswer;
          while (!answered) {
            if (renegotiate && !offered) {
              rfbtest::Bytes b;
              b.u8(1).str32(offerAdding(lastAnswer));
              role.sendMsg(25, b);
              offered = true;
            }
            if (!role.buffered() && !peer.inputReady(20)) continue;
            rfbtest::V5ServerRole::Msg m = role.readMsg();
            if (m.type != 25) continue;
            if (m.body.at(0) == 1) {
              rfbtest::Bytes b;
              lastAnswer = rtpPeer.answer(std::string(m.body.begin() + 5, m.body.end()));
              b.u8(0).u8(0).str32(lastAnswer);
              role.sendMsg(25, b);
              // Offers that crossed: the viewer ignores the server's, so the
              // server answers the viewer's and offers again.
              offered = false;
            } else if (offered) {
              answerSeen.assign(m.body.begin() + 6, m.body.end());
              answered = true;
            }
          }
          vwrtest::readUntilClosed(role);
        },
        rfb::Version(6, 0), rfb::Version(6, 0),
        [&](rfbtest::V5ServerRole& role, const std::vector<uint8_t>& clientInit) {
          std::string offer(clientInit.begin() + 5, clientInit.end());
          rtp::test::ScriptedRtpPeer rtpPeer;
          rtpPeer.videoFormat = "RFB/100000";
          rtpPeer.videoFmtp = kFmtp;
          rfbtest::Bytes init;
          *initAnswer = rtpPeer.answer(offer);
          init.str32("v6desk").u8(0).str32(*initAnswer);
          role.sendMsg(16, init);
        });
  });

  {
    plat::SharedPtr<vwr::ServerRec> rec;
    vwr::CSession session(&owner, rec);
    vwrtest::TestSecurity security(session);
    session.setAutoReconnectAllowed(false);
    vwrtest::RecordingModule module(&session, "m", &trace);
    int fd = server.takeClientFd();
    module.connector = [&] {
      return std::make_unique<vwrtest::FdConnector>(
          fd, std::vector<std::string>{io::Io::kSecureTransport, "peerIdVerified"},
          sockets.clientSwitch);
    };
    vwrtest::ModuleRegistration registration(session, module);
    session.connect();
    ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return initSent.load() || session.ended(); }))
        << server.error();
    ASSERT_TRUE(vwrtest::runUntil(loop, [&] {
      return session.ended() || session.staging().image();
    })) << "the cursor of message 26";
    ASSERT_FALSE(session.ended()) << session.closeReason().msg();
    EXPECT_EQ(session.conn()->version(), rfb::Version(6, 0));
    EXPECT_EQ(session.desktopSize(), rfb::Point(64, 48));
    EXPECT_EQ(session.staging().image()->getRect(), rfb::Rect(0, 0, 2, 2));

    Stream stream;
    rfb::ManagedPixelBuffer first(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, 64, 48));
    paint(first, 1);
    stream.sendFrame(*sockets.serverMedia, first);
    ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return session.video().framesComplete() >= 1; }))
        << "the first frame";
    session.staging().flush();  // compare the server's pixels, not the cursor
    EXPECT_EQ(rfb::test::firstDifference(session.framebuffer(), first), "none");

    // A new configuration resizes the desktop.
    rfb::ManagedPixelBuffer second(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, 80, 60));
    paint(second, 2);
    stream.sendFrame(*sockets.serverMedia, second);
    ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return session.video().framesComplete() >= 2; }))
        << "the resized frame";
    EXPECT_EQ(session.desktopSize(), rfb::Point(80, 60));
    session.staging().flush();
    EXPECT_EQ(rfb::test::firstDifference(session.framebuffer(), second), "none");

    auto* proto = dynamic_cast<rfb::CProtoV6*>(session.conn()->getProto());
    ASSERT_NE(proto, nullptr);
    EXPECT_STREQ(proto->lastEncodingName().c_str(), "RFB (RTP)");
    // Receiver reports reach the double.
    ASSERT_TRUE(vwrtest::runUntil(
        loop, [&] { return rtcp.got > 0; }, 10000))
        << "RTCP";

    // The server adds a stream: the viewer answers once, and video goes on.
    renegotiate = true;
    ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return answered.load() || session.ended(); }))
        << server.error();
    EXPECT_NE(answerSeen.find("m=application 0"), std::string::npos) << answerSeen;
    EXPECT_EQ(proto->peerConnection()->state(), rtp::RtpPeerConnection::State::STABLE);
    paint(second, 3);
    stream.sendFrame(*sockets.serverMedia, second);
    ASSERT_TRUE(vwrtest::runUntil(loop, [&] { return session.video().framesComplete() >= 3; }))
        << "a frame after the renegotiation";
    session.staging().flush();
    EXPECT_EQ(rfb::test::firstDifference(session.framebuffer(), second), "none");

    // A quiet stream is no silent server: version 6 has no update request
    // to probe with, and none is sent.
    session.config().set("NotRespondingTimeout", "1", 10);
    session.settingsChanged();
    EXPECT_FALSE(vwrtest::runUntil(
        loop, [&] { return session.notResponding() || session.ended(); }, 2500));

    session.close(false, true);
    vwrtest::runUntil(loop, [&] { return session.ended(); });
  }
  sockets.serverMedia->setHandler(nullptr);
  EXPECT_TRUE(server.wait()) << server.error();
}

}  // namespace
