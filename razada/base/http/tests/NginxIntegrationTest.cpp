#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestSupport.h"
#include "IoTestLoop.h"
#include "NginxServer.h"
#include "TestPki.h"
#include "http/CreateHttpClient.h"
#include "http/native/NativeHttpClient.h"
#include "io/FdManager.h"

using http::HttpRequest;
using httptest::NginxServer;
using httptest::Recorder;

namespace {

struct LogLine {
  std::string connection;
  int number;
  std::string uri;
  int status;
};

std::vector<LogLine> parseLog(const std::string& text) {
  std::vector<LogLine> lines;
  std::istringstream in(text);
  LogLine l;
  std::string method;
  while (in >> l.connection >> l.number >> method >> l.uri >> l.status) lines.push_back(l);
  return lines;
}

std::string bytesOf(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + seed) >> 3);
  return s;
}

class NginxIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx.ready()) << nginx.errorLog();
    nginx.writeFile("small.txt", small);
    nginx.writeFile("big.bin", big);
    nginx.writeFile("chunked/text.txt", "one zzz two zzz three");
    nginx.writeFile("slow/big.bin", big);
  }

  // nginx writes a request's line after it sent the answer, which the
  // client may have read already: waits (up to 5 s) until the access log
  // holds at least count lines, or one for the path.
  std::vector<LogLine> accessLog(size_t count, const char* path = nullptr) {
    auto enough = [&](const std::vector<LogLine>& log) {
      if (path)
        return std::any_of(log.begin(), log.end(), [&](const LogLine& l) { return l.uri == path; });
      return log.size() >= count;
    };
    std::vector<LogLine> log = parseLog(nginx.accessLog());
    for (int waited = 0; !enough(log) && waited < 5000; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      log = parseLog(nginx.accessLog());
    }
    return log;
  }

  std::string url(const std::string& path, int port = 0) {
    return "http://127.0.0.1:" + std::to_string(port ? port : nginx.port()) + path;
  }
  // Runs one request made by `make`, after `setup`; answers its recorder.
  Recorder fetch(http::HttpClient& c, const char* method, const std::string& u,
                 const std::function<void(HttpRequest*)>& setup = nullptr,
                 int64_t* connectTime = nullptr) {
    std::unique_ptr<HttpRequest> req(c.createRequest(method, u.c_str()));
    if (setup) setup(req.get());
    Recorder rec;
    rec.onDone = [&](HttpRequest* r) {
      if (rec.ok) {
        const char* lm = HttpRequest::getResponseHeader(r, "Last-Modified");
        if (lm) lastModified = lm;
        const char* te = HttpRequest::getResponseHeader(r, "Transfer-Encoding");
        transferEncoding = te ? te : "";
      }
    };
    EXPECT_TRUE(httptest::runRequest(loop, req.get(), rec)) << u;
    if (connectTime) *connectTime = req->getConnectTime();
    return rec;
  }

  const std::string small = bytesOf(1024, 7);
  const std::string big = bytesOf(10 << 20, 3);
  io::FdSelectManager loop;
  NginxServer nginx{ssltest::pkiFile("good-chain.pem"), ssltest::pkiFile("good.key")};
  http::NativeHttpClient client{nullptr};
  std::string lastModified;
  std::string transferEncoding;
};

}  // namespace

TEST_F(NginxIntegrationTest, KeepAliveCarriesCountedChunkedHeadAndBodilessResponses) {
  int64_t connectTime = 0;
  Recorder r1 = fetch(client, "GET", url("/small.txt"), nullptr, &connectTime);
  ASSERT_TRUE(r1.ok) << r1.error;
  EXPECT_EQ(r1.body, small);
  EXPECT_GT(connectTime, 0);

  Recorder r2 = fetch(client, "GET", url("/chunked/text.txt"), nullptr, &connectTime);
  ASSERT_TRUE(r2.ok) << r2.error;
  EXPECT_EQ(r2.body, "one yyy two yyy three");
  EXPECT_EQ(transferEncoding, "chunked");
  EXPECT_EQ(connectTime, -1);

  Recorder r3 = fetch(client, "HEAD", url("/big.bin"));
  ASSERT_TRUE(r3.ok) << r3.error;
  EXPECT_EQ(r3.body, "");

  Recorder r4 = fetch(client, "GET", url("/empty"));
  ASSERT_TRUE(r4.ok) << r4.error;
  EXPECT_EQ(r4.headStatus, 204);

  ASSERT_FALSE(lastModified.empty());
  const std::string since = lastModified;
  Recorder r5 = fetch(client, "GET", url("/small.txt"),
                      [&](HttpRequest* r) { r->setHeader("If-Modified-Since", since.c_str()); });
  ASSERT_TRUE(r5.ok) << r5.error;
  EXPECT_EQ(r5.headStatus, 304);
  EXPECT_EQ(r5.body, "");

  Recorder r6 = fetch(client, "GET", url("/big.bin"));
  ASSERT_TRUE(r6.ok) << r6.error;
  EXPECT_TRUE(r6.body == big);

  std::vector<LogLine> log = accessLog(6);
  ASSERT_EQ(log.size(), 6u) << nginx.accessLog();
  for (size_t i = 0; i < log.size(); i++) {
    EXPECT_EQ(log[i].connection, log[0].connection) << i;
    EXPECT_EQ(log[i].number, static_cast<int>(i + 1));
  }
}

