// Single sign-on against the cloud double's authentication service and its
// test identity provider (HTTPS, ID tokens signed with python3-jwt). The
// test plays the browser: it requests the address given to ssoOpenUrl and
// hands the redirect's Location back to continueSignIn.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "SignInCloud.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/SignInOperations.h"
#include "hostedremoteaccess/SignInSso.h"
#include "plat/ConfigParameter.h"
#include "plat/Json.h"
#include "plat/PercentEncoding.h"

namespace {

using hosted::HostedException;
using hosted::test::ParamScope;
using namespace hostedremoteaccess;

constexpr const char* kScheme = "com.tessaly.tolmarviewer.sso";
constexpr const char* kRedirect = "com.tessaly.tolmarviewer.sso://localhost/login";

struct Owner : SignInOpsCallback, SignInSso::Callback {
  void signInSucceeded(const UserData* user, const plat::StringSet*, int64_t) override {
    add(std::string("signed in") + (user ? std::string(" ") + user->email.c_str() : ""));
  }
  void secondFactorsRequired(const SecondFactorRequest&) override { add("factors"); }
  void signInFailed(const HostedException& e) override {
    add(std::string("failed ") + e.getErrorCode());
  }
  void identityProviderFound() override {}
  void ssoTimedOut() override { add("timed out"); }
  void refreshSsoFailed() override { add("refresh failed"); }
  void accessTokenRequestFailed(const plat::Exception&) override { add("token request failed"); }
  void ssoPolicyIdInvalid() override { add("policy id invalid"); }
  void ssoOrgIdRemoved() override { add("org id removed"); }
  void ssoSignInFailed(const HostedException& e) override {
    add(std::string("sso failed ") + e.getErrorCode());
  }
  void ssoAuthStarting() override { add("starting"); }
  void ssoOpenUrl(const char* url) override {
    urls.push_back(url);
    add("open");
  }
  void add(const std::string& e) { events.push_back(e); }

  std::vector<std::string> events;
  std::vector<std::string> urls;
};

// The query or fragment parameters of a URL, decoded, in order.
std::vector<std::pair<std::string, std::string>> params(const std::string& url, char mark) {
  std::vector<std::pair<std::string, std::string>> out;
  const size_t start = url.find(mark);
  if (start == std::string::npos) return out;
  std::string rest = url.substr(start + 1);
  if (mark == '?') rest = rest.substr(0, rest.find('#'));
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find('&', pos);
    if (end == std::string::npos) end = rest.size();
    const std::string pair = rest.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    out.emplace_back(pair.substr(0, eq),
                     eq == std::string::npos
                         ? ""
                         : plat::percentDecode(pair.substr(eq + 1).c_str(), true).c_str());
    pos = end + 1;
  }
  return out;
}

std::string value(const std::vector<std::pair<std::string, std::string>>& ps, const char* name) {
  for (const auto& p : ps)
    if (p.first == name) return p.second;
  return "";
}

