#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "V6Fixture.h"
#include "io/PortDgram.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rfb/CCipherNull.h"
#include "rfb/CMsgWriterV6.h"
#include "rfb/MsgTypes.h"
#include "rtp/AudioCodecs.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/Track.h"

namespace rfbtest {
namespace {

using State = rtp::RtpPeerConnection::State;

struct NoAudio : rtp::AudioReceiverFactory {
  std::unique_ptr<rtp::Receiver> create(rtp::Track*) override { return nullptr; }
};

std::string pfText(const rfb::PixelFormat& pf) {
  char text[128] = "";
  pf.print(text);
  return text;
}

TEST(CProtoV6, ClientInitCarriesTheSharedFlagAndTheVideoOffer) {
  V6Fixture f;
  NoAudio audio;
  f.cb.audioFactory = &audio;  // no audio decoder registered: no audio section
  f.cb.shared = false;
  bool shared = true;
  std::string offer = f.toClientInit(&shared);
  EXPECT_EQ(f.conn->version(), rfb::Version(6, 0));
  ASSERT_NE(dynamic_cast<rfb::CProtoV6*>(f.conn->getProto()), nullptr);
  EXPECT_FALSE(shared);
  // u8 shared, u32 length, the text and nothing else.
  EXPECT_EQ(f.lastClientInit.size(), 5 + offer.size());
  EXPECT_EQ(rtp::test::sectionKinds(offer), std::vector<std::string>{"video"});
  EXPECT_NE(offer.find(" RFB/100000"), std::string::npos) << offer;
  EXPECT_EQ(f.proto6().peerConnection()->state(), State::LOCAL_OFFER);
}

TEST(CProtoV6, ServerInitTakesSizeAndFormatFromTheAnswerOrDefaults) {
  struct Case {
    const char* fmtp;
    rfb::Point size;
    std::string pf;
  };
  const std::string rgb888 = pfText(rfb::PixelFormat::rgb888());
  rfb::PixelFormat be565(16, 16, true, true, 31, 63, 31, 11, 5, 0);
  const Case cases[] = {
      {"", {200, 200}, rgb888},
      {"sprop-init-size=1920,1080,1", {200, 200}, rgb888},
      {"sprop-init-size=-1,5", {200, 200}, rgb888},
      {"sprop-init-size=1920,1080;sprop-pf=16/16,be,31,11,63,5,31,0", {1920, 1080}, pfText(be565)},
      {"sprop-pf=8/8,le,pal", {200, 200}, pfText(rfb::PixelFormat::pal8())},
      {"sprop-pf=24/32,le,255,16,255,8,255,0,0", {200, 200}, rgb888},
  };
  for (const Case& c : cases) {
    V6Fixture f;
    f.connect6(c.fmtp);
    EXPECT_EQ(f.conn->state(), rfb::CConnection::kNormal) << c.fmtp;
    EXPECT_EQ(f.conn->framebuffer().size(), c.size) << c.fmtp;
    EXPECT_EQ(pfText(f.conn->pixelFormat()), c.pf) << c.fmtp;
    EXPECT_STREQ(f.conn->desktopName(), "desk6");
    EXPECT_EQ(f.proto6().peerConnection()->state(), State::STABLE);
    EXPECT_STREQ(f.proto6().peerConnection()->name(), "desk6");
  }
}

TEST(CProtoV6, EncodingsFollowSpropEnc) {
  struct Case {
    const char* fmtp;
    std::vector<int32_t> allowed, refused;
  };
  const Case cases[] = {
      {"sprop-enc=16,21", {16, 21}, {22, 0}},
      {"sprop-enc=", {}, {16, 0, 21}},
      {"sprop-enc=16,x", {16, 22, 0}, {}},
      {"sprop-pf=8/8,le,pal", {16, 22}, {}},
  };
  for (const Case& c : cases) {
    V6Fixture f;
    f.connect6(c.fmtp);
    const rfb::CProto& proto = f.proto6();
    for (int32_t e : c.allowed) EXPECT_TRUE(proto.peerSupportsEncoding(e)) << c.fmtp << " " << e;
    for (int32_t e : c.refused) EXPECT_FALSE(proto.peerSupportsEncoding(e)) << c.fmtp << " " << e;
  }
  // Without a media session nothing is refused.
  V6Fixture f;
  f.toClientInit();
  EXPECT_TRUE(f.proto6().peerSupportsEncoding(22));
}

// The Init arriving a byte at a time, followed by a Bell that must arrive.
TEST(CProtoV6, ServerInitReadByteByByte) {
  V6Fixture f;
  std::string offer = f.toClientInit();
  f.peer.videoFmtp = "sprop-init-size=640,480";
  std::vector<uint8_t> bytes = V6Fixture::serverInit("desk6", false, f.peer.answer(offer));
  Bytes bell;
  bell.u16(2);
  const std::vector<uint8_t> b = bell.framed().data();
  bytes.insert(bytes.end(), b.begin(), b.end());
  for (uint8_t byte : bytes) f.serve({byte});
  EXPECT_EQ(f.conn->framebuffer().size(), rfb::Point(640, 480));
  EXPECT_EQ(f.proto6().peerConnection()->state(), State::STABLE);
  EXPECT_TRUE(f.cb.has("bell"));
}

// A provisional answer keeps the exchange open; the final one closes it.
TEST(CProtoV6, ProvisionalAnswerThenFinal) {
  V6Fixture f;
  std::string offer = f.toClientInit();
  f.serve(V6Fixture::serverInit("desk6", true, f.peer.answer(offer)));
  EXPECT_EQ(f.proto6().peerConnection()->state(), State::REMOTE_PRANSWER);
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kNormal);
  f.serve(V6Fixture::sdpMsg(false, false, f.peer.answer(offer)));
  EXPECT_EQ(f.proto6().peerConnection()->state(), State::STABLE);
}

// Message 25 split in two at every byte, with a Bell behind it: each answer
// is handed to the peer connection once (a second hand-over would be an
// answer in the stable state, a protocol error).
TEST(CProtoV6, SdpMessageSplitAtEveryByte) {
  V6Fixture f;
  f.connect6("sprop-enc=16");
  f.output();
  Bytes bell;
  bell.u16(2);
  for (size_t cut = 1;; cut++) {
    f.proto6().mediaFlagChanged(true);
    f.advanceMs(1);
    std::vector<V5ServerRole::Msg> sent = f.clientSdp();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].body.at(0), 1);  // an offer
    std::vector<uint8_t> bytes =
        V6Fixture::sdpMsg(false, false, f.peer.answer(V6Fixture::sdpText(sent[0])));
    if (cut >= bytes.size()) break;
    const std::vector<uint8_t> b = bell.framed().data();
    bytes.insert(bytes.end(), b.begin(), b.end());
    int bellsBefore = static_cast<int>(std::count(f.cb.events.begin(), f.cb.events.end(), "bell"));
    f.serve(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    f.serve(std::vector<uint8_t>(bytes.begin() + cut, bytes.end()));
    ASSERT_EQ(f.proto6().peerConnection()->state(), State::STABLE) << cut;
    ASSERT_EQ(std::count(f.cb.events.begin(), f.cb.events.end(), "bell"), bellsBefore + 1) << cut;
  }
}

