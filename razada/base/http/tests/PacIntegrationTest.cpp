#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IoTestLoop.h"
#include "LogCapture.h"
#include "ProxyDaemons.h"
#include "ScriptedHttpServer.h"
#include "SystemProxyFixtures.h"
#include "http/SystemProxySettings.h"
#include "io/FdManager.h"
#include "io/IpResolver.h"
#include "plat/Time.h"

namespace {

using httptest::FetchAnswer;
using httptest::pacReply;

class PacTest : public ::testing::Test {
 protected:
  io::FdSelectManager loop;
  ~PacTest() override { io::IpResolverMgr::resetInstance(); }

  // The fetcher's answer, and how long it took.
  std::string fetch(const std::string& pacUrl, const char* host, int port, int32_t limitMs = 20000,
                    int64_t* tookMs = nullptr) {
    http::PacFetcher fetcher(host, port, io::ProxyCredentials(), pacUrl.c_str());
    fetcher.setTimeLimitMs(limitMs);
    FetchAnswer a;
    const int64_t start = plat::monotonicNow();
    fetcher.fetch(&a);
    EXPECT_EQ(a.calls, 0) << "answered inside fetch";
    EXPECT_TRUE(io::test::runUntil(
        loop, [&] { return a.calls > 0; }, limitMs + 10000));
    if (tookMs) *tookMs = (plat::monotonicNow() - start) / plat::kTicksPerMs;
    EXPECT_EQ(a.calls, 1);
    return a.url;
  }
};

TEST_F(PacTest, TheScriptChoosesPerDestination) {
  const std::string script = R"JS(
    function FindProxyForURL(url, host) {
      if (host == "socks.test") return "SOCKS5 127.0.0.1:1081";
      if (url == "https://a.corp.test/") return "PROXY 127.0.0.1:3128; DIRECT";
      if (url == "https://b.corp.test:8443/") return "SOCKS4 127.0.0.1:1080; HTTPS 127.0.0.1:3129";
      if (url == "https://[::1]:5900/" && host == "::1") return "PROXY [::1]:3130";
      if (isPlainHostName(host)) return "DIRECT";
      return "PROXY 127.0.0.1:3131";
    })JS";
  struct Case {
    const char* host;
    int port;
    const char* url;
  } cases[] = {
      {"socks.test", 80, "socks://127.0.0.1:1081"},
      {"a.corp.test", 443, "http://127.0.0.1:3128"},
      {"b.corp.test", 8443, "http://127.0.0.1:3129"},
      {"[::1]", 5900, "http://[::1]:3130"},
      {"intranet", 80, "direct://"},
      {"www.example.com", 80, "http://127.0.0.1:3131"},
  };
  httptest::ScriptedHttpServer server;
  for (size_t i = 0; i < std::size(cases); i++) server.add(pacReply(script), true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(fetch(server.url("/proxy.pac"), c.host, c.port), c.url);
  }
  // Nothing is cached: every lookup fetched the script again.
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(PacTest, EveryFailureFallsBackToDirectWithinTheLimit) {
  httptest::ScriptedHttpServer server;
  struct Case {
    const char* name;
    std::string reply;  // empty: the URL below is used as it is
    std::string url;
  } cases[] = {
      {"throws", pacReply("function FindProxyForURL(u, h) { throw new Error('no'); }"), ""},
      {"loops", pacReply("function FindProxyForURL(u, h) { for (;;) {} }"), ""},
      {"loops at load", pacReply("while (true) {}"), ""},
      {"garbage answer",
       pacReply("function FindProxyForURL(u, h) { return 'BOGUS x:1; SOCKS4 y:2'; }"), ""},
      {"not a string", pacReply("function FindProxyForURL(u, h) { return {}; }"), ""},
      {"not a script", pacReply("<html><body>login</body></html>"), ""},
      {"not found",
       pacReply("function FindProxyForURL(u, h) { return 'PROXY a:1'; }", "404 Not Found"), ""},
      {"nothing listens", "",
       "http://127.0.0.1:" + std::to_string(io::test::unusedPort()) + "/proxy.pac"},
      {"not a URL", "", "proxy.pac"},
      {"another scheme", "", "ftp://127.0.0.1/proxy.pac"},
  };
  plat::test::LogCapture logs("ProxySettings");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.reply.empty()) server.add(c.reply, true);
    int64_t took = 0;
    EXPECT_EQ(fetch(c.reply.empty() ? c.url : server.url("/proxy.pac"), "a.test", 443, 1500, &took),
              "direct://");
    EXPECT_LT(took, 1500 + 3000);
  }
  const auto texts = logs.textsFrom("ProxySettings");
  auto logged = [&](const std::string& text) {
    for (const std::string& t : texts)
      if (t.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("PAC execution failed: PAC execution timed out"));
  EXPECT_TRUE(logged("PAC execution failed: FindProxyForURL: Error: no"));
  EXPECT_TRUE(logged("PAC execution failed: No proxies returned in PAC callback"));
  EXPECT_TRUE(logged("PAC execution failed: Invalid ProxyAutoConfigURLString"));
  EXPECT_TRUE(logged("PAC executor falling back to direct"));
}

TEST_F(PacTest, DeletingTheFetcherInsideItsCallbackOrBeforeItStarts) {
  httptest::ScriptedHttpServer server;
  server.add(pacReply("function FindProxyForURL(u, h) { return 'DIRECT'; }"), true);
  struct Deleter : io::ProxyFetcherCallback {
    std::unique_ptr<http::PacFetcher> fetcher;
    int calls = 0;
    void proxyFetched(io::ProxyFetcher*, const char*, const io::ProxyCredentials&) override {
      ++calls;
      fetcher.reset();
    }
    void fetchFailed(io::ProxyFetcher*, const plat::Exception&) override {
      ++calls;
      fetcher.reset();
    }
  } d;
  d.fetcher = std::make_unique<http::PacFetcher>("a.test", 80, io::ProxyCredentials(),
                                                 server.url("/proxy.pac").c_str());
  d.fetcher->fetch(&d);
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return d.calls > 0; }));
  EXPECT_EQ(d.fetcher, nullptr);

  // Deleted before its start: nothing runs later.
  FetchAnswer a;
  auto early = std::make_unique<http::PacFetcher>("a.test", 80, io::ProxyCredentials(),
                                                  "http://127.0.0.1:1/p");
  early->fetch(&a);
  early.reset();
  io::test::runUntil(
      loop, [] { return false; }, 200);
  EXPECT_EQ(a.calls, 0);
}

}  // namespace
