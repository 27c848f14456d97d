// A viewer session by the UDP connection method (SCTP over UDP) against the
// version-6 double under an RA4 suite: the picture arrives as RTP video on
// the protected media channel of the association's socket. Over TCP the
// same double is spoken to at 5.0.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioTestPeer.h"
#include "ClientFixture.h"
#include "FakeAudioSink.h"
#include "FakeUserPasswdDlgs.h"
#include "MemIo.h"
#include "ScriptedRfbServer.h"
#include "ScriptedRtpPeer.h"
#include "SctpUdpListener.h"
#include "SessionFixture.h"
#include "V5ServerSuite.h"
#include "V6RA4Server.h"
#include "VideoStreamSupport.h"
#include "cmisc/Audio.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "cmisc/CModuleUdpConnect.h"
#include "cmisc/UserPasswdDlg.h"
#include "io/IpResolver.h"
#include "rfb/CProtoV6.h"
#include "rfb/Decoder.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rtp/AudioCodecs.h"
#include "rtp/AudioReceiver.h"
#include "rtp/RtpPeerConnection.h"
#include "rtp/Track.h"
#include "vwr/CConn.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/SessionVideo.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

constexpr uint32_t kSsrc = rfbsectest::RtpFrames::kSsrc;

using vwrtest::AcceptingVerifier;

std::unique_ptr<crypto::RsaPrivateKeyStore> makeMemoryStore(
    crypto::RsaPrivateKeyStore::Callback* cb) {
  return std::make_unique<rfbsectest::MemoryKeyStore>(&rfbsectest::testKey(1), cb);
}

