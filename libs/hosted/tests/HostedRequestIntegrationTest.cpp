#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "CloudClient.h"
#include "CloudDouble.h"
#include "LogCapture.h"
#include "ProxyDaemons.h"
#include "ScratchDir.h"
#include "TestDaemon.h"
#include "hosted/Bed.h"
#include "hosted/HostedException.h"
#include "hosted/HostedHttp.h"
#include "hosted/HostedRequest.h"
#include "http/HarDocument.h"
#include "http/ProxyConfig.h"
#include "http/native/NativeHttpClient.h"
#include "io/IpResolver.h"
#include "os/AppInfo.h"
#include "os/Folders.h"
#include "plat/Base64.h"
#include "plat/Configuration.h"
#include "plat/Json.h"
#include "plat/Uuid.h"

using hosted::test::CloudClient;
using hosted::test::CloudDouble;
using hosted::test::ParamScope;
using hosted::test::RequestRecorder;

namespace {

// The header pairs of one recorded request, by name.
std::map<std::string, std::string> headersOf(const plat::JsonObject& request) {
  std::map<std::string, std::string> out;
  for (const auto& pair : request.get("headers")->asArray().elements())
    out[pair->asArray().get(0)->asString().c_str()] = pair->asArray().get(1)->asString().c_str();
  return out;
}

// Sends one request and turns the loop until it reports.
void run(CloudClient& c, RequestRecorder& rec, const std::string& uri, bool authenticate = true,
         const char* method = "GET", const std::string& body = "") {
  plat::MBuf bytes;
  bytes.assign(static_cast<int32_t>(body.size()), reinterpret_cast<const uint8_t*>(body.data()));
  rec.request = std::make_unique<hosted::HostedRequest>(
      *c.http, uri.c_str(), &rec, *c.config, authenticate, method, bytes, hosted::kBedContentType);
  rec.request->send();
  ASSERT_TRUE(c.runUntil([&] { return rec.done; })) << "waited for " << uri;
}

TEST(HostedRequestIntegrationTest, HeadersForEachKindOfAuthentication) {
  CloudDouble cloud;
  cloud.start();
  const std::string uri = cloud.discoveryUri() + "/1.6/service/stun";
  const std::string secret = "principal-s3cret";
  const std::string secretB64 = plat::base64Encode(secret.size(), secret.data()).c_str();
  struct Case {
    const char* name;
    const char* secret;
    const char* token;
    bool authenticate;
    std::string authorization;  // empty: none
  } cases[] = {
      {"unauthenticated", secret.c_str(), "tok-1", false, ""},
      {"no credentials", nullptr, nullptr, true, ""},
      {"token", nullptr, "tok-1", true, "Bearer tok-1"},
      {"token and secret", secret.c_str(), "tok-1", true, "Bearer tok-1:" + secretB64},
      {"secret only", secret.c_str(), nullptr, true,
       "Basic " + std::string(plat::base64Encode(strlen("client-one:") + secret.size(),
                                                 ("client-one:" + secret).c_str())
                                  .c_str())},
  };
  std::string lastAction;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud.control(R"({"op":"requests","clear":true})");
    CloudClient client(cloud, {.secret = c.secret, .token = c.token});
    RequestRecorder rec;
    run(client, rec, uri, c.authenticate);
    ASSERT_TRUE(rec.ok) << rec.error;
    plat::SharedPtr<plat::JsonArray> seen = cloud.requests("/discovery/1.6/service/stun");
    ASSERT_EQ(seen->size(), 1);
    std::map<std::string, std::string> h = headersOf(seen->get(0)->asObject());
    EXPECT_EQ(h["Tessaly-Business-Operation-ID"], client.config->businessId());
    EXPECT_EQ(h["Accept"], "application/vnd.tessaly.bed, application/json, */*;q=0.5");
    const std::string action = h["Tessaly-API-Action-ID"];
    plat::Uuid parsed;
    ASSERT_TRUE(plat::Uuid::tryParse(parsed, action.c_str())) << action;
    EXPECT_EQ(action.size(), 36u);
    EXPECT_EQ(action, parsed.toString().c_str()) << "lower case with dashes";
    EXPECT_EQ(action[14], '4') << "version 4";
    EXPECT_NE(action, lastAction);
    lastAction = action;
    if (c.authorization.empty())
      EXPECT_EQ(h.count("Authorization"), 0u) << h["Authorization"];
    else
      EXPECT_EQ(h["Authorization"], c.authorization);
  }
}

