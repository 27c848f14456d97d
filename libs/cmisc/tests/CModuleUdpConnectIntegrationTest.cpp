// A viewer session over the direct UDP connection method: SCTP over UDP to
// a scripted server behind an impaired path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "ScriptedRfbServer.h"
#include "SctpUdpListener.h"
#include "SessionFixture.h"
#include "SystemProxyFixtures.h"
#include "cmisc/CModuleTcpConnect.h"
#include "cmisc/CModuleUdpConnect.h"
#include "http/ProxyConfig.h"
#include "io/IpResolver.h"
#include "io/UdpConnector.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "rfb/Encodings.h"
#include "rfb/ManagedPixelBuffer.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

constexpr int kW = 640, kH = 480;

// The record is built under a unique_ptr so that it is freed if setField throws, and release()
// then gives the SharedPtr sole ownership. With an empty host the field Host is not set at all,
// which gives a session that has no destination.
plat::SharedPtr<vwr::ServerRec> withHost(const std::string& host) {
  auto rec = std::make_unique<vwr::ServerRec>();
  if (!host.empty()) rec->setField("Host", host.c_str());
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// Copies the rectangle out as packed pixels so that two buffers can be compared byte by byte. At
// 32 bits per pixel, 640 x 480 x 4 gives 1,228,800 bytes. The casts keep the product in size_t
// rather than int.
std::vector<uint8_t> bytesOf(const rfb::PixelBuffer& pb, const rfb::Rect& r) {
  std::vector<uint8_t> out(size_t(r.width()) * size_t(r.height()) * size_t(pb.getPf().bpp / 8));
  pb.getImage(out.data(), r);
  return out;
}

TEST(CModuleUdpConnect, OffersUdpOnlyWhenEnabledWithTcpAsTheFallbackUnlessForced) {
  struct Case {
    const char* setting;  // null: the default
    const char* host;
    bool connector;
  };
  const Case cases[] = {
      {nullptr, "example.test", false},
      {"False", "example.test", false},
      {"True", "example.test", true},
      {"Force", "example.test::6001", true},
      {"True", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(default)") + " " + c.host);
    vwr::CSession session(nullptr, withHost(c.host));
    // The default row must skip set() altogether, so that the parameter is seen as never written.
    if (c.setting) ASSERT_TRUE(session.config().set("EnableUdpRfb", c.setting, 10));
    cmisc::CModuleUdpConnect module(&session);
    std::unique_ptr<io::IoConnector> connector = module.makeConnector();
    EXPECT_EQ(connector != nullptr, c.connector);
    if (connector) EXPECT_NE(dynamic_cast<io::UdpConnector*>(connector.get()), nullptr);
  }
}

// The UDP method steps aside exactly while the proxy settings send the
// destination through a proxy.
TEST(CModuleUdpConnect, StepsAsideWhileAProxyIsInForce) {
  httptest::DesktopProxySettings desktop;
  if (!desktop.available()) GTEST_SKIP() << "no org.gnome.system.proxy schema";
  // Proxy variables inherited from the environment could otherwise decide the rows that use
  // "<system>". Both spellings are listed because variable names are case-sensitive.
  httptest::ScopedEnv env[] = {{"http_proxy", nullptr},  {"HTTP_PROXY", nullptr},
                               {"https_proxy", nullptr}, {"HTTPS_PROXY", nullptr},
                               {"all_proxy", nullptr},   {"ALL_PROXY", nullptr},
                               {"no_proxy", nullptr},    {"NO_PROXY", nullptr}};
  vwr::CFeatureMgr mgr;
  auto* proxy = std::make_unique<cmisc::CFeatureProxy>(&mgr).release();
  struct Case {
    const char* what;
    bool featureOn;
    const char* proxyTcpRfb;
    const char* server;
    const char* desktopMode;
    bool udp;
  } cases[] = {
      {"a proxy of the application", true, "1", "http://127.0.0.1:3128", "none", false},
      {"a SOCKS proxy of the application", true, "1", "socks://127.0.0.1:1080", "none", false},
      {"the proxy feature off", false, "1", "http://127.0.0.1:3128", "none", true},
      {"not for RFB", true, "0", "http://127.0.0.1:3128", "none", true},
      {"no system proxy", true, "1", "<system>", "none", true},
      {"a desktop proxy", true, "1", "<system>", "manual", false},
      {"a desktop proxy bypassed for the host", true, "1", "<system>", "bypass", true},
      {"an auto-configuration script", true, "1", "<system>", "auto", false},
  };
  // The proxy address and the script URL are set once and stay set for every row. The "none" rows
  // therefore show that the mode decides, not the presence of an address.
  desktop.setProxy("http", "127.0.0.1", 3128);
  desktop.setPacUrl("http://127.0.0.1:1/proxy.pac");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    proxy->setEnabled(c.featureOn);
    ASSERT_TRUE(plat::Configuration::global()->set("ProxyTcpRfb", c.proxyTcpRfb, 10));
    proxy->config().setServer(c.server);
    // "bypass" is this table's shorthand, not a desktop mode: it means "manual" with example.test
    // on the ignore list. The other rows write an empty list, or the bypass row would leave its
    // entry behind for the "auto" row after it.
    const bool bypass = std::string(c.desktopMode) == "bypass";
    desktop.setMode(bypass ? "manual" : c.desktopMode);
    desktop.setIgnoreHosts(bypass ? std::vector<std::string>{"example.test"}
                                  : std::vector<std::string>{});
    vwr::CSession session(nullptr, withHost("example.test"));
    ASSERT_TRUE(session.config().set("EnableUdpRfb", "True", 10));
    cmisc::CModuleUdpConnect module(&session, proxy);
    EXPECT_EQ(module.makeConnector() != nullptr, c.udp);
  }
  // The global configuration outlives this test, so its value is put back for the tests that run
  // later in the same process.
  proxy->config().setServer("<system>");
  plat::Configuration::global()->get("ProxyTcpRfb")->resetToDefault(true);
}

// The session connects by the UDP method alone ("Force") through a path of
// 40 Mbit/s, 15 ms each way and 2 % loss, and shows the server's picture.
TEST(CModuleUdpConnect, SessionShowsTheServersPictureOverSctpThroughAnImpairedPath) {
  rfbtest::useEnglishTexts();
  io::FdSelectManager loop;
  vwrtest::Owner owner;
  ScriptedRfbServer server;
  rfbtest::SctpUdpListener::Path path;
  // The rate is in bytes: 40e6 / 8 is 5,000,000 bytes per second. A queue of 150000 bytes drains
  // in 30 ms at that rate, which is one round trip of twice 15 ms.
  path.rate = 40e6 / 8, path.delayMs = 15, path.loss = 0.02, path.queueBytes = 150000;
  path.seed = 9;
  rfbtest::SctpUdpListener listener(server.takeClientFd(), path);
  {
    vwr::CSession session(&owner, withHost("127.0.0.1::" + std::to_string(listener.port())));
    vwrtest::TestSecurity security(session);
    session.config().set("EnableUdpRfb", "Force", 10);
    session.config().set("Quality", "High", 10);
    session.setAutoReconnectAllowed(false);
    cmisc::CModuleUdpConnect module(&session);
    session.registerModule(&module, true);

    std::vector<uint8_t> picture;
    server.run([&](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1);
      rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
      // In RFB, type 0 is SetPixelFormat and type 3 is FramebufferUpdateRequest. The picture has
      // to be in the last format the client chose before its first request; rgb888 stands if it
      // chose none.
      for (;;) {
        rfbtest::ClientRecord r = peer.readClientMessage();
        if (r.type == 0) pf = r.pf;
        if (r.type == 3) break;
      }
      const rfb::Rect frame(0, 0, kW, kH);
      rfb::ManagedPixelBuffer src(pf, frame);
      // Neighbouring pixels differ, so bytes that are lost or displaced show up in the comparison.
      // At (300, 5) the colour is 44, 5, 41, since 300 ^ 5 is 297 and 297 & 255 is 41.
      for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++)
          src.setPixel(rfb::Point(x, y),
                       src.pixelFromRGB(rfb::Rgb{x & 255, y & 255, (x ^ y) & 255}));
      picture = bytesOf(src, frame);
      // About 1.2 MB raw: many round trips' worth over the lossy path.
      peer.update({{frame, rfb::encodingRaw, picture}});
      vwrtest::readUntilClosed(peer);
    });
    session.connect();
    // The wait also ends when the session does, so a failed connection is reported at once instead
    // of after the full 60000 ms.
    ASSERT_TRUE(vwrtest::runUntil(
        loop, [&] { return session.updatesEnded() > 0 || session.ended(); }, 60000))
        << server.error() << listener.error();
    ASSERT_FALSE(session.ended()) << session.closeReason().msg();
    EXPECT_TRUE(listener.associated());
    // Without a lost packet the picture check would say nothing about recovery from loss.
    EXPECT_GT(listener.lost(), 0);
    const rfb::ManagedPixelBuffer& fb = session.framebuffer();
    EXPECT_TRUE(bytesOf(fb, fb.getRect()) == picture);
    // The close crosses the path as an SCTP shutdown; the server then sees
    // the end of its stream.
    session.close(false, true);
    EXPECT_TRUE(vwrtest::runUntil(loop, [&] { return listener.ended(); }));
    // The module is destroyed before the session, which must not be left holding a pointer to it.
    session.registerModule(&module, false);
  }
  EXPECT_TRUE(server.wait()) << server.error();
  io::IpResolverMgr::resetInstance();
}

}  // namespace