plat::SharedPtr<vwr::ServerRec> withHost(const std::string& host) {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", host.c_str());
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// A session whose security comes from the user-name-and-password and the
// key features (RA4 suites) with a verifier that accepts, as the user would.
struct Fixture {
  Fixture(io::FdSelectManager& l, const std::string& host)
      : loop(l), session(&owner, withHost(host)) {
    rfbtest::useEnglishTexts();
    rfb::registerDecoders();
    cmisc::UserPasswdDlgFactory::install(&dialogs);
    session.setVerifier(&verifier);
    userPasswd->setEnabled(true);
    keys->setEnabled(true);
    securityRA->setEnabled(true);
    mgr.registerSession(&session, true);
    session.setAutoReconnectAllowed(false);
  }
  ~Fixture() {
    mgr.registerSession(&session, false);
    cmisc::UserPasswdDlgFactory::install(nullptr);
    io::IpResolverMgr::resetInstance();
  }
  bool runUntil(const std::function<bool()>& done, int32_t ms = 30000) {
    return vwrtest::runUntil(loop, done, ms);
  }
  // Answers the password prompt, then waits for the double's Init. With
  // `later`, the identity question waits a while for its answer, as a
  // user's does.
  void openAgainst(rfbsectest::V6RA4Server& double_, ScriptedRfbServer& server,
                   vwrtest::LaterVerifier* later = nullptr) {
    if (later) session.setVerifier(later);
    session.connect();
    if (later) {
      ASSERT_TRUE(runUntil([&] { return later->pending != nullptr || session.ended(); }))
          << "the identity question: " << session.closeReason().msg() << server.error();
      ASSERT_FALSE(session.ended()) << session.closeReason().msg();
      runUntil([] { return false; }, 300);
      later->pending->verified();
    }
    ASSERT_TRUE(runUntil([&] { return dialogs.open != nullptr || session.ended(); }))
        << "the password prompt: " << session.closeReason().msg() << server.error();
    dialogs.answer("alice", "secret");
    ASSERT_TRUE(runUntil([&] { return double_.opened.load() || session.ended(); }))
        << "the double's Init: " << session.closeReason().msg() << server.error();
    ASSERT_TRUE(runUntil([&] { return session.desktopSize().x > 0 || session.ended(); }))
        << "the desktop";
    ASSERT_FALSE(session.ended()) << session.closeReason().msg();
  }

  io::FdSelectManager& loop;
  vwrtest::Owner owner;
  cmisctest::FakeUserPasswdDlgs dialogs;
  AcceptingVerifier verifier;
  vwr::CFeatureMgr mgr;
  cmisc::CFeatureUserPasswd* userPasswd =
      std::make_unique<cmisc::CFeatureUserPasswd>(&mgr).release();
  cmisc::CFeatureRsaKeyEnt* keys =
      std::make_unique<cmisc::CFeatureRsaKeyEnt>(&mgr, &makeMemoryStore).release();
  cmisc::CFeatureSecurityRA* securityRA =
      std::make_unique<cmisc::CFeatureSecurityRA>(&mgr, keys, userPasswd).release();
  vwr::CSession session;
};

// The double's RTCP ears: it only counts what arrives.
struct Counting : io::DgramHandler {
  void dgramReadable(io::Dgram* d) override {
    while (d->receive().length > 0) got++;
  }
  int got = 0;
};

using Stream = rfbsectest::RtpFrames;

// A 64 x 48 picture that differs by seed.
std::unique_ptr<rfb::ManagedPixelBuffer> picture(int seed) {
  auto pb = std::make_unique<rfb::ManagedPixelBuffer>(rfb::PixelFormat::rgb888(),
                                                      rfb::Rect(0, 0, 64, 48));
  for (int32_t y = 0; y < 48; y++)
    for (int32_t x = 0; x < 64; x++)
      pb->setPixel(plat::Point(x, y),
                   uint32_t((x * 5 + seed) | ((y * 3) << 8) | (((x ^ y) + seed) << 16)));
  return pb;
}

// A session by the UDP method alone ("Force") to the double behind SCTP over
// UDP, opened up to the double's Init.
struct UdpSession {
  UdpSession() {
    EXPECT_TRUE(f.session.config().set("EnableUdpRfb", "Force", 10));
    f.session.registerModule(&module, true);
    double_.media = listener.mediaChannel();
    server.run([&](Peer& peer) { double_.serve(peer); });
  }
  ~UdpSession() {
    if (double_.protectedMedia) double_.protectedMedia->setHandler(nullptr);
    f.session.registerModule(&module, false);
  }
  // The end: the close crosses the association, and the double ends.
  void close() {
    f.session.close(false, true);
    EXPECT_TRUE(f.runUntil([&] { return listener.ended(); })) << "the association's end";
    EXPECT_TRUE(server.wait()) << server.error();
  }
  rfb::CProtoV6* proto() { return dynamic_cast<rfb::CProtoV6*>(f.session.conn()->getProto()); }

  io::FdSelectManager loop;
  ScriptedRfbServer server;
  rfbtest::SctpUdpListener listener{server.takeClientFd(), {}};
  Fixture f{loop, "127.0.0.1::" + std::to_string(listener.port())};
  cmisc::CModuleUdpConnect module{&f.session};
  rfbsectest::V6RA4Server double_;
};

TEST(UdpRfbV6, ForcedUdpShowsTheDoublesPictureAsRtpVideoUnderRA4) {
  UdpSession u;
  u.f.openAgainst(u.double_, u.server);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(u.listener.associated());
  EXPECT_EQ(u.f.verifier.calls, 1);
  EXPECT_EQ(u.double_.agreed, rfb::Version(6, 0));
  EXPECT_EQ(u.f.session.conn()->version(), rfb::Version(6, 0));
  ASSERT_TRUE(u.double_.protectedMedia);
  Counting rtcp;
  u.double_.protectedMedia->setHandler(&rtcp);

  const auto picPtr = picture(0);
  const rfb::ManagedPixelBuffer& pic = *picPtr;
  Stream().send(*u.double_.protectedMedia, pic);
  ASSERT_TRUE(u.f.runUntil([&] { return u.f.session.video().framesComplete() >= 1; }))
      << "the frame as RTP video";
  u.f.session.staging().flush();
  EXPECT_EQ(rfb::test::firstDifference(u.f.session.framebuffer(), pic), "none");
  ASSERT_NE(u.proto(), nullptr);
  EXPECT_STREQ(u.proto()->lastEncodingName().c_str(), "RFB (RTP)");
  // Receiver reports cross the protected channel the other way.
  ASSERT_TRUE(u.f.runUntil([&] { return rtcp.got > 0; })) << "RTCP at the double";
  u.close();
  EXPECT_EQ(u.double_.credentials, "alice/secret");
}

// The identity question answered a while after it shows: the session stops
// reading meanwhile, and its resume must read what waits in the association.
TEST(UdpRfbV6, IdentityAnsweredLaterResumesReadingFromTheAssociation) {
  UdpSession u;
  vwrtest::LaterVerifier later;
  u.f.openAgainst(u.double_, u.server, &later);
  if (HasFatalFailure()) return;
  EXPECT_EQ(u.f.session.conn()->version(), rfb::Version(6, 0));
  u.close();
  EXPECT_EQ(u.double_.credentials, "alice/secret");
}

// Wire datagrams injected onto the viewer's socket with the media channel's
// port header: tampered, replayed or unprotected RTP and RTCP never reach the
// peer connection. The authentic ones, injected the same way, do.
TEST(UdpRfbV6, TamperedReplayedAndPlainMediaDatagramsAreDroppedBeforeRouting) {
  UdpSession u;
  u.f.openAgainst(u.double_, u.server);
  if (HasFatalFailure()) return;
  io::Dgram& media = *u.double_.protectedMedia;
  Counting rtcp;
  media.setHandler(&rtcp);
  std::vector<std::string> held;
  auto hold = [&](size_t n) {
    return u.f.runUntil([&] {
      for (std::string& d : u.listener.takeHeld()) held.push_back(std::move(d));
      return held.size() >= n;
    });
  };
  auto injectAll = [&](const std::vector<std::string>& wire) {
    for (const std::string& d : wire) u.listener.inject(d);
  };

  // Frame A, sealed and held, then injected intact: it shows.
  Stream stream;
  const auto aPtr = picture(1), bPtr = picture(2);
  const rfb::ManagedPixelBuffer &a = *aPtr, &b = *bPtr;
  u.listener.holdMedia(true);
  ASSERT_TRUE(hold(stream.send(media, a))) << "frame A on the wire";
  const std::vector<std::string> wireA = std::exchange(held, {});
  injectAll(wireA);
  ASSERT_TRUE(u.f.runUntil([&] { return u.f.session.video().framesComplete() >= 1; }))
      << "frame A injected intact";
  const rtp::Track* track = nullptr;
  for (const auto& t : u.proto()->peerConnection()->tracks())
    if (t->stats().remoteSsrc == kSsrc) track = t.get();
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->stats().cumulativeLost, 0);

  // Frame B and a sender report, sealed and held.
  const uint16_t firstOfB = stream.seq;
  const size_t nB = stream.send(media, b);
  ASSERT_TRUE(hold(nB)) << "frame B on the wire";
  const std::vector<std::string> wireB = std::exchange(held, {});
  rfbtest::Bytes sr;
  sr.u8(0x80).u8(200).u16(6).u32(kSsrc).u32(0x01020304).u32(0x05060708).u32(9000).u32(1).u32(100);
  media.sendBytes(sr.data().data(), static_cast<uint32_t>(sr.data().size()));
  ASSERT_TRUE(hold(1)) << "the sender report on the wire";
  const std::string wireSr = std::exchange(held, {}).at(0);
  u.listener.holdMedia(false);

  // Tampered: a bit of the sealed body, or of the tag.
  for (const std::string& d : wireB) {
    for (size_t at : {size_t(10), d.size() - 1}) {
      std::string t = d;
      t[at] = static_cast<char>(t[at] ^ 0x20);
      u.listener.inject(t);
    }
  }
  std::string tamperedSr = wireSr;
  tamperedSr[12] = static_cast<char>(tamperedSr[12] ^ 1);
  u.listener.inject(tamperedSr);
  // Unprotected: the plain RTP of frame B and the report behind the port
  // header.
  const std::string ports("\x13\x8c\x13\x8c", 4);
  Stream plain;
  plain.seq = firstOfB;
  plain.ts = stream.ts - 3000;
  for (const std::string& p : plain.next(b)) u.listener.inject(ports + p);
  u.listener.inject(ports + std::string(sr.data().begin(), sr.data().end()));
  // Replayed: frame A again.
  injectAll(wireA);

  // Frame B intact after all that: it is the next frame, in order, with no
  // packet counted twice and no report seen.
  injectAll(wireB);
  ASSERT_TRUE(u.f.runUntil([&] { return u.f.session.video().framesComplete() >= 2; }))
      << "frame B injected intact";
  EXPECT_EQ(u.f.session.video().framesComplete(), 2);
  u.f.session.staging().flush();
  EXPECT_EQ(rfb::test::firstDifference(u.f.session.framebuffer(), b), "none");
  EXPECT_EQ(track->stats().cumulativeLost, 0);
  EXPECT_EQ(track->stats().extendedHighestSeq, uint32_t(firstOfB + nB - 1));
  EXPECT_FALSE(track->stats().srSeen);
  u.listener.inject(wireSr);
  EXPECT_TRUE(u.f.runUntil([&] { return track->stats().srSeen; })) << "the intact report";
  u.close();
}