// Schemes compare without case: "HTTPS://" is https and authenticates. An
// address that is not https gets no credentials: nothing is sent, and the
// caller hears a failure.
TEST(HostedRequestIntegrationTest, CredentialsGoToAnHttpsSchemeInAnyCaseAndNowhereElse) {
  CloudDouble cloud;
  cloud.start();
  const std::string path = "/discovery/1.6/service/stun";
  std::string upper = cloud.discoveryUri() + "/1.6/service/stun";
  ASSERT_EQ(upper.compare(0, 8, "https://"), 0) << upper;
  upper.replace(0, 5, "HTTPS");
  struct Case {
    std::string uri;
    bool sent;
  } cases[] = {
      {upper, true},
      {cloud.httpBase() + path, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    cloud.control(R"({"op":"requests","clear":true})");
    CloudClient client(cloud, {.token = "tok-1"});
    RequestRecorder rec;
    run(client, rec, c.uri);
    EXPECT_EQ(rec.ok, c.sent) << rec.error;
    plat::SharedPtr<plat::JsonArray> seen = cloud.requests(path);
    ASSERT_EQ(seen->size(), c.sent ? 1 : 0);
    if (c.sent) EXPECT_EQ(headersOf(seen->get(0)->asObject())["Authorization"], "Bearer tok-1");
  }
}

// Each status and failure reaches the callback as the error its code is
// made from.
TEST(HostedRequestIntegrationTest, StatusesAndFailuresReachTheCallback) {
  CloudDouble cloud;
  cloud.start();
  CloudClient client(cloud, {.token = "tok"});
  const std::string uri = cloud.httpsBase() + "/account-test";
  struct Case {
    int status;
    bool accept204;
    bool ok;
    const char* type;
    const char* code;
  } cases[] = {
      {200, false, true, "", ""},
      {204, true, true, "", ""},
      {204, false, false, "HttpStatus204", "HTTPNoContent"},
      {401, false, false, "HttpStatus401", "HTTPUnauthorized"},
      {403, false, false, "HttpStatus403", "HTTPForbidden"},
      {500, false, false, "HttpStatus500", "HTTPInternalServerError"},
      {503, false, false, "HttpStatus503", "HTTPServiceUnavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.accept204 ? " accepted" : ""));
    cloud.control(R"({"op":"clearRules"})");
    cloud.control(R"({"op":"rule","path":"/account-test","status":)" + std::to_string(c.status) +
                  R"(,"json":{"a":1}})");
    RequestRecorder rec;
    if (c.accept204) rec.accept = {200, 204};
    run(client, rec, uri);
    EXPECT_EQ(rec.ok, c.ok) << rec.error;
    EXPECT_EQ(rec.errorType, c.type);
    if (!c.ok) EXPECT_EQ(rec.errorCode, c.code);
    if (!c.ok)
      EXPECT_NE(rec.error.find("HTTP status " + std::to_string(c.status)), std::string::npos)
          << rec.error;
  }

  // A silent server past the time-out, then a refused port: both "Network".
  {
    cloud.control(R"({"op":"clearRules"})");
    cloud.control(R"({"op":"rule","path":"/account-test","silence":true})");
    ParamScope timeout(hosted::hostedRequestTimeoutParam(), "1");
    RequestRecorder rec;
    run(client, rec, uri);
    EXPECT_FALSE(rec.ok);
    EXPECT_EQ(rec.errorCode, "Network") << rec.error;
  }
  cloud.control(R"({"op":"port","listener":"https","open":false})");
  client.http->client().closeIdleConnections();
  RequestRecorder refused;
  run(client, refused, uri);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.errorCode, "Network") << refused.error;
}

// The vendor's anchors are the only ones: a server with a self-signed
// certificate, and the double showing a leaf for another host, are refused.
TEST(HostedRequestIntegrationTest, OnlyTheVendorsCertificatesForTheRightHostAreTrusted) {
  CloudDouble cloud;
  cloud.start();
  CloudClient client(cloud);

  const plattest::ScratchDir scratch;
  const std::string& dir = scratch.path();
  const std::string key = dir + "/key.pem", cert = dir + "/cert.pem";
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 "
                         "-addext subjectAltName=IP:127.0.0.1 -days 2 -keyout " +
                         key + " -out " + cert + " >/dev/null 2>&1")
                            .c_str()),
            0);
  const int port = io::test::unusedPort();
  io::test::TestDaemon server;
  server.start({"openssl", "s_server", "-accept", std::to_string(port), "-cert", cert, "-key", key,
                "-tls1_2", "-www", "-quiet"});
  ASSERT_TRUE(server.waitForPorts({port})) << "waited for openssl s_server";
  RequestRecorder selfSigned;
  run(client, selfSigned, "https://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_FALSE(selfSigned.ok);
  EXPECT_EQ(selfSigned.errorCode, "Network") << selfSigned.error;

  cloud.control(R"({"op":"serverCert","variant":"other-host"})");
  RequestRecorder otherHost;
  run(client, otherHost, cloud.discoveryUri() + "/1.6/service/stun");
  EXPECT_FALSE(otherHost.ok);
  EXPECT_EQ(otherHost.errorCode, "Network") << otherHost.error;

  cloud.control(R"({"op":"serverCert","variant":"leaf"})");
  RequestRecorder right;
  run(client, right, cloud.discoveryUri() + "/1.6/service/stun");
  EXPECT_TRUE(right.ok) << right.error;
  server.stop();
}

