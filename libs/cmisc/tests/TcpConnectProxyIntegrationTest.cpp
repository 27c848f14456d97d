#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "FakeUserPasswdDlgs.h"
#include "LogCapture.h"
#include "ProxyDaemons.h"
#include "ScriptedHttpServer.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "SystemProxyFixtures.h"
#include "cmisc/CModuleTcpConnect.h"
#include "cmisc/CModuleUdpConnect.h"
#include "cmisc/UserPasswdDlg.h"
#include "http/ProxyConfig.h"
#include "io/IpResolver.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CSession.h"

namespace {

using io::test::DanteProxy;
using io::test::ProxyDaemon;
using io::test::TinyProxy;
using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

plat::SharedPtr<vwr::ServerRec> record(int port) {
  auto rec = std::make_unique<vwr::ServerRec>();
  rec->setField("Host", ("127.0.0.1::" + std::to_string(port)).c_str());
  return plat::SharedPtr<vwr::ServerRec>(rec.release());
}

// A session whose only connection method is the TCP one, dialling through
// the proxy feature's settings to the scripted server.
struct Fixture {
  io::FdSelectManager loop;
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback};
  vwrtest::Trace trace;
  vwrtest::Owner owner;
  cmisctest::FakeUserPasswdDlgs dialogs;
  vwr::CFeatureMgr mgr;
  cmisc::CFeatureProxy* proxy = std::make_unique<cmisc::CFeatureProxy>(&mgr).release();
  cmisc::CFeatureTcpConnect* tcp =
      std::make_unique<cmisc::CFeatureTcpConnect>(&mgr, proxy).release();
  // Offers nothing unless a test sets EnableUdpRfb.
  cmisc::CFeatureUdpConnect* udp =
      std::make_unique<cmisc::CFeatureUdpConnect>(&mgr, proxy).release();
  vwr::CSession session{&owner, record(server.port())};
  vwrtest::TestSecurity security{session};
  vwrtest::RecordingModule module{&session, "m", &trace};

  explicit Fixture(const std::string& proxyUrl) {
    rfbtest::useEnglishTexts();
    cmisc::UserPasswdDlgFactory::install(&dialogs);
    proxy->setEnabled(true);
    tcp->setEnabled(true);
    udp->setEnabled(true);
    proxy->config().setServer(proxyUrl.c_str());
    mgr.registerSession(&session, true);
    session.registerModule(&module, true);
    session.setAutoReconnectAllowed(false);
  }
  ~Fixture() {
    session.registerModule(&module, false);
    mgr.registerSession(&session, false);
    proxy->config().setServer("<system>");
    proxy->config().setUserName("");
    proxy->config().setPassword(nullptr);
    cmisc::UserPasswdDlgFactory::install(nullptr);
    io::IpResolverMgr::resetInstance();
  }
  bool runUntil(const std::function<bool()>& done) { return vwrtest::runUntil(loop, done); }
  void serve() {
    server.run([](Peer& peer) {
      vwrtest::serveHandshake(peer, 3, 8);
      vwrtest::readUntilUpdateRequest(peer);
    });
  }
  // The session reached the scripted server, and did so through the proxy.
  void expectStarted(const ProxyDaemon& daemon) {
    ASSERT_TRUE(runUntil([&] { return module.started > 0 || session.ended(); }));
    EXPECT_EQ(module.started, 1) << session.closeReason().msg();
    EXPECT_NE(daemon.log().find(std::to_string(server.port())), std::string::npos) << daemon.log();
    session.close(false, true);
    vwrtest::settle(loop);
    EXPECT_TRUE(server.wait()) << server.error();
  }
};

// dante for SOCKS 5, tinyproxy tunnelling to the scripted server for HTTP
// CONNECT; with auth both want ProxyDaemon's user name and password.
std::unique_ptr<ProxyDaemon> startProxy(bool socks, bool auth, Fixture& f) {
  if (socks) return std::make_unique<DanteProxy>(auth, io::test::unusedPort());
  return std::make_unique<TinyProxy>(auth, f.server.port());
}

std::string proxyUrl(bool socks, const ProxyDaemon& d) {
  return std::string(socks ? "socks" : "http") + "://127.0.0.1:" + std::to_string(d.port());
}

