/*
 * Sends real HTTP requests through TinyProxy and Dante to a local nginx, then checks the page that
 * comes back and looks in proxy logs for the route it took. The fixture publishes its
 * ProxyConfigParam through http::ProxyConfig::global; the tests change that object, and get() then
 * runs one request on the fixture's loop. The settings are stored in the process-wide
 * plat::Configuration, so they have to be put back after a test. The last test sends nothing and
 * checks how settings read back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HttpTestSupport.h"
#include "IoTestLoop.h"
#include "NginxServer.h"
#include "ProxyDaemons.h"
#include "ScriptedHttpServer.h"
#include "SystemProxyFixtures.h"
#include "http/ProxyConfig.h"
#include "http/native/NativeHttpClient.h"
#include "io/FdManager.h"
#include "io/IpResolver.h"
#include "plat/Configuration.h"

namespace {

using io::test::DanteProxy;
using io::test::ProxyDaemon;
using io::test::TinyProxy;

// The HTTP client reaches nginx through each kind of proxy named by the
// proxy settings.
class NginxProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx.ready()) << nginx.errorLog();
    nginx.writeFile("small.txt", "through the proxy");
    config = std::make_unique<http::ProxyConfigParam>(kPriority, plat::Configuration::global(), false);
    // The client is built with nullptr and is handed no settings by the fixture, so this global is
    // the link between them. It is a raw pointer; config keeps the ownership.
    http::ProxyConfig::global = config.get();
  }
  // Resets the server, user name and password because the configuration they are written to
  // outlives the fixture. The global pointer is cleared before config is destroyed with the
  // fixture, so it does not dangle between tests.
  void TearDown() override {
    config->setServer("<system>");
    config->setUserName("");
    config->setPassword(nullptr);
    http::ProxyConfig::global = nullptr;
    io::IpResolverMgr::resetInstance();
  }

  // Fetches the file SetUp wrote, from nginx's plain port. A false result from runRequest is a
  // non-fatal failure, so the caller still gets the Recorder and its own checks can add detail.
  httptest::Recorder get() {
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/small.txt";
    std::unique_ptr<http::HttpRequest> req(client.createRequest("GET", url.c_str()));
    httptest::Recorder rec;
    EXPECT_TRUE(httptest::runRequest(loop, req.get(), rec)) << url;
    return rec;
  }

  static constexpr uint32_t kPriority = 10;
  // Declared ahead of client, so it is constructed before the client and destroyed after it.
  io::FdSelectManager loop;
  httptest::NginxServer nginx;
  http::NativeHttpClient client{nullptr};
  std::unique_ptr<http::ProxyConfigParam> config;
};

TEST_F(NginxProxyTest, ThroughEachProxy) {
  TinyProxy plain(false, nginx.port());
  TinyProxy authed(true, nginx.port());
  DanteProxy socks(false, 9);
  if (!plain.ready() || !authed.ready() || !socks.ready()) GTEST_SKIP() << "proxies not available";
  struct {
    std::string server;
    bool credentials;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(plain.port()), false},
      {"http://127.0.0.1:" + std::to_string(authed.port()), true},
      {"socks://127.0.0.1:" + std::to_string(socks.port()), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.server);
    config->setServer(c.server.c_str());
    // Both values are written in every round. Otherwise the login of the second row would still be
    // set for the SOCKS row, which needs "" and nullptr.
    config->setUserName(c.credentials ? ProxyDaemon::kUser : "");
    config->setPassword(c.credentials ? ProxyDaemon::kPassword : nullptr);
    httptest::Recorder rec = get();
    EXPECT_TRUE(rec.ok) << rec.error;
    EXPECT_EQ(rec.headStatus, 200);
    EXPECT_EQ(rec.body, "through the proxy");
  }
  // Each proxy carried its request.
  EXPECT_NE(plain.log().find("CONNECT"), std::string::npos);
  // CONNECT is expected although the URL is plain http: the client asks an HTTP proxy for a tunnel
  // to nginx.
  EXPECT_NE(authed.log().find("CONNECT"), std::string::npos);
}

// "<system>": the desktop's auto-configuration script picks the proxy.
TEST_F(NginxProxyTest, ThroughTheProxyAScriptChose) {
  httptest::DesktopProxySettings desktop;
  if (!desktop.available()) GTEST_SKIP() << "no org.gnome.system.proxy schema";
  TinyProxy authed(true, nginx.port());
  DanteProxy socks(false, 9);
  if (!authed.ready() || !socks.ready()) GTEST_SKIP() << "proxies not available";
  struct {
    std::string entry;
    bool credentials;
  } cases[] = {
      {"PROXY 127.0.0.1:" + std::to_string(authed.port()), true},
      {"SOCKS5 127.0.0.1:" + std::to_string(socks.port()), false},
  };
  httptest::ScriptedHttpServer pacServer;
  desktop.setMode("auto");
  desktop.setPacUrl(pacServer.url("/proxy.pac"));
  config->setServer("<system>");
  for (auto& c : cases) {
    SCOPED_TRACE(c.entry);
    pacServer.add(httptest::pacReply(httptest::pacAnswering(c.entry)), true);
    config->setUserName(c.credentials ? ProxyDaemon::kUser : "");
    config->setPassword(c.credentials ? ProxyDaemon::kPassword : nullptr);
    // Both rounds use the same URL and the same "<system>" setting, so a connection kept from the
    // first proxy must not be left to serve the second request.
    client.closeIdleConnections();
    httptest::Recorder rec = get();
    EXPECT_TRUE(rec.ok) << rec.error;
    EXPECT_EQ(rec.body, "through the proxy");
  }
  // Two rounds, two script downloads: the choice made for the first request is not reused for the
  // second.
  EXPECT_EQ(pacServer.requests().size(), 2u);
  EXPECT_NE(authed.log().find("CONNECT"), std::string::npos);
  // The body would also arrive over a direct connection, so the logs are what prove the route. For
  // SOCKS the sign is nginx's port, the destination of the request.
  EXPECT_NE(socks.log().find(std::to_string(nginx.port())), std::string::npos);
}

TEST_F(NginxProxyTest, SettingsReadBack) {
  config->setServer("proxy.example:3128");
  EXPECT_STREQ(config->getServer().c_str(), "proxy.example:3128");
  // The deprecated type adds the scheme.
  ASSERT_TRUE(plat::Configuration::global()->get("ProxyType")->setParam("socks", kPriority));
  EXPECT_STREQ(config->getServer().c_str(), "socks://proxy.example:3128");
  // "_system_" is accepted as another spelling and reads back in the "<system>" form.
  config->setServer("_system_");
  EXPECT_STREQ(config->getServer().c_str(), "<system>");
  config->setPassword("s3cret");
  EXPECT_STREQ(config->getPassword().c_str(), "s3cret");
  // Stored obfuscated, never in clear.
  EXPECT_EQ(std::string(plat::Configuration::global()->get("ProxyPassword")->getValueStr().c_str()).find("s3cret"),
            std::string::npos);
  // An empty password counts as none: it reads back as null, not as an empty string.
  config->setPassword("");
  EXPECT_TRUE(config->getPassword().isNull());
  // At the default priority a write replaces the default: removing must still remove.
  http::ProxyConfigParam atDefault(0, plat::Configuration::global(), false);
  atDefault.setPassword("s3cret");
  EXPECT_STREQ(atDefault.getPassword().c_str(), "s3cret");
  atDefault.setPassword(nullptr);
  EXPECT_TRUE(atDefault.getPassword().isNull());
}

}  // namespace
