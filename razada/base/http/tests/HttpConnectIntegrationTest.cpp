#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeIo.h"
#include "FreedSecretWatch.h"
#include "IoTestLoop.h"
#include "ProxyDaemons.h"
#include "http/HttpConnectConnector.h"
#include "io/FdManager.h"
#include "io/IpResolver.h"
#include "io/ProxyConnector.h"
#include "io/ProxyFetcher.h"
#include "rdr/Exceptions.h"

namespace {

using io::test::GreetingServer;
using io::test::ProxyDaemon;
using io::test::TinyProxy;

using Result = io::test::ConnectResult;
using Prompt = io::test::LaterPrompt;

class HttpConnectTest : public ::testing::Test {
 protected:
  io::FdSelectManager loop;
  ~HttpConnectTest() override { io::IpResolverMgr::resetInstance(); }

  void expectTunnel(Result& r) { io::test::expectGreeting(loop, r); }
};

TEST_F(HttpConnectTest, TunnelsWithoutAuthentication) {
  GreetingServer dest;
  TinyProxy proxy(false, dest.port());
  if (!proxy.ready()) GTEST_SKIP() << "tinyproxy not available";
  http::HttpConnectConnector c("127.0.0.1", dest.port(), proxy.endpoint().c_str(), nullptr,
                               nullptr);
  EXPECT_EQ(std::string(c.displayName(false).c_str()),
            "Direct TCP via HTTP CONNECT proxy " + proxy.endpoint());
  Result r;
  c.connect(&r);
  expectTunnel(r);
}

TEST_F(HttpConnectTest, RefusedPortIsConnectDenied) {
  GreetingServer dest;
  TinyProxy proxy(false, dest.port());
  if (!proxy.ready()) GTEST_SKIP() << "tinyproxy not available";
  http::HttpConnectConnector c("127.0.0.1", io::test::unusedPort(), proxy.endpoint().c_str(),
                               nullptr, nullptr);
  Result r;
  c.connect(&r);
  ASSERT_TRUE(iotest::runUntil(loop, [&] { return r.done(); }));
  ASSERT_TRUE(r.failure);
  EXPECT_STREQ(r.failure->reason(), io::ProxyError::ConnectDenied) << r.failureText;
}

// tinyproxy answers 407 with "Connection: close": the credentials go out on
// a new connection.
TEST_F(HttpConnectTest, BasicAuthentication) {
  GreetingServer dest;
  TinyProxy proxy(true, dest.port());
  if (!proxy.ready()) GTEST_SKIP() << "tinyproxy not available";
  iotest::LogCapture logs;
  {
    http::HttpConnectConnector c("127.0.0.1", dest.port(), proxy.endpoint().c_str(), nullptr,
                                 nullptr);
    c.setCredentials(ProxyDaemon::kUser, ProxyDaemon::kPassword);
    Result r;
    c.connect(&r);
    expectTunnel(r);
  }
  {
    Prompt prompt;
    http::HttpConnectConnector c("127.0.0.1", dest.port(), proxy.endpoint().c_str(), nullptr,
                                 &prompt);
    Result r;
    c.connect(&r);
    expectTunnel(r);
    EXPECT_EQ(prompt.asked, 1);
  }
  io::test::expectCredentialFailures(loop, [&] {
    return std::make_unique<http::HttpConnectConnector>("127.0.0.1", dest.port(),
                                                        proxy.endpoint().c_str(), nullptr, nullptr);
  });
  EXPECT_FALSE(logs.contains(ProxyDaemon::kPassword));
}

}  // namespace

