// The sign-in manager over the real sign-in operations and single sign-on,
// against the cloud double's authentication service and its test identity
// provider, with the session's tokens in gnome-keyring on a private session
// bus: every road to a signed-in account as its owner hears it, a restart,
// renewal before expiry on the test's clock, and the ends of a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingSignInUi.h"
#include "SecretServiceSession.h"
#include "SignInCloud.h"
#include "TestDaemon.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "hostedremoteaccess/SignInMgr.h"
#include "plat/Json.h"
#include "plat/MBuf.h"
#include "plat/Time.h"

namespace {

using namespace hostedremoteaccess;
using hratest::joined;

constexpr const char* kScheme = "com.tessaly.tolmarviewer.sso";
constexpr const char* kRedirect = "com.tessaly.tolmarviewer.sso://localhost/login";

plat::SecureString secret(const char* s) {
  return s ? plat::SecureString(plat::String(s)) : plat::SecureString();
}

class SignInMgrCloudTest : public ::testing::Test, protected hratest::SignInCloud {
 protected:
  // One keyring for the suite: it takes seconds to start, and each test's
  // sessions are new ones, so their items never meet.
  static void SetUpTestSuite() {
    keyringSession = std::make_unique<io::test::SecretServiceSession>();
  }
  static void TearDownTestSuite() { keyringSession.reset(); }

  void SetUp() override {
    if (!keyring.ready()) GTEST_SKIP() << "no dbus-daemon or gnome-keyring";
    // The redirect handler's registration stays in the scratch home.
    config = std::make_unique<io::test::ScopedEnv>("XDG_CONFIG_HOME",
                                                   (keyring.dir() + "/config").c_str());
    startCloud(&vault);
    issuer = cloud.httpsBase() + "/idp/corp";
    cloud.control(R"({"op":"auth","partialTokens":{"partial-1":"ann@example.com"},
        "identityProviders":{"email:sso@example.com":{"issuerUri":")" +
                  issuer + R"(","type":"OIDC","clientId":"client-1","scopes":["groups"]}}})");
    cloud.control(R"({"op":"idp","providers":{"corp":{"clientId":"client-1","redirectUri":")" +
                  std::string(kRedirect) + R"(","email":"sso@example.com"}}})");
    makeMgr();
  }
  void TearDown() override { mgr.reset(); }

  // A manager as the program makes one at start-up.
  void makeMgr() {
    SignInMgr::Options o;
    o.providerHttp = providerClient();
    o.clock = &clock;
    mgr = std::make_unique<SignInMgr>(*creds, owner, kScheme, std::move(o));
  }
  void waitFor(const std::string& call) {
    ASSERT_TRUE(client->runUntil([&] { return owner.heard(call); }))
        << "waited for \"" << call << "\", heard: " << joined(owner.calls);
  }
  // Turns the loop until the manager is idle and the credentials' session
  // deletions have ended.
  void settle() {
    ASSERT_TRUE(client->runUntil([&] {
      return mgr->state() == SignInMgr::IDLE && creds->pendingDeletions() == 0;
    })) << "waited for the manager to be idle, in "
        << SignInMgr::stateName(mgr->state()) << ", heard: " << joined(owner.calls);
  }
  // The Secret Service's item of the stored session ("session-token" or
  // "refresh-token"), empty when there is none.
  std::string item(const char* kind, const std::string& email, const std::string& session) {
    return keyring.secretTool({"lookup", "account", email, "session", session, "kind", kind}).out;
  }
  std::string file() {
    plat::MBuf bytes;
    if (!store.load("CloudCredentials.bed", bytes)) return "<none>";
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // Requests the double's authentication service received since the last
  // call, as "METHOD path" under "/authentication/1.1".
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"requests","clear":true})");
    plat::SharedPtr<plat::JsonArray> list = reply->getArray("requests");
    const std::string prefix = "/auth/authentication/1.1";
    for (int i = 0; i < list->size(); i++) {
      plat::SharedPtr<plat::JsonObject> e = plat::JsonValue::objectPtr(list->get(i));
      const std::string raw = e->get("rawPath")->asString().c_str();
      if (raw.compare(0, prefix.size(), prefix) != 0) continue;
      out.push_back(std::string(e->get("method")->asString().c_str()) + " " +
                    raw.substr(prefix.size()));
    }
    return out;
  }
  // Signs in through the browser and the provider.
  void signInSso() {
    mgr->beginSignInSso("sso@example.com", true);
    waitFor("open");
    EXPECT_TRUE(mgr->urlHandlerPresent());
    hratest::Browser browser(providerClient());
    const std::string location = browser.follow(*client, owner.urls.back());
    EXPECT_TRUE(mgr->continueSignInSso(location.c_str()));
    EXPECT_FALSE(mgr->urlHandlerPresent());
    waitFor("signed in");
  }

  static inline std::unique_ptr<io::test::SecretServiceSession> keyringSession;
  io::test::SecretServiceSession& keyring = *keyringSession;
  std::unique_ptr<io::test::ScopedEnv> config;
  CloudTokenVault vault;
  std::string issuer;
  hratest::RecordingSignInUi owner;
  std::unique_ptr<SignInMgr> mgr;
};

