#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FreedSecretWatch.h"
#include "HttpTestSupport.h"
#include "IoTestLoop.h"
#include "LogCapture.h"
#include "ScriptedHttpServer.h"
#include "http/HttpError.h"
#include "http/native/NativeHttpClient.h"
#include "http/native/NativeHttpRequest.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"

using http::HttpRequest;
using httptest::Recorder;
using httptest::ScriptedHttpServer;

namespace {

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

class NativeHttpRequestTest : public ::testing::Test {
 protected:
  io::FdSelectManager loop;
  ScriptedHttpServer server;
  http::NativeHttpClient client{nullptr};

  std::unique_ptr<HttpRequest> make(const std::string& path, const char* method = "GET") {
    return std::unique_ptr<HttpRequest>(client.createRequest(method, server.url(path).c_str()));
  }
  // One request answered with the reply; the recorder keeps what came back.
  void exchange(const std::string& reply, Recorder& rec, const std::string& path = "/",
                const char* method = "GET") {
    server.add(reply);
    auto req = make(path, method);
    ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
    state = req->getState();
  }
  int32_t state = -1;
};

}  // namespace

TEST_F(NativeHttpRequestTest, HeadersGoOutSortedByNameWithHostAndUserAgentFromTheMap) {
  server.add(kOk);
  auto req = make("/p");
  req->setHeader("x-b", "2");
  req->setHeader("X-A", "1");
  req->setHeader("host", "example.test");
  Recorder rec;
  ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
  ASSERT_TRUE(rec.ok) << rec.error;
  EXPECT_EQ(rec.body, "ok");
  const std::string head = server.requests().at(0);
  const std::string ua = std::string("User-Agent: ") +
                         req->getHeaders().find(plat::String("User-Agent"))->second.c_str();
  EXPECT_EQ(head,
            "GET /p HTTP/1.1\r\nHost: example.test\r\n" + ua + "\r\nX-A: 1\r\nx-b: 2\r\n\r\n");
}

TEST_F(NativeHttpRequestTest, RequestTargets) {
  struct Case {
    const char* method;
    const char* path;
    const char* line;
  } cases[] = {
      {"OPTIONS", "/*", "OPTIONS * HTTP/1.1"},
      {"GET", "///a//b", "GET /a//b HTTP/1.1"},
      {"GET", "/q?", "GET /q HTTP/1.1"},
      {"GET", "?x=1", "GET /?x=1 HTTP/1.1"},
      {"DELETE", "/thing", "DELETE /thing HTTP/1.1"},
  };
  for (const Case& c : cases) {
    server.add(kOk);
    auto req = make(c.path, c.method);
    Recorder rec;
    ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
    std::string head = server.requests().back();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), c.line) << c.path;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << c.path;
    EXPECT_EQ(head.find("Content-Type"), std::string::npos) << c.path;
  }
}

TEST_F(NativeHttpRequestTest, UrlsMakeOriginHostAndTarget) {
  struct Case {
    const char* url;
    const char* full;
    const char* host;
  } cases[] = {
      {"http://example.test:80/a", "http://example.test/a", "example.test"},
      {"http://example.test:8443", "http://example.test:8443/", "example.test:8443"},
      {"http://[::1]:81/x?y", "http://[::1]:81/x?y", "[::1]:81"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<HttpRequest> req(client.createRequest("GET", c.url));
    EXPECT_STREQ(req->getUrl(), c.full);
    EXPECT_STREQ(req->getHeaders().find(plat::String("Host"))->second.c_str(), c.host);
  }
  try {
    client.createRequest("GET", "http://example.test/a#frag");
    ADD_FAILURE();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "should not send request with fragment");
  }
}

TEST_F(NativeHttpRequestTest, BodyAndCredentials) {
  server.add(kOk);
  std::unique_ptr<HttpRequest> req(client.createRequest(
      "POST", ("http://user:pa%3Ass@127.0.0.1:" + std::to_string(server.port()) + "/up").c_str()));
  plat::MBuf body;
  body.assign(5, reinterpret_cast<const uint8_t*>("hello"));
  req->setBody("text/plain", body);
  EXPECT_FALSE(req->getBody().secure());
  // A body holding credentials stays in a buffer that is wiped.
  plat::MBuf secret;
  secret.setSecure(true);
  secret.assign(5, reinterpret_cast<const uint8_t*>("hello"));
  req->setBody("text/plain", secret);
  EXPECT_TRUE(req->getBody().secure());
  Recorder rec;
  ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
  ASSERT_TRUE(rec.ok) << rec.error;
  const std::string sent = server.requests().at(0);
  EXPECT_NE(sent.find("\r\nAuthorization: Basic dXNlcjpwYTpzcw==\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n"), std::string::npos)
      << sent;
  EXPECT_EQ(sent.substr(sent.size() - 5), "hello");
  EXPECT_STREQ(req->getUrl(),
               ("http://127.0.0.1:" + std::to_string(server.port()) + "/up").c_str());

  req->setCredentials(nullptr, nullptr);
  EXPECT_EQ(req->getHeaders().count(plat::String("authorization")), 0u);
}