namespace {

// The proxy-aware connector picks the tunnel from the proxy URL; the URL's
// user name and password replace the configured ones.
TEST_F(HttpConnectTest, FetcherConnectorChoosesByProxyUrl) {
  http::installHttpConnectFactory();
  GreetingServer dest;
  TinyProxy plain(false, dest.port());
  TinyProxy authed(true, dest.port());
  io::test::DanteProxy socks(false, 9);
  if (!plain.ready() || !authed.ready() || !socks.ready()) GTEST_SKIP() << "proxies not available";
  const std::string urls[] = {
      "direct://",
      "http://127.0.0.1:" + std::to_string(plain.port()),
      std::string("http://") + ProxyDaemon::kUser + ":" + ProxyDaemon::kPassword +
          "@127.0.0.1:" + std::to_string(authed.port()),
      "socks://127.0.0.1:" + std::to_string(socks.port()),
      "socks5://127.0.0.1:" + std::to_string(socks.port()),
      "ftp://127.0.0.1:1",
  };
  const char* types[] = {"Direct TCP",
                         "Direct TCP via HTTP CONNECT proxy 127.0.0.1::",
                         "Direct TCP via HTTP CONNECT proxy 127.0.0.1::",
                         "Direct TCP via SOCKS5 proxy 127.0.0.1::",
                         "Direct TCP via SOCKS5 proxy 127.0.0.1::",
                         "Direct TCP"};
  for (size_t i = 0; i < std::size(urls); ++i) {
    SCOPED_TRACE(urls[i]);
    io::ProxyFetcherConnector c(
        "127.0.0.1", dest.port(),
        io::ProxyFetcherSync::makeFromUrl(urls[i].c_str(), io::ProxyCredentials()));
    EXPECT_STREQ(c.displayName(false).c_str(), "Direct TCP via proxy settings");
    Result r;
    c.connect(&r);
    expectTunnel(r);
    EXPECT_EQ(std::string(c.displayName(false).c_str()).rfind(types[i], 0), 0u)
        << c.displayName(false).c_str();
  }
}

TEST(ProxyFetcherSync, FixedAnswers) {
  struct Got : io::ProxyFetcherCallback {
    std::string url;
    void proxyFetched(io::ProxyFetcher*, const char* u, const io::ProxyCredentials&) override {
      url = u;
    }
    void fetchFailed(io::ProxyFetcher*, const plat::Exception&) override {}
  };
  struct {
    std::unique_ptr<io::ProxyFetcher> fetcher;
    const char* url;
  } cases[] = {
      {std::unique_ptr<io::ProxyFetcher>(io::ProxyFetcherSync::makeFromUrl("proxy:3128", {})),
       "direct://"},
      {std::unique_ptr<io::ProxyFetcher>(
           io::ProxyFetcherSync::makeFromUrl("http://proxy:3128", {})),
       "http://proxy:3128"},
      {std::unique_ptr<io::ProxyFetcher>(io::ProxyFetcherSync::makeHttp("proxy", {})),
       "http://proxy:80"},
      {std::unique_ptr<io::ProxyFetcher>(io::ProxyFetcherSync::makeSocks("proxy", {})),
       "socks://proxy:1080"},
      {std::unique_ptr<io::ProxyFetcher>(io::ProxyFetcherSync::makeSocks("[::1]:1081", {})),
       "socks://[::1]:1081"},
  };
  for (auto& c : cases) {
    Got got;
    c.fetcher->fetch(&got);
    EXPECT_EQ(got.url, c.url);
  }
}

}  // namespace

namespace {

// The credential line leaves no unwiped copy on the heap: not while it is
// built, not in the connection's output buffer once it is sent.
TEST_F(HttpConnectTest, CredentialsLeaveNoUnwipedCopyBehind) {
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "needs the sanitizer's hooks";
  GreetingServer dest;
  TinyProxy proxy(true, dest.port());
  if (!proxy.ready()) GTEST_SKIP() << "tinyproxy not available";
  // Base64 of "qtmproxy:tunnel-pass".
  plat::test::FreedSecretWatch watch({"cXRtcHJveHk6dHVubmVsLXBhc3M=", "qtmproxy:tunnel-pass"});
  for (bool prompted : {false, true}) {
    SCOPED_TRACE(prompted ? "from the prompt" : "stored");
    Prompt prompt;
    http::HttpConnectConnector c("127.0.0.1", dest.port(), proxy.endpoint().c_str(), nullptr,
                                 prompted ? &prompt : nullptr);
    if (!prompted) c.setCredentials(ProxyDaemon::kUser, ProxyDaemon::kPassword);
    Result r;
    c.connect(&r);
    expectTunnel(r);
  }
  // Ended connections go on the next turns of the loop.
  for (int i = 0; i < 5; i++) loop.runOnce(0);
  EXPECT_EQ(watch.hits(), 0);
}

}  // namespace