// The package's client certificate passes the double's check; without it
// the double refuses the connection.
TEST(HostedRequestIntegrationTest, TheClientCertificateOfThePackageIsShown) {
  CloudDouble cloud({.clientCert = "required"});
  cloud.start();
  const std::string uri = cloud.discoveryUri() + "/1.6/service/stun";
  {
    CloudClient with(cloud, {.clientPackage = true});
    RequestRecorder ok;
    run(with, ok, uri);
    ASSERT_TRUE(ok.ok) << ok.error;
    plat::SharedPtr<plat::JsonArray> seen = cloud.requests("/discovery/1.6/service/stun");
    ASSERT_EQ(seen->size(), 1);
    EXPECT_TRUE(seen->get(0)->asObject().get("tls")->asObject().get("clientCert")->kind() ==
                plat::JsonKind::kString);
  }

  CloudClient without(cloud);
  RequestRecorder refused;
  run(without, refused, uri);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.errorCode, "Network") << refused.error;
}

// The context's client takes the proxy settings like every other.
TEST(HostedRequestIntegrationTest, ARequestReachesTheDoubleThroughAProxy) {
  CloudDouble cloud;
  cloud.start();
  io::test::TinyProxy proxy(false, cloud.httpsPort());
  if (!proxy.ready()) GTEST_SKIP() << "tinyproxy not available";
  http::ProxyConfigParam settings(10, plat::Configuration::global(), false);
  http::ProxyConfig::global = &settings;
  settings.setServer(("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
  CloudClient client(cloud);
  RequestRecorder rec;
  run(client, rec, cloud.discoveryUri() + "/1.6/service/stun");
  settings.setServer("<system>");
  http::ProxyConfig::global = nullptr;
  io::IpResolverMgr::resetInstance();
  EXPECT_TRUE(rec.ok) << rec.error;
  EXPECT_NE(proxy.log().find("CONNECT"), std::string::npos) << proxy.log();
  EXPECT_EQ(cloud.requests("/discovery/1.6/service/stun")->size(), 1);
}

// No dump level shows a secret: not the bearer token, the principal
// secret or its Base64, nor the keys, passwords and tokens in BED and JSON
// bodies (nested application data included); the HTTP archive holds no
// request headers or bodies and masks the token answer.
TEST(HostedRequestIntegrationTest, NoDumpLevelLogsOrArchivesASecret) {
  CloudDouble cloud;
  cloud.start();
  const plattest::ScratchDir scratch;
  const std::string& storeDir = scratch.path();
  if (!os::isAppNameSet()) os::setAppName("qtmhostedtest");
  os::setUserConfigDDir(storeDir.c_str());
  ParamScope har(http::httpHarDumpParam(), "1");

  const char* token = "tok-Bearer-7f3a9";
  const char* secret = "principal-S3cret-91";
  const char* psk = "psk-bytes-0123456789abcdef";
  const char* relaySecret = "relay-secret-4d2c";
  const char* stunPassword = "stun-password-88e1";
  const char* macKey = "mac-key-0b7d1e";
  const char* sessionToken = "session-token-c0ffee";
  const char* setToken = "set-token-header-5150";
  const char* jsonToken = "json-access-token-aa77";
  auto b64 = [](const char* t) { return std::string(plat::base64Encode(strlen(t), t).c_str()); };

  // Request body: secrets at the top and inside nested application data.
  hosted::BedMap inner;
  inner.setString("rly/shared-secret", relaySecret);
  std::vector<uint8_t> innerBytes = hosted::bedEncode(inner);
  hosted::BedMap outer;
  outer.set("any/rfb-psk",
            hosted::BedPtr(new hosted::BedOpaque(psk, static_cast<int32_t>(strlen(psk)), true)));
  outer.setString("rns/shared-secret", relaySecret);
  outer.set("any/application-data",
            hosted::BedPtr(new hosted::BedOpaque(innerBytes.data(),
                                                 static_cast<int32_t>(innerBytes.size()), false)));
  outer.setString("any/name", "kept-visible");
  std::vector<uint8_t> bytes = hosted::bedEncode(outer);
  const std::string body(bytes.begin(), bytes.end());

  cloud.control(std::string(R"({"op":"rule","path":"/bed-answer","status":200,)") +
                R"("headers":{"Tessaly-Set-Token":")" + setToken + R"("},)" +
                R"("bed":{"stn/stun-params":{"stn/password":")" + stunPassword +
                R"(","stn/mac-key":{"$opaque":")" + b64(macKey) +
                R"("}},"cloud/my-session-token":")" + sessionToken + R"("}})");
  cloud.control(std::string(R"({"op":"rule","path":"/json-answer","status":200,)") +
                R"("json":{"accessToken":")" + jsonToken + R"(","user":{"refresh_token":")" +
                sessionToken + R"("},"name":"kept-visible"}})");

  const std::string secrets[] = {token,        secret,           b64(secret),  psk,    b64(psk),
                                 relaySecret,  b64(relaySecret), stunPassword, macKey, b64(macKey),
                                 sessionToken, setToken,         jsonToken};
  for (const char* level : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("_HostedRequestDump ") + level);
    ParamScope dump(hosted::hostedRequestDumpParam(), level);
    plat::test::LogCapture capture("*", 1000);
    {
      CloudClient bed(cloud, {.secret = secret, .token = token});
      RequestRecorder r1;
      run(bed, r1, cloud.httpsBase() + "/bed-answer", true, "PUT", body);
      EXPECT_TRUE(r1.ok) << r1.error;
    }
    {
      CloudClient json(
          cloud,
          {.secret = secret, .token = token, .formatter = &hosted::JsonFormatCallback::instance()});
      RequestRecorder r2;
      run(json, r2, cloud.httpsBase() + "/json-answer", true, "POST", "{}");
      EXPECT_TRUE(r2.ok) << r2.error;
    }
    std::string log;
    for (const std::string& line : capture.lines()) log += line + "\n";
    for (const std::string& s : secrets)
      EXPECT_EQ(log.find(s), std::string::npos) << s << "\n" << log;
    if (std::string(level) != "0") {
      EXPECT_NE(log.find("kept-visible"), std::string::npos) << "bodies are dumped\n" << log;
    }
    if (std::string(level) == "2")
      EXPECT_NE(log.find("Tessaly-Set-Token: ****"), std::string::npos) << "headers, masked\n"
                                                                        << log;
  }
  const std::string archive = http::HarDocument::instance().toString().c_str();
  const std::string file =
      io::test::readFile(storeDir + "/" + os::getAppName() + ".d/httpRequests.har");
  EXPECT_NE(file.find("bed-answer"), std::string::npos) << "the archive was written";
  for (const std::string& s : secrets) {
    EXPECT_EQ(archive.find(s), std::string::npos) << s;
    EXPECT_EQ(file.find(s), std::string::npos) << s;
  }
}

}  // namespace
