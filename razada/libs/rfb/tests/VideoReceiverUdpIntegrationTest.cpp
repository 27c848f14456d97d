// RFB video from the scripted server over loopback UDP under the GLib loop,
// through the test relay: lost and reordered packets are repaired by NACKs
// the server answers, or by the full refresh a FIR asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "IoTestLoop.h"
#include "RecordingVideoSink.h"
#include "RtpRfbPacketiser.h"
#include "ScriptedRtpPeer.h"
#include "SctpRelay.h"
#include "VideoStreamSupport.h"
#include "io/IpInfo.h"
#include "io/UdpDgram.h"
#include "plat/Configuration.h"
#include "rdr/MemOutStream.h"
#include "rfb/Decoder.h"
#include "rfb/Encoder.h"
#include "rfb/VideoDecoderRfb.h"
#include "rfb/ZRLEEncoder.h"
#include "rtp/RtcpReader.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/Track.h"
#include "rtp/VideoReceiver.h"

namespace rfb::test {
namespace {

constexpr int32_t kZrle = 16;
constexpr uint32_t kSsrc = 0x5000;

uint16_t seqOf(const std::string& d) {
  return static_cast<uint16_t>((uint8_t(d[2]) << 8) | uint8_t(d[3]));
}
bool isRtcpBytes(const std::string& d) {
  return rtp::isRtcp(d.size(), reinterpret_cast<const uint8_t*>(d.data()));
}

// Forwards every datagram read from one endpoint to another.
struct Forward : io::DgramHandler {
  io::Dgram* to = nullptr;
  void dgramReadable(io::Dgram* from) override {
    for (;;) {
      io::DgramBuf d = from->receive();
      if (!d.data) return;
      to->sendBytes(d.data, d.length);
    }
  }
};

// Buffering on from the end of the first statistics window of 100 packets
// and never off (on loopback a window can pass with nothing late), and a
// wait for a missing packet
// long enough for its resending to come back through a loaded machine's
// sanitized build (the 10 ms default assumes a fast receiver).
struct RepairSettings {
  RepairSettings() {
    auto* c = plat::Configuration::global();
    c->set("_RtpPacketBufferWindowSize", "100", plat::kPriorityPreference);
    c->set("_RtpPacketBufferThreshold", "0", plat::kPriorityPreference);
    c->set("_RtpPacketBufferTimeout", "5000", plat::kPriorityPreference);
  }
  ~RepairSettings() {
    auto* c = plat::Configuration::global();
    c->set("_RtpPacketBufferWindowSize", "500", plat::kPriorityPreference);
    c->set("_RtpPacketBufferThreshold", "5", plat::kPriorityPreference);
    c->set("_RtpPacketBufferTimeout", "10", plat::kPriorityPreference);
  }
};

// viewer <-UDP-> near | relay | far <-UDP-> server: the relay's sides carry
// what the two middle sockets read, and its rules drop and hold back.
struct UdpVideoTest : ::testing::Test, io::DgramHandler {
  std::unique_ptr<io::FdManager> loop = io::test::makeLoop(true);
  io::IpInfo lo{0, true, AF_INET};
  io::UdpDgram* viewerSocket = new io::UdpDgram(lo);
  plat::SharedPtr<io::Dgram> viewer{viewerSocket};
  io::UdpDgram nearSocket{lo}, farSocket{lo}, server{lo};
  iotest::SctpRelay relay;
  plat::SharedPtr<io::Dgram> side0 = relay.switchFor(0)->dgram();
  plat::SharedPtr<io::Dgram> side1 = relay.switchFor(1)->dgram();
  Forward nearToRelay, relayToNear, farToRelay, relayToFar;

  rtp::test::RecordingOwner owner;
  rtp::test::ScriptedRtpPeer peer;
  RecordingVideoSink sink;
  VideoSession session{sink};
  std::unique_ptr<rtp::RtpPeerConnection> pc;