TEST_F(NginxIntegrationTest, RequestsToABusyOriginWaitForItsConnection) {
  std::unique_ptr<HttpRequest> a(client.createRequest("GET", url("/big.bin").c_str()));
  std::unique_ptr<HttpRequest> b(client.createRequest("GET", url("/small.txt").c_str()));
  Recorder ra, rb;
  a->start(&ra);
  b->start(&rb);
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return ra.done && rb.done; }));
  ASSERT_TRUE(ra.ok && rb.ok) << ra.error << rb.error;
  EXPECT_EQ(rb.body, small);
  std::vector<LogLine> log = accessLog(2);
  ASSERT_EQ(log.size(), 2u) << nginx.accessLog();
  EXPECT_EQ(log[0].connection, log[1].connection);
}

TEST_F(NginxIntegrationTest, LimitsEndTheRequestAndItsConnection) {
  Recorder over =
      fetch(client, "GET", url("/big.bin"), [](HttpRequest* r) { r->setMaxSize(1 << 20); });
  EXPECT_EQ(over.error, "Error reading response: Maximum body size of 1048576 bytes exceeded");

  Recorder slow =
      fetch(client, "GET", url("/slow/big.bin"), [](HttpRequest* r) { r->setTimeout(300); });
  EXPECT_EQ(slow.error, "Timed out fetching resource");

  Recorder after = fetch(client, "GET", url("/small.txt"));
  ASSERT_TRUE(after.ok) << after.error;
  std::vector<LogLine> log = accessLog(0, "/small.txt");
  // The slow request may be logged by the server after the later one, when
  // it notices the connection gone: only the complete one is checked to
  // stand on a connection of its own.
  auto complete =
      std::find_if(log.begin(), log.end(), [](const LogLine& l) { return l.uri == "/small.txt"; });
  ASSERT_NE(complete, log.end());
  EXPECT_EQ(complete->number, 1);
}

TEST_F(NginxIntegrationTest, AServerThatClosesKeptConnectionsGetsFreshOnes) {
  const int port = nginx.closingPort();
  for (int i = 0; i < 3; i++) {
    Recorder r = fetch(client, "GET", url("/small.txt", port));
    ASSERT_TRUE(r.ok) << i << ": " << r.error;
  }
  EXPECT_EQ(client.pool().idleCount(), 1u);
  // The server drops the idle connection after a second; the pool notices.
  ASSERT_TRUE(io::test::runUntil(
      loop, [&] { return client.pool().idleCount() == 0; }, 10000));
  Recorder r = fetch(client, "GET", url("/small.txt", port));
  ASSERT_TRUE(r.ok) << r.error;

  std::vector<LogLine> log = accessLog(4);
  ASSERT_EQ(log.size(), 4u) << nginx.accessLog();
  EXPECT_EQ(log[0].connection, log[1].connection);
  EXPECT_EQ(log[1].number, 2);
  EXPECT_NE(log[2].connection, log[1].connection);
  EXPECT_EQ(log[2].number, 1);
  EXPECT_NE(log[3].connection, log[2].connection);
  EXPECT_EQ(log[3].number, 1);
}

TEST_F(NginxIntegrationTest, TlsWithTheTestPki) {
  std::unique_ptr<http::HttpClient> tls =
      http::createHttpClient(std::unique_ptr<ssl::SslCertLookup>(ssltest::testRoots()));
  const std::string base = "https://localhost:" + std::to_string(nginx.tlsPort());
  int64_t connectTime = 0;
  Recorder r1 = fetch(*tls, "GET", base + "/small.txt", nullptr, &connectTime);
  ASSERT_TRUE(r1.ok) << r1.error;
  EXPECT_EQ(r1.body, small);
  Recorder r2 = fetch(*tls, "GET", base + "/chunked/text.txt", nullptr, &connectTime);
  ASSERT_TRUE(r2.ok) << r2.error;
  EXPECT_EQ(r2.body, "one yyy two yyy three");
  EXPECT_EQ(connectTime, -1);
  // The address is checked against the certificate's IP names.
  Recorder r3 =
      fetch(*tls, "GET", "https://127.0.0.1:" + std::to_string(nginx.tlsPort()) + "/small.txt");
  ASSERT_TRUE(r3.ok) << r3.error;
  tls->closeIdleConnections();
}

TEST(NginxTlsIntegrationTest, ACertificateForAnotherHostIsRefused) {
  io::FdSelectManager loop;
  NginxServer nginx(ssltest::pkiFile("wronghost-chain.pem"), ssltest::pkiFile("wronghost.key"));
  ASSERT_TRUE(nginx.ready()) << nginx.errorLog();
  nginx.writeFile("small.txt", "x");
  std::unique_ptr<http::HttpClient> tls =
      http::createHttpClient(std::unique_ptr<ssl::SslCertLookup>(ssltest::testRoots()));
  std::unique_ptr<HttpRequest> req(tls->createRequest(
      "GET", ("https://localhost:" + std::to_string(nginx.tlsPort()) + "/small.txt").c_str()));
  Recorder rec;
  ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
  EXPECT_FALSE(rec.ok);
  EXPECT_EQ(rec.error.rfind("Error connecting: ", 0), 0u) << rec.error;
  EXPECT_EQ(rec.heads, 0);
  EXPECT_EQ(nginx.accessLog(), "");
}

TEST(CreateHttpClientTest, TheSystemStoreByDefault) {
  std::unique_ptr<http::HttpClient> c =
      http::createHttpClient(std::unique_ptr<ssl::SslCertLookup>());
  ASSERT_NE(c->getSslFactory(), nullptr);
  std::unique_ptr<http::HttpClient> plain =
      http::createHttpClient(std::unique_ptr<http::SslConnectorFactory>());
  EXPECT_EQ(plain->getSslFactory(), nullptr);
}