class SignInSsoTest : public ::testing::Test, protected hratest::SignInCloud {
 protected:
  void SetUp() override {
    startCloud();
    ops = std::make_unique<SignInOperations>(*creds, &owner);
    sso = std::make_unique<SignInSso>(*ops, true, kScheme, providerClient(), &clock);
    sso->setCallback(&owner);
    browser = std::make_unique<hratest::Browser>(providerClient());
    issuer = cloud.httpsBase() + "/idp/corp";
    provider("email:ann@example.com", issuer);
    cloud.control(R"({"op":"idp","providers":{"corp":{"clientId":"client-1","redirectUri":")" +
                  std::string(kRedirect) + R"(","email":"ann@example.com"}}})");
  }
  void TearDown() override {
    sso.reset();
    ops.reset();
    creds.reset();
    caps.reset();
  }
  void provider(const std::string& key, const std::string& uri, const char* type = "OIDC") {
    cloud.control(R"({"op":"auth","identityProviders":{")" + key + R"(":{"issuerUri":")" + uri +
                  R"(","type":")" + type + R"(","clientId":"client-1","scopes":["groups"]}}})");
  }
  void waitFor(const std::string& event) {
    ASSERT_TRUE(client->runUntil([&] {
      for (const std::string& e : owner.events)
        if (e == event) return true;
      return false;
    })) << "waited for \""
        << event << "\", heard: " << joined();
  }
  std::string joined() const {
    std::string out;
    for (const std::string& s : owner.events) out += (out.empty() ? "" : " | ") + s;
    return out;
  }
  // Starts a sign-in and waits for the address to open.
  std::string opened() {
    const size_t before = owner.urls.size();
    sso->start("ann@example.com", true);
    EXPECT_TRUE(client->runUntil([&] { return owner.urls.size() > before; }))
        << "waited for an address to open, heard: " << joined();
    return owner.urls.empty() ? std::string() : owner.urls.back();
  }
  // Requests to the provider's token endpoint since the last call.
  int tokenRequests() {
    plat::SharedPtr<plat::JsonObject> reply =
        cloud.control(R"({"op":"requests","path":"/idp/corp/token","clear":false})");
    return reply->getArray("requests")->size();
  }
  void signIn() {
    const std::string location = browser->follow(*client, opened());
    ASSERT_EQ(sso->continueSignIn(location.c_str()), SignInSso::kTokenRequestSent);
    waitFor("signed in ann@example.com");
  }

  Owner owner;
  std::unique_ptr<SignInOperations> ops;
  std::unique_ptr<SignInSso> sso;
  std::unique_ptr<hratest::Browser> browser;
  std::string issuer;
};

TEST_F(SignInSsoTest, SignsInThroughTheBrowserRedirectAndKeepsSecretsOutOfTheLog) {
  plat::test::LogCapture log;
  const std::string url = opened();
  // The authorization request, its parameters in order.
  const auto q = params(url, '?');
  std::vector<std::string> names;
  for (const auto& p : q) names.push_back(p.first);
  EXPECT_EQ(names,
            (std::vector<std::string>{"response_type", "response_mode", "login_hint", "nonce",
                                      "client_id", "code_challenge", "code_challenge_method",
                                      "redirect_uri", "scope", "state"}));
  EXPECT_EQ(url.rfind(issuer + "/authorize?", 0), 0u) << url;
  EXPECT_EQ(value(q, "redirect_uri"), kRedirect);
  EXPECT_EQ(value(q, "scope"), "openid email groups offline_access profile");
  EXPECT_EQ(value(q, "state").size(), 27u);
  EXPECT_EQ(value(q, "nonce").size(), 27u);
  EXPECT_EQ(value(q, "code_challenge").size(), 43u);
  EXPECT_TRUE(sso->timeoutTimerRunning());

  const std::string location = browser->follow(*client, url);
  const auto f = params(location, '#');
  ASSERT_FALSE(value(f, "code").empty()) << location;
  EXPECT_EQ(sso->continueSignIn(location.c_str()), SignInSso::kTokenRequestSent);
  EXPECT_FALSE(sso->timeoutTimerRunning());
  waitFor("signed in ann@example.com");
  EXPECT_EQ(sso->flow(), SignInSso::IDLE);
  EXPECT_EQ(tokenRequests(), 1);
  EXPECT_FALSE(ops->getRefreshToken().isNull());
  EXPECT_STREQ(ops->loginName(), "ann@example.com");

  // The same redirect again is stale.
  EXPECT_EQ(sso->continueSignIn(location.c_str()), SignInSso::kStateMismatch);
  EXPECT_EQ(tokenRequests(), 1);

  const std::vector<std::string> secrets = {value(f, "code"), value(q, "state"), value(q, "nonce"),
                                            value(q, "code_challenge")};
  for (const std::string& line : log.lines())
    for (const std::string& secret : secrets)
      EXPECT_EQ(line.find(secret), std::string::npos) << "a secret in: " << line;
}

TEST_F(SignInSsoTest, OrgIdentifierSignInSendsNoLoginHint) {
  provider("slug:front-office", issuer);
  sso->start("front-office", false);
  ASSERT_TRUE(client->runUntil([&] { return !owner.urls.empty(); }))
      << "waited for an address to open, heard: " << joined();
  const auto q = params(owner.urls.back(), '?');
  EXPECT_EQ(value(q, "login_hint"), "");
  EXPECT_EQ(value(q, "response_type"), "code");
  // An empty text starts nothing.
  owner.events.clear();
  sso->start("", false);
  client->runUntil([] { return false; }, 200);
  EXPECT_TRUE(owner.events.empty());
}