TEST(CProtoV6, ServerOfferIsAnsweredUnlessTheClientsOwnIsOutstanding) {
  V6Fixture f;
  f.connect6("sprop-pf=16/16,be,31,11,63,5,31,0");
  f.output();
  // The server renegotiates: the client answers once, and the format it
  // names is the server's.
  std::string serverOffer = f.peer.offer(2);
  f.serve(V6Fixture::sdpMsg(true, false, serverOffer));
  std::vector<V5ServerRole::Msg> sent = f.clientSdp();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body.at(0), 0);  // an answer
  EXPECT_EQ(sent[0].body.at(1), 0);  // final
  EXPECT_EQ(f.proto6().peerConnection()->state(), State::STABLE);

  // With its own offer outstanding the client keeps it and writes nothing.
  f.proto6().mediaFlagChanged(true);
  f.advanceMs(1);
  ASSERT_EQ(f.clientSdp().size(), 1u);
  ASSERT_EQ(f.proto6().peerConnection()->state(), State::LOCAL_OFFER);
  f.serve(V6Fixture::sdpMsg(true, false, f.peer.offer(3)));
  EXPECT_TRUE(f.clientSdp().empty());
  EXPECT_EQ(f.proto6().peerConnection()->state(), State::LOCAL_OFFER);
}

TEST(CProtoV6, CursorMessageSetsTheCursorShape) {
  V6Fixture f;
  f.connect6();
  Bytes cursor;
  cursor.u16(26).s32(0).s32(0).s32(2).s32(2);  // left, top, right, bottom
  for (int i = 0; i < 4; i++) cursor.u32(0x00FF0000);
  cursor.u8(0xC0).u8(0xC0);  // mask rows
  Bytes bell;
  bell.u16(2);
  std::vector<uint8_t> bytes = cursor.framed().data();
  const std::vector<uint8_t> b = bell.framed().data();
  bytes.insert(bytes.end(), b.begin(), b.end());
  for (uint8_t byte : bytes) f.serve({byte});
  EXPECT_TRUE(f.cb.has("bell"));
  EXPECT_TRUE(f.cb.has("cursor 0,0-2,2")) << f.cb.joined();
}

