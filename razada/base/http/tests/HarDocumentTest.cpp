#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "HttpTestSupport.h"
#include "ScriptedHttpServer.h"
#include "http/HarDocument.h"
#include "http/native/NativeHttpClient.h"
#include "io/FdManager.h"
#include "os/AppInfo.h"
#include "os/Folders.h"
#include "plat/ConfigParameter.h"
#include "plat/Json.h"
#include "plat/Time.h"

using http::HarDocument;
using httptest::Recorder;
using httptest::ScriptedHttpServer;
using plat::JsonObject;
using plat::SharedPtr;

namespace {

// The default store of the process, in a scratch folder removed at exit.
struct ScratchStore {
  std::string dir;
  ScratchStore() {
    char tmpl[] = "/tmp/qtm-http-har-XXXXXX";
    dir = mkdtemp(tmpl);
    if (!os::isAppNameSet()) os::setAppName("qtmhttptest");
    os::setUserConfigDDir(dir.c_str());
  }
  ~ScratchStore() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::string& storeDir() {
  static ScratchStore store;
  return store.dir;
}

std::string harPath() { return storeDir() + "/" + os::getAppName() + ".d/httpRequests.har"; }

SharedPtr<plat::JsonValue> readHar() {
  std::ifstream f(harPath());
  std::stringstream s;
  s << f.rdbuf();
  std::string text = s.str();
  plat::JsonReader reader(text.data(), static_cast<int32_t>(text.size()));
  return plat::JsonValue::parse(reader);
}

std::string str(const JsonObject& o, const char* name) { return o.get(name)->asString().c_str(); }
int64_t num(const JsonObject& o, const char* name) { return o.get(name)->asNumber().value(); }

// Members in the order the archive writes them.
std::vector<std::string> names(const JsonObject& o) {
  std::vector<std::string> out;
  for (const auto& m : o.members()) out.push_back(m.name.c_str());
  return out;
}

class HarDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storeDir();
    http::httpHarDumpParam().setParam("1", plat::kPriorityPreference);
  }
  void TearDown() override { http::httpHarDumpParam().unset(plat::kPriorityPreference); }

  io::FdSelectManager loop;
  ScriptedHttpServer server;
};

}  // namespace

TEST(HarTimeTest, TimeText) {
  const int64_t t = plat::makeTime(2024, 3, 5, 14, 7, 9) + 42 * plat::kTicksPerMs + 5;
  EXPECT_STREQ(HarDocument::formatTime(t).c_str(), "2024-03-05T14:07:09.042+00:00");
}