TEST_F(SignInMgrCloudTest, EveryRoadReachesSignedInAndSignOutEndsIt) {
  struct Road {
    const char* name;
    const char* email;
    std::function<void()> drive;
    std::string heard;  // the owner's calls up to the completed sign-in
  };
  const std::string done = "status SIGNED_IN | signed in";
  auto factors = [&] {
    mgr->beginSignIn("factors@example.com", secret("factor pass"));
    waitFor("factors 3");
  };
  // The device poll is due 5 s after each answer: the test's clock moves
  // to the earliest timer whenever one that near is waiting.
  auto approve = [&] {
    ASSERT_TRUE(client->runUntil([&] {
      if (owner.heard("signed in")) return true;
      const int32_t wait = client->timers->nextWaitMs();
      if (wait >= 0 && wait <= SignInOperations::kPollMs) {
        clock.advanceMs(wait);
        client->runTimers();
      }
      return false;
    })) << "waited for the approval, heard: "
        << joined(owner.calls);
  };
  const std::vector<Road> roads = {
      {"password", "ann@example.com",
       [&] {
         mgr->beginSignIn("ann@example.com", secret("correct horse"));
         waitFor("signed in");
       },
       done},
      {"partial token", "ann@example.com",
       [&] {
         mgr->signInWithPartialToken("partial-1");
         waitFor("signed in");
       },
       done},
      {"a code, the first one wrong", "factors@example.com",
       [&] {
         factors();
         mgr->continueSignInFactor("f-totp", secret("000000"));
         waitFor("show signin_incorrect_code");
         EXPECT_EQ(mgr->state(), SignInMgr::PROMPT_FACTORS);
         mgr->continueSignInFactor("f-totp", secret("123456"));
         waitFor("signed in");
       },
       "factors 3 | show signin_incorrect_code | " + done},
      {"a backup code", "factors@example.com",
       [&] {
         factors();
         mgr->continueSignInFactor("f-backup", secret("87654321"));
         waitFor("signed in");
       },
       "factors 3 | " + done},
      {"a device approval", "factors@example.com",
       [&] {
         factors();
         mgr->continueSignInFactor("f-device", secret(nullptr));
         approve();
       },
       "factors 3 | " + done},
      {"a code while the device approval waits", "factors@example.com",
       [&] {
         factors();
         mgr->continueSignInFactor("f-device", secret(nullptr));
         ASSERT_TRUE(client->runUntil([&] {
           for (const std::string& r : sent())
             if (r == "POST /credentials/me/secondFactors/f-device/send") return true;
           return false;
         })) << "waited for the approval message";
         mgr->continueSignInFactor("f-totp", secret("123456"));
         waitFor("signed in");
         // The stopped approval polls no more.
         clock.advanceMs(20000);
         client->runUntil([] { return false; }, 300);
         for (const std::string& r : sent()) EXPECT_NE(r, "GET /credentials/me/devices/me/status");
       },
       "factors 3 | " + done},
      {"terms to accept", "other@example.com",
       [&] {
         mgr->beginSignIn("other@example.com", secret("other pass"));
         waitFor("terms");
         EXPECT_EQ(mgr->getSignInStatus(), SignInUi::NOT_SIGNED_IN);
         mgr->acceptTerms();
         waitFor("signed in");
       },
       "terms | " + done},
      {"single sign-on", "sso@example.com", [&] { signInSso(); }, "sso starting | open | " + done},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    owner.calls.clear();
    road.drive();
    settle();
    EXPECT_EQ(joined(owner.calls), road.heard);
    EXPECT_EQ(mgr->getSignInStatus(), SignInUi::SIGNED_IN);
    EXPECT_STREQ(mgr->email().c_str(), road.email);

    // The tokens are in the Secret Service, not in the file.
    const std::string session = creds->get().session.c_str();
    const std::string token = creds->get().sessionToken.c_str();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(item("session-token", road.email, session), token);
    EXPECT_EQ(file().find(token), std::string::npos);
    EXPECT_NE(file().find(road.email), std::string::npos);

    owner.calls.clear();
    sent();
    mgr->signOut();
    settle();
    const bool sso = std::string(road.name) == "single sign-on";
    EXPECT_EQ(joined(owner.calls),
              std::string(sso ? "refresh over | " : "") + "status NOT_SIGNED_IN | signed out");
    EXPECT_EQ(mgr->getSignInStatus(), SignInUi::NOT_SIGNED_IN);
    EXPECT_EQ(item("session-token", road.email, session), "");
    EXPECT_EQ(file(), "<none>");
    EXPECT_EQ(joined(sent()), "DELETE /sessions/me");
  }
}