TEST(TcpConnectProxy, ReachesTheServerThroughEachProxyWithoutAsking) {
  struct Case {
    bool socks, auth;
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.socks ? "SOCKS 5" : "HTTP CONNECT") +
                 (c.auth ? ", stored credentials" : ""));
    auto f = std::make_unique<Fixture>("<system>");
    std::unique_ptr<ProxyDaemon> daemon = startProxy(c.socks, c.auth, *f);
    if (!daemon->ready())
      GTEST_SKIP() << "proxy daemon not available (danted with users needs root)";
    f->proxy->config().setServer(proxyUrl(c.socks, *daemon).c_str());
    if (c.auth) {
      f->proxy->config().setUserName(ProxyDaemon::kUser);
      f->proxy->config().setPassword(ProxyDaemon::kPassword);
    }
    f->serve();
    f->session.connect();
    f->expectStarted(*daemon);
    EXPECT_TRUE(f->dialogs.asks.empty());
  }
}

TEST(TcpConnectProxy, CredentialsFromThePromptAreKeptInTheSettings) {
  for (bool socks : {true, false}) {
    SCOPED_TRACE(socks ? "SOCKS 5" : "HTTP CONNECT");
    auto f = std::make_unique<Fixture>("<system>");
    std::unique_ptr<ProxyDaemon> daemon = startProxy(socks, true, *f);
    if (!daemon->ready())
      GTEST_SKIP() << "proxy daemon not available (danted with users needs root)";
    f->proxy->config().setServer(proxyUrl(socks, *daemon).c_str());
    plat::test::LogCapture logs;
    f->serve();
    f->session.connect();
    ASSERT_TRUE(f->runUntil([&] { return f->dialogs.open != nullptr || f->session.ended(); }));
    ASSERT_NE(f->dialogs.open, nullptr) << f->session.closeReason().msg();
    EXPECT_EQ(f->dialogs.asks, std::vector<std::string>{"Proxy Authentication user"});
    EXPECT_EQ(f->dialogs.subtitles, std::vector<std::string>{"Proxy server: 127.0.0.1::" +
                                                             std::to_string(daemon->port())});
    f->dialogs.answer(ProxyDaemon::kUser, ProxyDaemon::kPassword);
    f->expectStarted(*daemon);
    EXPECT_STREQ(f->proxy->config().getUserName().c_str(), ProxyDaemon::kUser);
    plat::String kept = f->proxy->config().getPassword();
    EXPECT_STREQ(kept.c_str(), ProxyDaemon::kPassword);
    plat::wipeAndFreeStr(kept);
    for (const std::string& line : logs.lines())
      EXPECT_EQ(line.find(ProxyDaemon::kPassword), std::string::npos) << line;
  }
}

// "<system>": the desktop's auto-configuration script picks the proxy.
TEST(TcpConnectProxy, ThroughTheProxyAScriptChose) {
  for (bool socks : {true, false}) {
    SCOPED_TRACE(socks ? "SOCKS 5 without credentials" : "HTTP CONNECT with credentials");
    httptest::DesktopProxySettings desktop;
    if (!desktop.available()) GTEST_SKIP() << "no org.gnome.system.proxy schema";
    auto f = std::make_unique<Fixture>("<system>");
    std::unique_ptr<ProxyDaemon> daemon = startProxy(socks, !socks, *f);
    if (!daemon->ready()) GTEST_SKIP() << "proxy daemon not available";
    httptest::ScriptedHttpServer pacServer;
    pacServer.add(
        httptest::pacReply(httptest::pacAnswering(std::string(socks ? "SOCKS5" : "PROXY") +
                                                  " 127.0.0.1:" + std::to_string(daemon->port()))),
        true);
    desktop.setMode("auto");
    desktop.setPacUrl(pacServer.url("/proxy.pac"));
    if (!socks) {
      f->proxy->config().setUserName(ProxyDaemon::kUser);
      f->proxy->config().setPassword(ProxyDaemon::kPassword);
    }
    f->serve();
    f->session.connect();
    f->expectStarted(*daemon);
    EXPECT_EQ(pacServer.requests().size(), 1u);
    EXPECT_TRUE(f->dialogs.asks.empty());
  }
}

// With a proxy in force the UDP method steps aside, even when forced: the
// session reaches the server through the proxy alone, never directly.
TEST(TcpConnectProxy, TheUdpMethodStepsAsideForTheProxy) {
  for (const char* mode : {"True", "Force"}) {
    SCOPED_TRACE(mode);
    auto f = std::make_unique<Fixture>("<system>");
    TinyProxy daemon(false, f->server.port());
    if (!daemon.ready()) GTEST_SKIP() << "tinyproxy not available";
    f->proxy->config().setServer(proxyUrl(false, daemon).c_str());
    ASSERT_TRUE(f->session.config().set("EnableUdpRfb", mode, 10));
    f->serve();
    f->session.connect();
    f->expectStarted(daemon);
  }
}