TEST(CProtoV6, BadSdpEndsWithAProtocolError) {
  struct Case {
    const char* what;
    bool init;  // in the server's Init, else a later message 25
    bool offer;
    std::string sdp;  // "ANSWER": a valid answer to the client's offer
    const char* type;
  };
  const Case cases[] = {
      {"garbage in Init", true, false, "v=0\r\nnonsense", "ProtocolError"},
      {"empty text in Init", true, false, "", "ProtocolError"},
      {"answer in the stable state", false, false, "ANSWER", "ProtocolError"},
      {"garbage offer", false, true, "v=1", "ProtocolError"},
      {"text over 10240 bytes", false, true, std::string(10241, 'v'), "StringTooLongException"},
      {"Init text over 10240 bytes", true, false, std::string(10241, 'v'),
       "StringTooLongException"},
  };
  for (const Case& c : cases) {
    V6Fixture f;
    std::string offer = f.toClientInit();
    std::string answer = f.peer.answer(offer);
    std::string sdp = c.sdp == "ANSWER" ? answer : c.sdp;
    if (!c.init) f.serve(V6Fixture::serverInit("desk6", false, answer));
    try {
      f.serve(c.init ? V6Fixture::serverInit("desk6", false, sdp)
                     : V6Fixture::sdpMsg(c.offer, false, sdp));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.type(), c.type) << c.what << ": " << e.msg();
    }
  }
}

TEST(CProtoV6, ClosingSavesTheVideoDescriptionAndDropsTheMediaSession) {
  V6Fixture f;
  f.connect6();
  EXPECT_EQ(f.proto6().lastEncodingName().get(), nullptr);  // nothing decoded yet
  f.conn->close(rfb::ConnClose("bye", "ViewerClosed", 0));
  EXPECT_EQ(f.proto6().peerConnection(), nullptr);
  EXPECT_EQ(f.proto6().getAudioReceiver(), nullptr);
  EXPECT_EQ(f.proto6().transportDescription().get(), nullptr);
}

TEST(CProtoV6, WriterSendsVersionSixPointerEvents) {
  V6Fixture f;
  f.connect6("sprop-init-size=1024,768");
  f.output();
  rfb::CMsgWriter* w = f.conn->writer();
  w->pointerEvent(rfb::Point(-5, 2000), 1, false);
  w->pointerEvent(rfb::Point(-5, 2000), 4, true);
  V5ServerRole::Msg abs = f.server.readMsg();
  V5ServerRole::Msg rel = f.server.readMsg();
  EXPECT_EQ(abs.type, 5);
  EXPECT_EQ(abs.body, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 2, 0xFF, 0, 0, 0, 1, 0}));
  EXPECT_EQ(rel.body,
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0x07, 0xD0, 0, 0, 0, 4, 1}));
}

// The server goes away at every byte of the media setup (its Init, an offer
// of its own, the cursor): the connection ends with the stream's error and
// nothing is left behind (the sanitizer's leak check runs at exit).
TEST(CProtoV6, ServerClosingAnywhereInTheMediaSetupEndsCleanly) {
  for (size_t cut = 0;; cut++) {
    V6Fixture f;
    std::string offer = f.toClientInit();
    f.peer.videoFmtp = "sprop-init-size=64,48";
    std::vector<uint8_t> script = V6Fixture::serverInit("desk6", false, f.peer.answer(offer));
    std::vector<uint8_t> more = V6Fixture::sdpMsg(true, false, f.peer.offer(2));
    script.insert(script.end(), more.begin(), more.end());
    Bytes cursor;
    cursor.u16(26).s32(0).s32(0).s32(1).s32(1).u32(0).u8(0x80);
    more = cursor.framed().data();
    script.insert(script.end(), more.begin(), more.end());
    if (cut >= script.size()) break;

    f.io.toClient.out().writeBytes(script.data(), static_cast<int32_t>(cut));
    f.io.toClient.out().flush();
    f.io.toClient.setError(rdr::EndOfStream());
    try {
      f.pump();
      ADD_FAILURE() << cut << ": the end of the stream went unnoticed";
    } catch (const plat::Exception& e) {
      f.conn->closeWithError(e);
    }
    ASSERT_EQ(f.conn->state(), rfb::CConnection::kClosed) << cut;
    ASSERT_EQ(f.proto6().peerConnection(), nullptr) << cut;
  }
}