TEST_F(SignInMgrCloudTest, ARestartReadsTheStoredSessionAndARevokedOneSignsOut) {
  mgr->beginSignIn("ann@example.com", secret("correct horse"));
  waitFor("signed in");
  settle();
  const std::string session = creds->get().session.c_str();

  // The next start finds the session and reads the user again.
  mgr.reset();
  owner.calls.clear();
  creds = std::make_unique<CCredentials>(caps.get(), &cache, 0, &vault, &clock);
  makeMgr();
  EXPECT_EQ(mgr->state(), SignInMgr::READ_USER);
  EXPECT_EQ(mgr->getSignInStatus(), SignInUi::SIGNED_IN);
  settle();
  EXPECT_EQ(joined(owner.calls), "");
  EXPECT_EQ(std::string(mgr->displayName().c_str()), "Ann Smith");

  // Signed out at the service: the next start hears it and wipes the
  // session, Secret Service items included.
  cloud.control(R"({"op":"auth","revokeSessions":true})");
  mgr.reset();
  creds = std::make_unique<CCredentials>(caps.get(), &cache, 0, &vault, &clock);
  makeMgr();
  settle();
  EXPECT_EQ(joined(owner.calls), "status NOT_SIGNED_IN | signed out remotely");
  EXPECT_EQ(mgr->getSignInStatus(), SignInUi::NOT_SIGNED_IN);
  EXPECT_EQ(item("session-token", "ann@example.com", session), "");
  EXPECT_EQ(file(), "<none>");
}

TEST_F(SignInMgrCloudTest, SingleSignOnRenewsBeforeExpiryAndStaysSignedIn) {
  signInSso();
  settle();
  ASSERT_TRUE(mgr->isSsoSession());
  ASSERT_TRUE(mgr->refreshTimerRunning());
  // The double's session lasts an hour: renewed a minute before.
  EXPECT_NEAR(mgr->refreshTimerMs(), 3540000, 5000);
  const std::string email = "sso@example.com";
  const std::string session = creds->get().session.c_str();
  const std::string token = creds->get().sessionToken.c_str();
  EXPECT_NE(item("refresh-token", email, session), "");

  for (int renewal = 1; renewal <= 2; renewal++) {
    SCOPED_TRACE(renewal);
    owner.calls.clear();
    sent();
    const std::string refresh = item("refresh-token", email, session);
    clock.advanceMs(mgr->refreshTimerMs());
    waitFor("renewed");
    settle();
    EXPECT_EQ(joined(owner.calls), "refreshing | renewed | refresh over");
    EXPECT_EQ(mgr->getSignInStatus(), SignInUi::SIGNED_IN);
    EXPECT_FALSE(mgr->urlHandlerPresent());
    EXPECT_NE(std::string(creds->get().sessionToken.c_str()), token);
    EXPECT_EQ(item("session-token", email, session), creds->get().sessionToken.c_str());
    EXPECT_TRUE(mgr->refreshTimerRunning());
    // The provider gives a new refresh token with each renewal.
    EXPECT_NE(item("refresh-token", email, session), refresh);
    EXPECT_NE(item("refresh-token", email, session), "");
    const std::vector<std::string> requests = sent();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "POST /sessions/me"), requests.end())
        << joined(requests);
  }

  owner.calls.clear();
  mgr->signOut();
  settle();
  EXPECT_EQ(joined(owner.calls), "refresh over | status NOT_SIGNED_IN | signed out");
  EXPECT_FALSE(mgr->refreshTimerRunning());
  EXPECT_EQ(item("session-token", email, session), "");
  EXPECT_EQ(item("refresh-token", email, session), "");
}

}  // namespace