TEST_F(NativeHttpRequestTest, ResponseFraming) {
  struct Case {
    const char* name;
    const char* method;
    std::string reply;
    const char* body;
    const char* error;
  } cases[] = {
      {"counted", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "abc", nullptr},
      {"204 with length", "GET", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", "",
       nullptr},
      {"304", "GET", "HTTP/1.1 304 Not Modified\r\n\r\n", "", nullptr},
      {"HEAD", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", "", nullptr},
      {"chunked", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked "
       "\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
       "abc0123456789", nullptr},
      {"chunked over length", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: "
       "5\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       "ab", nullptr},
      {"gzip", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", nullptr,
       "Error reading response: Unsupported Transfer-Encoding: gzip, chunked"},
      {"no length", "GET", "HTTP/1.1 200 OK\r\n\r\nabc", nullptr,
       "Error reading response: Unsupported response: no length"},
      {"negative length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", nullptr,
       "Error reading response: Unsupported response: no length"},
      {"chunk extension", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;a=b\r\nabc\r\n0\r\n\r\n", nullptr,
       "Error reading response: Unsupported chunk size"},
      {"chunk size with space", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3 \r\nabc\r\n0\r\n\r\n", nullptr,
       "Error reading response: Unsupported chunk size"},
      {"huge chunk", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n", nullptr,
       "Error reading response: Maximum body size of 1073741824 bytes exceeded"},
      {"long chunk line", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(125, '0') +
           "3\r\nabc\r\n0\r\n\r\n",
       nullptr, "Error reading response: Chunk size too long"},
      {"chunk without CRLF", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", nullptr,
       "Error reading response: Invalid chunked encoding"},
      {"nul in chunk size", "GET",
       std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\0\r\nabc\r\n", 55),
       nullptr, "Error reading response: Chunk size has embedded nul"},
      {"bad status line", "GET", "HTTP/1.1 20 OK\r\n\r\n", nullptr,
       "Error reading response: Bad first line"},
      {"long header line", "GET", "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'x') + "\r\n\r\n",
       nullptr, "Error reading response: Line exceeds maximum length"},
      {"folded header", "GET", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\n\r\n", nullptr,
       "Error reading response: Unsupported 'obs-fold' header"},
      {"early close in head", "GET", "HTTP/1.1 200 OK\r\nContent-Le", nullptr,
       "Io shutdown unexpectedly"},
      {"early close in body", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", nullptr,
       "Io shutdown unexpectedly"},
      {"early close in chunk", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", nullptr,
       "Io shutdown unexpectedly"},
  };
  for (const Case& c : cases) {
    Recorder rec;
    // The server closes after each reply without saying so: a kept
    // connection could be reused before its end arrives.
    client.closeIdleConnections();
    server.add(ScriptedHttpServer::Reply{c.reply, true, false});
    auto req = make("/", c.method);
    ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec)) << c.name;
    EXPECT_EQ(rec.reports, 1) << c.name;
    if (c.error) {
      EXPECT_FALSE(rec.ok) << c.name;
      EXPECT_EQ(rec.error, c.error) << c.name;
      EXPECT_EQ(req->getState(), HttpRequest::kFailed) << c.name;
    } else {
      EXPECT_TRUE(rec.ok) << c.name << ": " << rec.error;
      EXPECT_EQ(rec.body, c.body) << c.name;
      EXPECT_EQ(req->getState(), HttpRequest::kComplete) << c.name;
    }
  }
}

TEST_F(NativeHttpRequestTest, ParseErrorsKeepTheirTypeName) {
  Recorder rec;
  exchange("HTTP/1.1 200 OK\r\nno colon\r\n\r\n", rec);
  EXPECT_EQ(rec.error, "Error reading response: No colon in header");
  EXPECT_EQ(rec.errorType, "HttpParse");
}