// One test walks the process's single document through its life: nothing
// before recording, pages per client, entries in completion order, and
// never a request header or credential.
TEST_F(HarDocumentTest, RecordsCompletedRequestsOnly) {
  http::httpHarDumpParam().unset(plat::kPriorityPreference);
  {
    http::NativeHttpClient off(nullptr);
    server.add("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
    std::unique_ptr<http::HttpRequest> req(off.createRequest("GET", server.url("/off").c_str()));
    Recorder rec;
    ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
  }
  EXPECT_FALSE(std::filesystem::exists(harPath()));
  http::httpHarDumpParam().setParam("1", plat::kPriorityPreference);

  http::NativeHttpClient first(nullptr);
  server.add(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Trace: t1\r\nContent-Length: "
      "2\r\n\r\n{}");
  std::unique_ptr<http::HttpRequest> a(first.createRequest(
      "POST", ("http://user:secret-pw@127.0.0.1:" + std::to_string(server.port()) + "/a").c_str()));
  a->setHeader("X-Api-Token", "token-in-header");
  plat::MBuf body;
  body.assign(7, reinterpret_cast<const uint8_t*>("payload"));
  a->setBody("text/plain", body);
  Recorder ra;
  ASSERT_TRUE(httptest::runRequest(loop, a.get(), ra));
  ASSERT_TRUE(ra.ok) << ra.error;

  // A reused connection, then a failure that leaves no trace.
  server.add("HTTP/1.1 204 No Content\r\n\r\n");
  std::unique_ptr<http::HttpRequest> b(first.createRequest("GET", server.url("/b").c_str()));
  Recorder rb;
  ASSERT_TRUE(httptest::runRequest(loop, b.get(), rb));
  server.add("HTTP/1.1 200 OK\r\n\r\nno length");
  std::unique_ptr<http::HttpRequest> c(first.createRequest("GET", server.url("/c").c_str()));
  Recorder rc;
  ASSERT_TRUE(httptest::runRequest(loop, c.get(), rc));
  ASSERT_FALSE(rc.ok);

  http::NativeHttpClient second(nullptr);
  server.add("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  std::unique_ptr<http::HttpRequest> d(second.createRequest("GET", server.url("/d").c_str()));
  Recorder rd;
  ASSERT_TRUE(httptest::runRequest(loop, d.get(), rd));

  std::ifstream raw(harPath());
  std::stringstream text;
  text << raw.rdbuf();
  for (const char* secret :
       {"secret-pw", "dXNlcjpzZWNyZXQtcHc", "token-in-header", "payload", "Authorization"})
    EXPECT_EQ(text.str().find(secret), std::string::npos) << secret;

  SharedPtr<plat::JsonValue> doc = readHar();
  JsonObject& log = doc->asObject().get("log")->asObject();
  EXPECT_EQ(names(log), (std::vector<std::string>{"version", "creator", "pages", "entries"}));
  EXPECT_EQ(str(log, "version"), "1.2");
  JsonObject& creator = log.get("creator")->asObject();
  EXPECT_EQ(names(creator), (std::vector<std::string>{"name", "version"}));

  plat::JsonArray& pages = log.get("pages")->asArray();
  ASSERT_EQ(pages.size(), 2);
  JsonObject& p0 = pages.get(0)->asObject();
  EXPECT_EQ(names(p0), (std::vector<std::string>{"startedDateTime", "id", "title", "pageTimings"}));
  EXPECT_EQ(str(p0, "id"), "client_0");
  EXPECT_EQ(str(pages.get(1)->asObject(), "id"), "client_1");
  EXPECT_EQ(str(p0, "title"), str(creator, "name") + ", client 0");
  EXPECT_EQ(num(p0.get("pageTimings")->asObject(), "onLoad"), -1);

  plat::JsonArray& entries = log.get("entries")->asArray();
  ASSERT_EQ(entries.size(), 3);
  JsonObject& e0 = entries.get(0)->asObject();
  EXPECT_EQ(names(e0), (std::vector<std::string>{"startedDateTime", "pageref", "time", "request",
                                                 "response", "timings", "cache"}));
  EXPECT_EQ(str(e0, "pageref"), "client_0");
  JsonObject& req = e0.get("request")->asObject();
  EXPECT_EQ(names(req),
            (std::vector<std::string>{"method", "url", "httpVersion", "cookies", "headers",
                                      "queryString", "headersSize", "bodySize"}));
  EXPECT_EQ(str(req, "method"), "POST");
  EXPECT_EQ(str(req, "url"), "http://127.0.0.1:" + std::to_string(server.port()) + "/a");
  EXPECT_EQ(req.get("headers")->asArray().size(), 0);
  EXPECT_EQ(num(req, "bodySize"), 7);
  EXPECT_EQ(num(req, "headersSize"), -1);

  JsonObject& resp = e0.get("response")->asObject();
  EXPECT_EQ(names(resp), (std::vector<std::string>{"status", "statusText", "httpVersion", "cookies",
                                                   "redirectURL", "headers", "content",
                                                   "headersSize", "bodySize"}));
  EXPECT_EQ(num(resp, "status"), 200);
  EXPECT_EQ(str(resp, "statusText"), "OK");
  plat::JsonArray& headers = resp.get("headers")->asArray();
  ASSERT_EQ(headers.size(), 3);
  EXPECT_EQ(str(headers.get(0)->asObject(), "name"), "Content-Length");
  EXPECT_EQ(str(headers.get(2)->asObject(), "name"), "X-Trace");
  EXPECT_EQ(str(resp.get("content")->asObject(), "mimeType"), "application/json");
  EXPECT_EQ(num(resp.get("content")->asObject(), "size"), 2);
  EXPECT_EQ(num(resp, "bodySize"), 2);

  JsonObject& t0 = e0.get("timings")->asObject();
  EXPECT_EQ(names(t0),
            (std::vector<std::string>{"blocked", "dns", "connect", "send", "wait", "receive"}));
  EXPECT_GE(num(t0, "connect"), 0);
  EXPECT_EQ(num(t0, "dns"), -1);
  EXPECT_EQ(num(e0, "time"), num(t0, "blocked") + num(t0, "connect") + num(t0, "wait"));

  JsonObject& e1 = entries.get(1)->asObject();
  JsonObject& t1 = e1.get("timings")->asObject();
  EXPECT_EQ(num(t1, "connect"), -1);
  EXPECT_EQ(num(e1, "time"), num(t1, "blocked") + num(t1, "wait"));
  JsonObject& r1 = e1.get("response")->asObject();
  EXPECT_EQ(str(r1.get("content")->asObject(), "mimeType"), "text/plain");
  EXPECT_EQ(num(r1, "bodySize"), 0);
  EXPECT_EQ(num(e1.get("request")->asObject(), "bodySize"), 0);
  EXPECT_EQ(str(entries.get(2)->asObject(), "pageref"), "client_1");
}

// Cloud requests carry tokens in their queries, and answers set cookies: the
// archive keeps the names and masks the values.
TEST_F(HarDocumentTest, QueryValuesCookiesAndAuthorisationAreMasked) {
  http::httpHarDumpParam().unset(plat::kPriorityPreference);
  http::NativeHttpClient client(nullptr);
  server.add(
      "HTTP/1.1 200 OK\r\nSet-Cookie: session=cookie-secret-1; Path=/\r\n"
      "Authentication-Info: nextnonce=\"auth-secret-2\"\r\nX-Trace: t9\r\nContent-Length: "
      "0\r\n\r\n");
  std::unique_ptr<http::HttpRequest> req(
      client.createRequest("GET", server.url("/cb?code=query-secret-3&state=s%20x&flag").c_str()));
  Recorder rec;
  ASSERT_TRUE(httptest::runRequest(loop, req.get(), rec));
  ASSERT_TRUE(rec.ok) << rec.error;

  HarDocument doc;
  doc.addEntry(doc.addPage(plat::timeNow()).c_str(), req.get());
  const std::string text = doc.toString().c_str();
  for (const char* secret : {"cookie-secret-1", "auth-secret-2", "query-secret-3", "s%20x"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  JsonObject& entry =
      doc.root().get("log")->asObject().get("entries")->asArray().get(0)->asObject();
  EXPECT_EQ(str(entry.get("request")->asObject(), "url"),
            server.url("/cb?code=********&state=********&flag"));
  std::vector<std::string> headers;
  for (const auto& h : entry.get("response")->asObject().get("headers")->asArray().elements())
    headers.push_back(str(h->asObject(), "name") + ": " + str(h->asObject(), "value"));
  EXPECT_EQ(headers, (std::vector<std::string>{"Authentication-Info: ********", "Content-Length: 0",
                                               "Set-Cookie: ********", "X-Trace: t9"}));
}