TEST_F(SignInSsoTest, RedirectsThatAreRefused) {
  struct Row {
    const char* name;
    const char* outcome;  // queued at the provider, or null
    bool otherState;
    bool dropCode;
    int result;
  };
  const std::vector<Row> rows = {
      {"the state of another attempt", nullptr, true, false, SignInSso::kStateMismatch},
      {"no code", nullptr, false, true, SignInSso::kNoCode},
      {"an error the provider reports",
       R"({"error":"access_denied","description":"Not in the group\r\nmore"})", false, false,
       SignInSso::kProviderError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    plat::test::LogCapture log;
    owner.events.clear();
    if (row.outcome) cloud.control(std::string(R"({"op":"idp","outcomes":[)") + row.outcome + "]}");
    std::string location = browser->follow(*client, opened());
    if (row.otherState) {
      const size_t s = location.find("state=");
      location = location.substr(0, s) + "state=AAAAAAAAAAAAAAAAAAAAAAAAAAA";
    }
    if (row.dropCode) {
      const size_t c = location.find("code=");
      location.erase(c, location.find('&', c) + 1 - c);
    }
    EXPECT_EQ(sso->continueSignIn(location.c_str()), row.result) << location;
    EXPECT_EQ(tokenRequests(), 0);
    if (row.result == SignInSso::kProviderError) {
      bool found = false;
      for (const std::string& l : log.textsFrom("SignInSso"))
        found |= l == "Error: Not in the group";
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(SignInSsoTest, ServerErrorRetriesWithANewStateAfter200Ms) {
  cloud.control(R"({"op":"idp","outcomes":[{"error":"server_error"}]})");
  const std::string first = opened();
  const std::string location = browser->follow(*client, first);
  EXPECT_EQ(sso->continueSignIn(location.c_str()), SignInSso::kRetrying);
  EXPECT_TRUE(sso->retryTimerRunning());
  EXPECT_EQ(owner.urls.size(), 1u);
  clock.advanceMs(199);
  client->runTimers();
  EXPECT_EQ(owner.urls.size(), 1u);
  clock.advanceMs(1);
  client->runTimers();
  ASSERT_EQ(owner.urls.size(), 2u);
  const std::string second = owner.urls.back();
  EXPECT_NE(value(params(first, '?'), "state"), value(params(second, '?'), "state"));
  EXPECT_NE(value(params(first, '?'), "nonce"), value(params(second, '?'), "nonce"));
  // The new attempt completes.
  const std::string again = browser->follow(*client, second);
  EXPECT_EQ(sso->continueSignIn(again.c_str()), SignInSso::kTokenRequestSent);
  waitFor("signed in ann@example.com");
}

TEST_F(SignInSsoTest, IdTokenWithoutNonceIsRefused) {
  plat::test::LogCapture log;
  cloud.control(R"({"op":"idp","omitNonce":true})");
  const std::string location = browser->follow(*client, opened());
  EXPECT_EQ(sso->continueSignIn(location.c_str()), SignInSso::kTokenRequestSent);
  ASSERT_TRUE(client->runUntil([&] { return sso->flow() == SignInSso::IDLE; }));
  client->runUntil([] { return false; }, 300);
  for (const std::string& e : owner.events) EXPECT_NE(e.rfind("signed in", 0), 0u) << e;
  bool found = false;
  for (const std::string& l : log.textsFrom("SignInSso"))
    found |= l == "Reading http response failed with error: Nonce not matched";
  EXPECT_TRUE(found);
}

TEST_F(SignInSsoTest, TokenAnswerWithoutRefreshTokenStillSendsTheSessionRequest) {
  plat::test::LogCapture log;
  cloud.control(R"({"op":"idp","omitRefreshToken":true})");
  const std::string location = browser->follow(*client, opened());
  EXPECT_EQ(sso->continueSignIn(location.c_str()), SignInSso::kTokenRequestSent);
  waitFor("signed in ann@example.com");
  EXPECT_EQ(sso->flow(), SignInSso::IDLE);
  bool found = false;
  for (const std::string& l : log.textsFrom("SignInSso"))
    found |= l.rfind("Reading http response failed with error: ", 0) == 0;
  EXPECT_TRUE(found);
}

TEST_F(SignInSsoTest, OidcTimeoutArmsTheTimerForItsSeconds) {
  for (const char* secs : {"0", "600"}) {
    SCOPED_TRACE(secs);
    ParamScope timeout(oidcTimeoutParam(), secs);
    owner.urls.clear();
    opened();
    EXPECT_EQ(sso->timeoutTimerRunning(), strcmp(secs, "0") != 0);
    if (sso->timeoutTimerRunning()) EXPECT_EQ(sso->timeoutMs(), 600000);
    sso->cancelTimeout();
  }
  ParamScope timeout(oidcTimeoutParam(), "1");
  opened();
  clock.advanceMs(1000);
  client->runTimers();
  waitFor("timed out");
}

TEST_F(SignInSsoTest, RenewsSilentlyWithTheRefreshToken) {
  signIn();
  owner.events.clear();
  sso->refresh("ann@example.com");
  waitFor("signed in ann@example.com");
  EXPECT_EQ(sso->flow(), SignInSso::IDLE);
  plat::SharedPtr<plat::JsonObject> reply = cloud.control(
      R"({"op":"requests","path":"/auth/authentication/1.1/sessions/me","clear":true})");
  EXPECT_EQ(reply->getArray("requests")->size(), 1);
}

TEST_F(SignInSsoTest, RenewalWithARevokedRefreshTokenFails) {
  signIn();
  cloud.control(R"({"op":"idp","revokeAll":true})");
  owner.events.clear();
  sso->refresh("ann@example.com");
  waitFor("token request failed");
  EXPECT_EQ(sso->flow(), SignInSso::IDLE);
  EXPECT_EQ(ops->state(), SignInOperations::IDLE);
}

TEST_F(SignInSsoTest, RenewalWithTheProviderUnreachableFails) {
  signIn();
  // A port nothing listens on.
  provider("email:ann@example.com", "https://127.0.0.1:1/idp/corp");
  owner.events.clear();
  sso->refresh("ann@example.com");
  waitFor("token request failed");
  EXPECT_EQ(sso->flow(), SignInSso::IDLE);
}

TEST_F(SignInSsoTest, RenewalWithoutARefreshTokenFails) {
  sso->refresh("ann@example.com");
  waitFor("refresh failed");
}

TEST_F(SignInSsoTest, FailingLookupsOfARenewalBackOffAndGiveUp) {
  cloud.control(
      R"({"op":"rule","path":"/auth/authentication/1.1/identityProvidersByEmail/ann@example.com",
          "status":400,"json":{"errors":[{"code":"Invalid"}]}})");
  sso->refresh("ann@example.com");
  const int64_t delays[] = {5, 10, 20, 40, 60};
  for (int64_t secs : delays) {
    ASSERT_TRUE(client->runUntil([&] { return sso->lookupRetryRunning(); }))
        << "waited for a retry after " << secs << " s, heard: " << joined();
    clock.advanceMs(secs * 1000 - 1);
    client->runTimers();
    EXPECT_TRUE(sso->lookupRetryRunning()) << secs;
    clock.advanceMs(1);
    client->runTimers();
    EXPECT_FALSE(sso->lookupRetryRunning());
  }
  waitFor("refresh failed");
  EXPECT_EQ(sso->flow(), SignInSso::IDLE);
  plat::SharedPtr<plat::JsonObject> reply = cloud.control(
      R"({"op":"requests","path":"/auth/authentication/1.1/identityProvidersByEmail/ann@example.com"})");
  EXPECT_EQ(reply->getArray("requests")->size(), 6);
}

TEST_F(SignInSsoTest, RenewalLookupNotFoundRemovesTheOrgIdentifier) {
  ParamScope org(oidcOrgIdentifierParam(), "gone-org");
  sso->refresh("ann@example.com");
  waitFor("org id removed");
  EXPECT_STREQ(SignInSso::orgIdentifier().c_str(), "");
  EXPECT_EQ(sso->flow(), SignInSso::IDLE);
}

}  // namespace