TEST(TcpConnectProxy, CancellingThePromptEndsTheAttempt) {
  auto f = std::make_unique<Fixture>("<system>");
  TinyProxy daemon(true, f->server.port());
  if (!daemon.ready()) GTEST_SKIP() << "tinyproxy not available";
  f->proxy->config().setServer(proxyUrl(false, daemon).c_str());
  f->session.connect();
  ASSERT_TRUE(f->runUntil([&] { return f->dialogs.open != nullptr || f->session.ended(); }));
  ASSERT_NE(f->dialogs.open, nullptr) << f->session.closeReason().msg();
  f->dialogs.callback->userPasswdCancelled();
  ASSERT_TRUE(f->runUntil([&] { return f->session.ended(); }));
  EXPECT_STREQ(f->session.closeReason().type(), "AuthCancelled");
  EXPECT_EQ(f->module.started, 0);
}

TEST(TcpConnectProxy, ARefusalReadsAsTheProxysAccount) {
  auto f = std::make_unique<Fixture>("<system>");
  // Tunnels only to a port where the server is not.
  TinyProxy daemon(false, io::test::unusedPort());
  if (!daemon.ready()) GTEST_SKIP() << "tinyproxy not available";
  f->proxy->config().setServer(proxyUrl(false, daemon).c_str());
  f->session.connect();
  ASSERT_TRUE(f->runUntil([&] { return f->session.ended(); }));
  EXPECT_STREQ(f->session.closeReason().type(), "ProxyError");
  EXPECT_EQ(std::string(f->session.closeReason().msg()),
            "Unable to connect via 127.0.0.1::" + std::to_string(daemon.port()) +
                ": The proxy refused to connect you to Tolmar Server. If you are unable to "
                "reconfigure the "
                "proxy, it may help to change Tolmar Server's listening port.");
}

// A session with no cloud module: a cloud address ends it with the cloud's
// refusal, and neither the proxy, the name service nor the log sees it.
TEST(TcpConnectProxy, CloudAddressesReachNeitherTheProxyNorTheResolver) {
  const char* const addresses[] = {"[hosted:viewer-one/pr1ncipal-S3cret/server-two]",
                                   "[passjoin:S3cret-code]", "ABCDEF-GHJKm-npqrst"};
  for (const char* address : addresses) {
    for (bool viaProxy : {true, false}) {
      SCOPED_TRACE(std::string(address) + (viaProxy ? " through tinyproxy" : " directly"));
      auto f = std::make_unique<Fixture>("<system>");
      TinyProxy daemon(false, 5900);
      if (!daemon.ready()) GTEST_SKIP() << "tinyproxy not available";
      f->proxy->config().setServer(proxyUrl(false, daemon).c_str());
      f->proxy->setEnabled(viaProxy);
      ASSERT_TRUE(f->session.config().set("EnableUdpRfb", "True", 10));
      f->session.serverRec()->setField("Host", address);
      plat::test::LogCapture logs;
      f->session.connect();
      ASSERT_TRUE(f->runUntil([&] { return f->session.ended(); }))
          << "waited for the session to end";
      EXPECT_STREQ(f->session.closeReason().type(), "CloudUnavailable");
      EXPECT_STREQ(f->session.closeReason().msg(),
                   "Cloud connections are not available in this installation.");
      EXPECT_FALSE(f->session.autoReconnectAllowed());
      EXPECT_EQ(daemon.log().find("): CONNECT"), std::string::npos) << daemon.log();
      for (const std::string& line : logs.lines()) {
        EXPECT_EQ(line.find("S3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("Resolve host="), std::string::npos) << line;
      }
    }
  }
}

TEST(TcpConnectProxy, WithTheProxyFeatureOffTheConnectionIsDirect) {
  Fixture f("http://127.0.0.1:9");
  f.proxy->setEnabled(false);
  f.serve();
  f.session.connect();
  ASSERT_TRUE(f.runUntil([&] { return f.module.started > 0 || f.session.ended(); }));
  EXPECT_EQ(f.module.started, 1) << f.session.closeReason().msg();
  f.session.close(false, true);
  vwrtest::settle(f.loop);
  EXPECT_TRUE(f.server.wait()) << f.server.error();
}

}  // namespace