// A suite that says it protects media but left the channel bare: the
// media session gets no channel at all rather than an unprotected one.
struct ClaimsProtection : rfb::CCipherNull {
  using CCipherNull::CCipherNull;
  bool protectsMedia() const override { return true; }
};
struct ClaimsProtectionFactory : rfb::CCipherNullFactory {
  ClaimsProtectionFactory() : CCipherNullFactory(nullptr) {}
  std::unique_ptr<rfb::CCipher> create(uint32_t, rfb::CConnection& conn) override {
    return std::make_unique<ClaimsProtection>(conn, nullptr);
  }
};

TEST(CProtoV6, MediaNeverFlowsOverABareChannelUnderAProtectingSuite) {
  // An RTP datagram with the right port header, as an attacker on the path
  // could send it.
  uint8_t header[4];
  io::PortDgram::writeHeader(header, 5004, 5004);
  const std::string dgram = std::string(reinterpret_cast<char*>(header), 4) +
                            rtp::test::ScriptedRtpPeer::rtp(0x5000, 1, 100, 96);
  auto videoStats = [](V6Fixture& f) {
    for (const auto& t : f.proto6().peerConnection()->tracks())
      if (t->kind() == rtp::kMediaVideo) return t->stats();
    return rtp::ReceiveStats();
  };

  V6Fixture plain;  // the null suite protects nothing: media flows as it is
  plain.connect6();
  ASSERT_NE(plain.proto6().peerConnection()->dgram(), nullptr);
  plain.socket->queue(dgram);
  plain.socket->notify();
  EXPECT_EQ(videoStats(plain).lastPayloadType, 96u);

  V6Fixture f;
  ClaimsProtectionFactory factory;
  f.cb.cipherFactory = &factory;
  f.connect6();
  EXPECT_EQ(f.conn->state(), rfb::CConnection::kNormal);
  EXPECT_EQ(f.proto6().peerConnection()->dgram(), nullptr);
  f.socket->queue(dgram);
  f.socket->notify();
  EXPECT_EQ(videoStats(f).lastPayloadType, 0u);
  EXPECT_EQ(f.proto6().peerConnection()->queuedPackets(), 0u);
}

// Whether a datagram after its port header holds an RTCP full intra request.
bool holdsFir(const std::string& d) {
  for (size_t at = 4; at + 4 <= d.size();) {
    const uint8_t fmt = uint8_t(d[at]) & 0x1F, pt = uint8_t(d[at + 1]);
    if (pt == 206 && fmt == 4) return true;
    at += (size_t(uint8_t(d[at + 2])) << 8 | uint8_t(d[at + 3])) * 4 + 4;
  }
  return false;
}

TEST(CProtoV6, FullUpdateIsAskedOfTheVideoStreamAsAFir) {
  V6Fixture f;
  f.connect6();
  uint8_t header[4];
  io::PortDgram::writeHeader(header, 5004, 5004);
  f.socket->queue(std::string(reinterpret_cast<char*>(header), 4) +
                  rtp::test::ScriptedRtpPeer::rtp(0x5000, 1, 100, 96));
  f.socket->notify();
  f.socket->sent.clear();
  f.proto6().requestFullUpdate();
  f.advanceMs(1);
  bool fir = false;
  for (const std::string& d : f.socket->sent) fir = fir || holdsFir(d);
  EXPECT_TRUE(fir) << f.socket->sent.size() << " datagrams";
  // Nothing goes on the byte stream for it.
  EXPECT_TRUE(f.clientSdp().empty());
}

TEST(CProtoV6, VersionChoice) {
  struct Case {
    const char* what;
    bool socket;
    bool suites;
    const char* client;
  };
  const Case cases[] = {
      {"shared datagram socket", true, true, "RFB 006.000\n"},
      {"byte stream only", false, true, "RFB 005.000\n"},
      {"no cipher suites", true, false, "RFB 005.000\n"},
  };
  for (const Case& c : cases) {
    V6Fixture f(c.socket);
    if (!c.suites) f.cb.cipherSuites = {};
    f.start();
    try {
      f.serve(bytesOf("RFB 006.000\n"));
    } catch (const plat::Exception&) {
      // Without suites version 5 ends at once; the version line went out.
    }
    std::vector<uint8_t> out = f.output();
    ASSERT_GE(out.size(), 12u) << c.what;
    EXPECT_EQ(std::string(out.begin(), out.begin() + 12), c.client) << c.what;
  }
}

}  // namespace
}  // namespace rfbtest