TEST_F(NativeHttpRequestTest, TrailerFieldsJoinTheResponseHeaders) {
  server.add(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\nX-Sum: 9\r\n\r\n");
  auto req = make("/");
  Recorder rec;
  ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
  ASSERT_TRUE(rec.ok) << rec.error;
  EXPECT_STREQ(HttpRequest::getResponseHeader(req.get(), "x-sum"), "9");
}

TEST_F(NativeHttpRequestTest, BodyLimit) {
  for (int extra : {0, 1}) {
    server.add("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(10 + extra) + "\r\n\r\n" +
               std::string(10 + extra, 'b'));
    auto req = make("/");
    req->setMaxSize(10);
    Recorder rec;
    ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
    if (extra) {
      EXPECT_EQ(rec.error, "Error reading response: Maximum body size of 10 bytes exceeded");
      int32_t total = 0;
      EXPECT_EQ(req->getProgress(&total), 0);
    } else {
      EXPECT_TRUE(rec.ok) << rec.error;
      EXPECT_EQ(rec.body.size(), 10u);
    }
  }
}

TEST_F(NativeHttpRequestTest, RefusedStatusFailsWithHttpError) {
  Recorder rec;
  rec.refuse = 404;
  exchange("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", rec);
  EXPECT_EQ(rec.error, "HTTP status 404 (Not Found)");
  EXPECT_EQ(rec.errorType, "HttpStatus404");
  EXPECT_EQ(state, HttpRequest::kStatusRefused);
}

TEST_F(NativeHttpRequestTest, TimeLimits) {
  server.add(ScriptedHttpServer::Reply{"", false, true});
  auto req = make("/");
  req->setTimeout(0);
  Recorder rec;
  ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
  EXPECT_EQ(rec.error, "Timed out fetching resource");
  EXPECT_EQ(req->getState(), HttpRequest::kFailed);

  // A silent server: the limit counts again from the moment of sending.
  server.add(ScriptedHttpServer::Reply{"", false, true});
  auto slow = make("/");
  slow->setTimeout(100);
  Recorder rec2;
  ASSERT_TRUE(httptest::runRequest(loop, slow.get(), rec2));
  EXPECT_EQ(rec2.error, "Timed out fetching resource");
  EXPECT_GE(slow->getEndTime() - slow->getSentTime(), 100 * plat::kTicksPerMs - plat::kTicksPerMs);
}

TEST_F(NativeHttpRequestTest, KeepAliveReusesOneConnection) {
  for (int i = 0; i < 3; i++) {
    server.add(kOk);
    auto req = make("/");
    Recorder rec;
    ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
    ASSERT_TRUE(rec.ok) << rec.error;
    if (i == 0)
      EXPECT_GT(req->getConnectTime(), 0);
    else
      EXPECT_EQ(req->getConnectTime(), -1);
  }
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(client.pool().idleCount(), 1u);
  client.closeIdleConnections();
  EXPECT_EQ(client.pool().idleCount(), 0u);
}

// Interim answers (100 Continue, 103 Early Hints) come before the final
// one: the request ends with the final answer, its callback hears of that
// one alone, and the connection serves the next request. Switching
// protocols is never asked for, so it fails the request.
TEST_F(NativeHttpRequestTest, InterimResponsesAreSkippedAndTheConnectionKept) {
  const std::string interim =
      "HTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
  for (int i = 0; i < 2; i++) {
    server.add(interim + "HTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\nmade");
    auto req = make("/");
    Recorder rec;
    ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
    ASSERT_TRUE(rec.ok) << rec.error;
    EXPECT_EQ(rec.heads, 1);
    EXPECT_EQ(rec.headStatus, 201);
    EXPECT_EQ(req->getStatus(), 201);
    EXPECT_EQ(rec.body, "made");
    EXPECT_EQ(HttpRequest::getResponseHeader(req.get(), "Link"), nullptr);
  }
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(client.pool().idleCount(), 1u);

  Recorder rec;
  exchange("HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\n\r\n", rec);
  EXPECT_FALSE(rec.ok);
  EXPECT_EQ(rec.heads, 0);
  EXPECT_EQ(rec.error, "Error reading response: Switching protocols was not asked for");
  EXPECT_EQ(client.pool().idleCount(), 0u);
}

TEST_F(NativeHttpRequestTest, ClosingResponsesAreNotKept) {
  // HTTP/1.0, then an explicit close; each following request needs a new connection.
  for (const char* reply :
       {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nConnection: keep-alive, Close\r\nContent-Length: 0\r\n\r\n"}) {
    server.add(reply);
    auto req = make("/");
    Recorder rec;
    ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
    EXPECT_TRUE(rec.ok) << rec.error;
    EXPECT_EQ(client.pool().idleCount(), 0u);
  }
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(NativeHttpRequestTest, CloseNewConnectionOnlyOnNewConnections) {
  server.add(kOk);
  server.add(kOk);
  auto first = make("/");
  Recorder r1;
  ASSERT_TRUE(httptest::runRequest(loop, first.get(), r1));
  auto second = make("/");
  second->setCloseNewConnection();
  Recorder r2;
  ASSERT_TRUE(httptest::runRequest(loop, second.get(), r2));
  EXPECT_EQ(server.requests().at(1).find("Connection:"), std::string::npos);
  EXPECT_EQ(client.pool().idleCount(), 1u);

  client.closeIdleConnections();
  server.add(kOk);
  auto third = make("/");
  third->setCloseNewConnection();
  Recorder r3;
  ASSERT_TRUE(httptest::runRequest(loop, third.get(), r3));
  EXPECT_NE(server.requests().at(2).find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_EQ(client.pool().idleCount(), 0u);
}

TEST_F(NativeHttpRequestTest, DeletingRequests) {
  // Inside the completion report.
  server.add(kOk);
  HttpRequest* req = client.createRequest("GET", server.url("/").c_str());
  Recorder rec;
  rec.onDone = [](HttpRequest* r) { delete r; };
  ASSERT_TRUE(httptest::runRequest(loop, req, rec));
  EXPECT_TRUE(rec.ok);

  // While waiting for a silent server: no report ever follows.
  server.add(ScriptedHttpServer::Reply{"", false, true});
  auto running = make("/");
  Recorder quiet;
  running->start(&quiet);
  io::test::runUntil(loop, [&] { return server.requests().size() == 2; });
  running.reset();
  io::test::runTurns(loop, 5);
  EXPECT_EQ(quiet.reports, 0);
}

TEST_F(NativeHttpRequestTest, ConnectionRefused) {
  const int port = server.port();
  // A port nobody listens on: borrow one and let it go.
  std::string url;
  {
    ScriptedHttpServer gone;
    url = gone.url("/");
  }
  (void)port;
  std::unique_ptr<HttpRequest> req(client.createRequest("GET", url.c_str()));
  Recorder rec;
  ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
  EXPECT_EQ(rec.error.rfind("Error connecting: ", 0), 0u) << rec.error;
  EXPECT_EQ(rec.heads, 0);
  EXPECT_EQ(req->getState(), HttpRequest::kFailed);
}

TEST_F(NativeHttpRequestTest, CredentialsAndQueryValuesStayOutOfTheLog) {
  plat::test::LogCapture capture("Http*", 1000);
  server.add(kOk);
  std::unique_ptr<HttpRequest> req(client.createRequest(
      "GET",
      ("http://user:secret-pw@127.0.0.1:" + std::to_string(server.port()) + "/p?token=tok-123")
          .c_str()));
  req->setHeader("X-Api-Token", "header-token");
  Recorder rec;
  ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
  ASSERT_TRUE(rec.ok) << rec.error;
  std::vector<std::string> lines = capture.lines();
  bool issued = false;
  for (const std::string& line : lines) {
    if (line.find("Issuing request \"GET /p?... HTTP/1.1\"") != std::string::npos) issued = true;
    for (const char* secret : {"secret-pw", "dXNlcjpzZWNyZXQtcHc", "tok-123", "header-token"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  EXPECT_TRUE(issued);
}

namespace {

// Credentials leave no unwiped copy on the heap: not in the head while it is
// built, not in the connection's output buffer once it is sent.
TEST_F(NativeHttpRequestTest, CredentialsLeaveNoUnwipedCopyBehind) {
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "needs the sanitizer's hooks";
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/p";
  server.add(kOk);
  server.add(kOk);
  plat::test::FreedSecretWatch watch({"dXNlcjpzZWNyZXQtcHc", "secret-pw"});
  {
    http::NativeHttpClient own(nullptr);
    for (int i = 0; i < 2; i++) {
      std::unique_ptr<HttpRequest> req(own.createRequest("GET", url.c_str()));
      // A long header makes the head outgrow any first guess at its size.
      req->setHeader("X-Padding", std::string(3000, 'p').c_str());
      req->setCredentials("user", "secret-pw");
      Recorder rec;
      ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
      ASSERT_TRUE(rec.ok) << rec.error;
    }
  }
  EXPECT_EQ(watch.hits(), 0);
  EXPECT_NE(server.requests().at(0).find("Authorization: Basic dXNlcjpzZWNyZXQtcHc=\r\n"),
            std::string::npos)
      << server.requests().at(0).substr(0, 200);
}

}  // namespace
