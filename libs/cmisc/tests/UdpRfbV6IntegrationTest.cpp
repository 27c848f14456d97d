// A viewer session by the UDP connection method (SCTP over UDP) against the
// version-6 double under an RA4 suite: the picture arrives as RTP video on
// the protected media channel of the association's socket. Over TCP the
// same double is spoken to at 5.0.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FakeUserPasswdDlgs.h"
#include "RtpRfbPacketiser.h"
#include "ScriptedRfbServer.h"
#include "SctpUdpListener.h"
#include "SessionFixture.h"
#include "V5ServerSuite.h"
#include "V6RA4Server.h"
#include "VideoStreamSupport.h"
#include "cmisc/CFeatureRsaKeyEnt.h"
#include "cmisc/CFeatureUserPasswd.h"
#include "cmisc/CModuleSecurityRA.h"
#include "cmisc/CModuleUdpConnect.h"
#include "cmisc/UserPasswdDlg.h"
#include "io/IpResolver.h"
#include "rfb/CProtoV6.h"
#include "rfb/Decoder.h"
#include "rfb/ManagedPixelBuffer.h"
#include "vwr/CConn.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"
#include "vwr/SessionVideo.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

constexpr uint32_t kSsrc = 0x5000;  // the double's video SSRC (ScriptedRtpPeer)

class AcceptingVerifier : public rfb::SecVerifier {
 public:
  void verify(rfb::Connection&, rfb::SecVerifierCallback* cb) override {
    calls++;
    cb->verified();
  }
  int calls = 0;
};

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
  // Answers the password prompt, then waits for the double's Init.
  void openAgainst(rfbsectest::V6RA4Server& double_, ScriptedRfbServer& server) {
    session.connect();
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

// One frame of Raw bands covering the picture under a configuration of its
// size, the last packet with the marker.
void sendFrame(io::Dgram& media, const rfb::ManagedPixelBuffer& pic) {
  std::vector<rfb::test::SourceRect> rects;
  const int32_t w = pic.width(), h = pic.height();
  for (int32_t y = 0; y < h; y += 16)
    rects.push_back({0, rfb::Rect(0, y, w, std::min(h, y + 16)), {}, {}});
  auto payloads = rfb::test::packetise(
      rects, 1100, 1, plat::Point(w, h), rfb::PixelFormat::rgb888(),
      [&](const rfb::test::SourceRect& s, bool) { return rfb::test::rawBody(pic, s.r); });
  uint16_t seq = 100;
  for (size_t i = 0; i < payloads.size(); i++) {
    std::string p = rfb::test::rtpPacket(kSsrc, seq++, 5000, i + 1 == payloads.size(), payloads[i]);
    media.sendBytes(p.data(), static_cast<uint32_t>(p.size()));
  }
}

TEST(UdpRfbV6, ForcedUdpShowsTheDoublesPictureAsRtpVideoUnderRA4) {
  io::FdSelectManager loop;
  ScriptedRfbServer server;
  rfbtest::SctpUdpListener listener(server.takeClientFd(), {});
  Fixture f(loop, "127.0.0.1::" + std::to_string(listener.port()));
  ASSERT_TRUE(f.session.config().set("EnableUdpRfb", "Force", 10));
  cmisc::CModuleUdpConnect module(&f.session);
  f.session.registerModule(&module, true);
  rfbsectest::V6RA4Server double_;
  double_.media = listener.mediaChannel();
  server.run([&](Peer& peer) { double_.serve(peer); });
  f.openAgainst(double_, server);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(listener.associated());
  EXPECT_EQ(f.verifier.calls, 1);
  EXPECT_EQ(double_.agreed, rfb::Version(6, 0));
  EXPECT_EQ(f.session.conn()->version(), rfb::Version(6, 0));
  ASSERT_TRUE(double_.protectedMedia);
  Counting rtcp;
  double_.protectedMedia->setHandler(&rtcp);

  rfb::ManagedPixelBuffer picture(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, 64, 48));
  for (int32_t y = 0; y < 48; y++)
    for (int32_t x = 0; x < 64; x++)
      picture.setPixel(plat::Point(x, y), uint32_t((x * 5) | ((y * 3) << 8) | ((x ^ y) << 16)));
  sendFrame(*double_.protectedMedia, picture);
  ASSERT_TRUE(f.runUntil([&] { return f.session.video().framesComplete() >= 1; }))
      << "the frame as RTP video";
  f.session.staging().flush();
  EXPECT_EQ(rfb::test::firstDifference(f.session.framebuffer(), picture), "none");
  auto* proto = dynamic_cast<rfb::CProtoV6*>(f.session.conn()->getProto());
  ASSERT_NE(proto, nullptr);
  EXPECT_STREQ(proto->lastEncodingName().c_str(), "RFB (RTP)");
  // Receiver reports cross the protected channel the other way.
  ASSERT_TRUE(f.runUntil([&] { return rtcp.got > 0; })) << "RTCP at the double";

  f.session.close(false, true);
  EXPECT_TRUE(f.runUntil([&] { return listener.ended(); })) << "the association's end";
  double_.protectedMedia->setHandler(nullptr);
  f.session.registerModule(&module, false);
  EXPECT_TRUE(server.wait()) << server.error();
  EXPECT_EQ(double_.credentials, "alice/secret");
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

}  // namespace