  ManagedPixelBuffer source{PixelFormat::rgb888(), Rect(0, 0, 200, 120)};
  V6EncoderOwner owner6;
  ZRLEEncoder zrle{&owner6, kZrle, false};
  uint16_t seq = 65400;  // the numbers wrap during the stream
  uint32_t ts = 1000;
  std::map<uint16_t, std::string> sentBySeq;  // what the server can send again
  std::vector<uint16_t> nacked;
  int firs = 0;
  bool refreshOnFir = false;

  UdpVideoTest() {
    viewerSocket->connect(nearSocket.ownAddress());
    nearSocket.connect(viewerSocket->ownAddress());
    server.connect(farSocket.ownAddress());
    farSocket.connect(server.ownAddress());
    nearToRelay.to = side0.get();
    nearSocket.setHandler(&nearToRelay);
    relayToFar.to = &farSocket;
    side1->setHandler(&relayToFar);
    farToRelay.to = side1.get();
    farSocket.setHandler(&farToRelay);
    relayToNear.to = &nearSocket;
    side0->setHandler(&relayToNear);
    server.setHandler(this);
    registerDecoders();
    for (int32_t y = 0; y < 120; y++)
      for (int32_t x = 0; x < 200; x++) {
        uint32_t v = (x / 7 + y / 5) % 11 == 0 ? 0x101010 * ((x ^ y) & 7)
                                               : 0xF0F0F0 - (uint32_t(x) << 8) - uint32_t(y);
        source.setPixel(plat::Point(x, y), v & 0xFFFFFF);
      }
  }
  ~UdpVideoTest() override {
    pc.reset();
    server.setHandler(nullptr);
    side0->setHandler(nullptr);
    side1->setHandler(nullptr);
  }

  void start(bool nack) {
    pc = std::make_unique<rtp::RtpPeerConnection>(&owner, viewer, "desk");
    peer.videoFormat = "RFB/100000";
    peer.videoNack = nack;
    pc->addTrack(session);
    pc->requestNegotiation(true);
    pc->handleRemoteAnswer(peer.answer(pc->takeLocalOffer()), false);
    ASSERT_EQ(pc->state(), rtp::RtpPeerConnection::State::STABLE);
  }

  // The server: NACKed packets go out again, a FIR brings a full refresh.
  void dgramReadable(io::Dgram* d) override {
    for (;;) {
      io::DgramBuf b = d->receive();
      if (!b.data) return;
      rtp::RtcpReader r(b.length, b.data);
      if (!r.valid) continue;
      bool fir = false;
      for (auto& item : r.items) {
        if (item.type == 205 && item.count == 1)
          for (uint16_t s : item.nackSeqs) {
            nacked.push_back(s);
            auto it = sentBySeq.find(s);
            if (it != sentBySeq.end()) sendRaw(it->second);
          }
        if (item.type == 206 && !item.firSsrcs.empty()) fir = true;
      }
      if (fir) {
        firs++;
        if (refreshOnFir) sendUpdate();
      }
    }
  }
  void sendRaw(const std::string& p) {
    server.sendBytes(p.data(), static_cast<uint32_t>(p.size()));
  }

  std::string body(const SourceRect& s, bool fresh) {
    if (s.encoding == 0) return rawBody(source, s.r);
    if (fresh) zrle.reset();
    rdr::MemOutStream os;
    zrle.encodeRect(s.r, os, source, source);
    return std::string(reinterpret_cast<const char*>(os.data()), os.length());
  }
  // The whole picture as ZRLE tiles and a Raw one, in payloads of at most
  // 300 bytes so that tiles run across packets.
  void sendUpdate() {
    std::vector<SourceRect> rects;
    for (int32_t y = 0; y < 120; y += 40)
      for (int32_t x = 0; x < 200; x += 50)
        rects.push_back({y == 40 && x == 50 ? 0 : kZrle, Rect(x, y, x + 50, y + 40), {}, {}});
    auto payloads = packetise(rects, 300, 1, plat::Point(200, 120), PixelFormat::rgb888(),
                              [this](const SourceRect& s, bool fresh) { return body(s, fresh); });
    for (size_t i = 0; i < payloads.size(); i++) {
      std::string p = rtpPacket(kSsrc, seq, ts, i + 1 == payloads.size(), payloads[i]);
      sentBySeq[seq++] = p;
      sendRaw(p);
    }
    ts += 3000;
  }