TEST(UdpRfbV6, TheSameDoubleOverTcpIsSpokenToAtVersion5) {
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  io::FdSelectManager loop;
  Fixture f(loop, "127.0.0.1");
  vwrtest::Trace trace;
  vwrtest::RecordingModule module{&f.session, "m", &trace};
  module.connector = [&] { return vwrtest::loopbackConnector(server.port()); };
  f.session.registerModule(&module, true);
  rfbsectest::V6RA4Server double_;
  server.run([&](Peer& peer) { double_.serve(peer); });
  f.openAgainst(double_, server);
  if (HasFatalFailure()) return;
  EXPECT_EQ(double_.agreed, rfb::Version(5, 0));
  EXPECT_EQ(f.session.conn()->version(), rfb::Version(5, 0));
  EXPECT_EQ(f.session.desktopSize(), rfb::Point(64, 48));
  EXPECT_EQ(dynamic_cast<rfb::CProtoV6*>(f.session.conn()->getProto()), nullptr);
  f.session.close(false, true);
  vwrtest::settle(f.loop);
  f.session.registerModule(&module, false);
  EXPECT_TRUE(server.wait()) << server.error();
}

// The session's audio object gives version 6 its audio track: the double's
// Opus, sent as RTP on the protected channel, is decoded and played on the
// object's sink.
TEST(UdpRfbV6, TheServersOpusReachesTheSessionsSink) {
  rtp::registerAudioDecoders();
  UdpSession u;
  aud::test::FakeAudioSink sink;
  struct : cmisc::CAudio::Callback {
    int prompts = 0;
    void promptForAudio() override { prompts++; }
    void volumeChanged() override {}
  } callback;
  cmisc::CAudio audio(&u.f.session, &callback, &sink);
  audio.setVolume(100, false);
  u.f.openAgainst(u.double_, u.server);
  if (HasFatalFailure()) return;
  ASSERT_NE(u.proto(), nullptr);
  rtp::Track* track = u.proto()->getAudioReceiver();
  ASSERT_NE(track, nullptr) << "an audio track in the offer";
  audio.audioChanged();
  EXPECT_TRUE(audio.hasAudio());
  EXPECT_EQ(audio.connectionVolumeMgr()->getVolume(), 100);
  EXPECT_EQ(callback.prompts, 0);  // a volume is chosen: nothing to ask
  Counting rtcp;
  u.double_.protectedMedia->setHandler(&rtcp);
  rtp::test::OpusSine opus(1, false);
  const uint32_t ssrc = rtp::test::ScriptedRtpPeer().audioSsrc;
  for (uint16_t seq = 1; seq <= 10; seq++) {
    std::string d = rtp::test::rtpDatagram(ssrc, seq, seq * 960u, 96, opus.next());
    u.double_.protectedMedia->sendBytes(d.data(), uint32_t(d.size()));
  }
  ASSERT_TRUE(u.f.runUntil([&] { return sink.current && sink.current->frames >= 9600; }))
      << "200 ms of the double's audio at the sink";
  EXPECT_EQ(track->receiver()->description(), rtp::OptString("mono 32-bit float 48000Hz opus"));
  // The session information's audio row.
  EXPECT_STREQ(u.proto()->transportDescription().c_str(), "mono 32-bit float 48000Hz opus (RTP)");
  u.close();
}

}  // namespace