  std::string firstDifference() { return test::firstDifference(sink.pb, source); }
  rtp::VideoReceiver& receiver() {
    return static_cast<rtp::VideoReceiver&>(*pc->tracks()[0]->receiver());
  }
};

TEST_F(UdpVideoTest, LostAndReorderedPacketsAreResentOnNackAndThePictureIsExact) {
  RepairSettings settings;
  start(true);
  iotest::SctpRelay::Impairment path;
  path.reorder = 0.1;
  path.reorderMs = 3;
  path.seed = 7;
  relay.impair(path);
  // About 2% of the server's first sendings are lost, never an update's
  // last packet (nothing after it would show the gap).
  std::mt19937 rng(95);
  bool lossOn = false;
  std::map<uint16_t, int> sendings;
  std::vector<uint16_t> dropped;
  relay.drop = [&](int from, const std::string& d) {
    if (from != 1 || isRtcpBytes(d) || (uint8_t(d[1]) & 0x80)) return false;
    if (sendings[seqOf(d)]++ != 0 || !lossOn || rng() % 50 != 0) return false;
    dropped.push_back(seqOf(d));
    return true;
  };

  // The first updates reach the end of a statistics window, which turns the
  // receiver's buffering on; their pictures may suffer.
  for (int i = 0; i < 6 && !receiver().packetBuffer().bufferingEnabled(); i++) {
    sendUpdate();
    ASSERT_TRUE(io::test::runUntil(*loop, [&] { return sink.framesComplete > i; }))
        << "waited for warm-up update " << i << " to end its frame";
  }
  ASSERT_TRUE(receiver().packetBuffer().bufferingEnabled());
  lossOn = true;
  for (int update = 0; update < 12; update++) {
    SCOPED_TRACE(update);
    sink.pb.fillRect(sink.pb.getRect(), 0);
    sendUpdate();
    ASSERT_TRUE(io::test::runUntil(*loop, [&] { return firstDifference() == "none"; }))
        << "waited for the update to paint the picture exactly, differs at " << firstDifference();
  }
  EXPECT_FALSE(dropped.empty());
  // Every lost packet was asked for by number.
  for (uint16_t s : dropped)
    EXPECT_NE(std::find(nacked.begin(), nacked.end(), s), nacked.end()) << s;
  EXPECT_GT(relay.pathDelivered, 0);
  EXPECT_TRUE(receiver().packetBuffer().bufferingEnabled());
}

TEST_F(UdpVideoTest, WithoutNackALostFragmentIsRepairedByTheRefreshAFirAsksFor) {
  start(false);
  sendUpdate();
  ASSERT_TRUE(io::test::runUntil(*loop, [&] { return firstDifference() == "none"; }))
      << "waited for the first update, differs at " << firstDifference();

  // The next update loses a packet in its middle, which carries a fragment.
  const uint16_t gone = static_cast<uint16_t>(seq + 6);
  relay.drop = [&](int from, const std::string& d) {
    return from == 1 && !isRtcpBytes(d) && seqOf(d) == gone;
  };
  sink.pb.fillRect(sink.pb.getRect(), 0);
  sendUpdate();
  ASSERT_GT(static_cast<uint16_t>(seq - gone), 1) << "the update ends after the lost packet";
  ASSERT_TRUE(io::test::runUntil(*loop, [&] { return sink.framesComplete >= 2; }))
      << "waited for the damaged update's frame to end";
  EXPECT_NE(firstDifference(), "none");
  EXPECT_TRUE(nacked.empty());

  refreshOnFir = true;
  relay.drop = nullptr;
  pc->tracks()[0]->requestKeyFrame();
  ASSERT_TRUE(io::test::runUntil(*loop, [&] { return firs == 1 && firstDifference() == "none"; }))
      << "waited for the FIR to reach the server and its refresh to repaint, " << firs
      << " FIRs, differs at " << firstDifference();
}

}  // namespace
}  // namespace rfb::test
