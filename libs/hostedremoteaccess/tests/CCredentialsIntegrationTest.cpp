/*
 * Runs CCredentials against a local cloud double and against a private bus with or without a
 * Secret Service, following the session token through memory, cache file and keyring. In the first
 * group a directory call carries the credentials and its answer comes back to them; the tests then
 * inspect the callback, the file and the requests the double recorded. Timers there run on a fake
 * clock, so nothing timed happens until a test turns the loop. The second group passes a null
 * caller, and a new CCredentials over the same file stands for another process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "CloudDouble.h"
#include "FakeClock.h"
#include "HttpCaps.h"
#include "IoTestLoop.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "SecretServiceSession.h"
#include "XvfbDisplay.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "io/FdManager.h"
#include "os/PersistentStore.h"
#include "plat/Time.h"

namespace {

using hostedremoteaccess::BedCacheFile;
using hostedremoteaccess::CCredentials;
using hostedremoteaccess::CredentialsRecord;

class CCredentialsDoubleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    caller = std::make_unique<hratest::HttpCaller>(cloud.pkiFile("root"), cloud.accountUri("auth"),
                                                   cloud.accountUri("directory"));
    const int64_t now = time(nullptr);
    // Both claims are in Unix seconds: the token expires in an hour and can be renewed for a day.
    token = hratest::pyJwt("{\"sub\":\"one\",\"exp\":" + std::to_string(now + 3600) +
                           ",\"renewalExpiryTime\":" + std::to_string(now + 86400) + "}");
    // A fatal failure in SetUp() keeps gtest from running the test body, which would otherwise use
    // a null creds.
    ASSERT_FALSE(token.empty()) << "python3-jwt made no token";
    creds = std::make_unique<CCredentials>(caller.get(), &cache, 0, &noVault, &clock);
    creds->callback = &cb;
    CredentialsRecord r;
    r.email = plat::String("alex@example.com");
    r.sessionToken = plat::SecureString(plat::String(token.c_str()));
    r.session = plat::String("S1");
    creds->setSession(r, false);
  }

  void rule(const std::string& json) { cloud.control(json); }
  // Turns the loop, and the timers of the test's clock, until the condition
  // holds.
  bool runUntil(const std::function<bool()>& done) {
    // The test's clock follows real time while the loop turns; the test
    // moves it ahead when it wants a long timer to fire.
    int64_t last = plat::monotonicNow();
    // The clock gains just the real ticks since the previous turn, so a jump made with advanceMs()
    // stays in place and its timer is due on the next turn. Timers run before done() is asked, so
    // a condition that a timer brings about is seen in the same turn.
    return io::test::runUntil(loop, [&] {
      const int64_t now = plat::monotonicNow();
      clock.advanceTicks(now - last);
      last = now;
      timers.processTimers();
      return done();
    });
  }
  // A directory call on the account's behalf, run to its end.
  void directoryCall(hratest::RecordingCredCallback* expectFrom = nullptr) {
    hostedremoteaccess::CapsCallSpec spec;
    spec.service = 1;
    spec.path = "/teams";
    // This ties the call to the credentials: a refusal or a fresh token in the answer is handed to
    // them, which is what the tests rely on.
    spec.credPdr = creds.get();
    spec.requireCreds = true;
    spec.callback = &owner;
    auto call = caller->newCall(spec);
    // Taken before start(), so that an end reached at once is still noticed. Comparing with the
    // earlier count lets a test make several calls in a row.
    const int before = caller->finished;
    call->start();
    // A fatal assertion in a helper returns from the helper alone; the test that called it carries
    // on.
    ASSERT_TRUE(runUntil([&] { return caller->finished > before; }))
        << "no answer to the directory call";
  }
  bool fileExists() {
    // Asks the store rather than the cache, so a file whose contents do not decode would count as
    // present too.
    plat::MBuf b;
    return store.load("CloudCredentials.bed", b);
  }

  hosted::test::CloudDouble cloud;
  io::FdSelectManager loop;
  plattest::FakeClock clock{};
  // Made after the loop: the credentials' and the client's timers run on
  // the test's clock, turned with the loop.
  plat::TimerManager timers{true, &clock};
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  BedCacheFile cache{&store, false};
  hostedremoteaccess::CloudTokenVault noVault{false};
  std::unique_ptr<hratest::HttpCaller> caller;
  // Declared after the caller, cache, vault and clock whose addresses it was given, so it is
  // destroyed before them.
  std::unique_ptr<CCredentials> creds;
  std::string token;
  hratest::RecordingCredCallback cb;
  // Ignores how a call ends: the tests watch the caller's counters and the state of the
  // credentials instead.
  struct Owner : hostedremoteaccess::CapsRequestCallback {
    void requestComplete(hostedremoteaccess::CapsCall*, const plat::MBuf&, const char*) override {}
    void requestFailed(hostedremoteaccess::CapsCall*, const hosted::HostedException&) override {}
    bool isSuccessStatus(hostedremoteaccess::CapsCall*, int32_t s) override { return s == 200; }
  } owner;
};

TEST_F(CCredentialsDoubleTest, RefusedTokenIsRenewedAndTheRenewalsTokenReplacesIt) {
  rule(
      R"({"op":"rule","path":"/directory/teams","status":401,"json":{"errors":[{"code":"Expired"}]},"times":1})");
  directoryCall();
  // The refusal is reported at once, although a renewal is going to follow; the code "Expired" has
  // no message of its own and gives the general one.
  ASSERT_EQ(cb.failures, std::vector<std::string>{"AUTHSignInAgainGeneral"});
  EXPECT_TRUE(creds->renewalTimerRunning());
  // The jump makes the timer due, but the renewal starts only when runUntil() runs the timers. The
  // directory call was the first one started, so a count of 2 means the renewal.
  clock.advanceMs(CCredentials::kRenewalMs);
  ASSERT_TRUE(runUntil([&] { return caller->started == 2; })) << "no renewal started";
  ASSERT_TRUE(runUntil([&] { return !creds->renewalRunning(); })) << "the renewal did not end";
  auto posts = cloud.requests("/auth/authentication/1.1/sessions/me");
  ASSERT_EQ(posts->size(), 1);
  auto& post = posts->get(0)->asObject();
  EXPECT_STREQ(post.get("method")->asString().c_str(), "POST");
  EXPECT_EQ(hratest::requestHeader(post, "Authorization"), "Bearer " + token);
  // The double's fresh token is now the one used, and the one kept.
  const std::string renewed = creds->get().sessionToken.get();
  EXPECT_NE(renewed, token);
  EXPECT_TRUE(CCredentials::parseTokenClaims(renewed.c_str()));
  EXPECT_GT(creds->msUntilExpiry(), 0u);
  // A second call shows that the new token is really sent, not just stored: teams->get(1) is this
  // request, get(0) the refused one.
  directoryCall();
  auto teams = cloud.requests("/directory/teams");
  ASSERT_EQ(teams->size(), 2);
  EXPECT_EQ(hratest::requestHeader(teams->get(1)->asObject(), "Authorization"),
            "Bearer " + renewed);
}

TEST_F(CCredentialsDoubleTest, FreshTokenOnAnotherAnswerCancelsARunningRenewal) {
  rule(R"({"op":"rule","path":"/directory/teams","status":401,"times":1})");
  directoryCall();
  // The renewal gets no answer; meanwhile another answer brings a token.
  rule(
      R"({"op":"rule","path":"/auth/authentication/1.1/sessions/me","method":"POST","silence":true,"times":1})");
  clock.advanceMs(CCredentials::kRenewalMs);
  ASSERT_TRUE(runUntil([&] { return caller->started == 2; })) << "no renewal started";
  // Without this check the later one could pass merely because the renewal had already ended.
  ASSERT_TRUE(creds->renewalRunning());
  const std::string fresh = hratest::pyJwt("{\"sub\":\"fresh\"}");
  rule(
      R"({"op":"rule","path":"/directory/teams","status":200,"json":{},"headers":{"Tessaly-Set-Token":")" +
      fresh + R"("},"times":1})");
  directoryCall();
  // A fresh token from a call other than the renewal makes the renewal needless, so it is dropped
  // and the token from the answer is taken.
  EXPECT_FALSE(creds->renewalRunning());
  EXPECT_STREQ(creds->get().sessionToken.get(), fresh.c_str());
  EXPECT_EQ(cloud.requests("/auth/authentication/1.1/sessions/me")->size(), 1);
  EXPECT_EQ(cloud.requests("/auth/authentication/1.1/sessions/me")->size(), 1);
}

TEST_F(CCredentialsDoubleTest, RevokedTokenWipesTheFile) {
  // SetUp() signed in and so wrote the file; this makes its absence at the end mean something.
  EXPECT_TRUE(fileExists());
  rule(
      R"({"op":"rule","path":"/directory/teams","status":401,"json":{"errors":[{"code":"TokenRevoked"}]},"times":1})");
  directoryCall();
  // Unlike the expired token above, a revoked one cannot be renewed: the record in memory goes
  // together with the file.
  EXPECT_EQ(cb.failures, std::vector<std::string>{"AUTHSignedOut"});
  EXPECT_FALSE(fileExists());
  EXPECT_FALSE(creds->get().email);
}

TEST_F(CCredentialsDoubleTest, AnswersToCredentialErrorsAsATable) {
  // The first row names two causes and expects the e-mail message, so a changed e-mail outranks a
  // changed password. The two 404 rows differ in the refresh token alone: a 404 counts as a
  // credential refusal only while one is held.
  struct Case {
    const char* what;
    int status;
    const char* codes;  // JSON array of error objects
    bool refreshToken;
    const char* expected;  // empty: none
  } cases[] = {
      {"email and password changed", 401, R"([{"code":"EmailChanged"},{"code":"PasswordChanged"}])",
       false, "AUTHSignInAgainEmail"},
      {"2FA enabled", 401, R"([{"code":"2FAEnabled"}])", false, "AUTHSignInAgain2FA"},
      {"404 without refresh token", 404, R"([{"code":"NotFound"}])", false, ""},
      {"404 with refresh token", 404, R"([{"code":"NotFound"}])", true, "AUTHSignInAgainGeneral"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cb.failures.clear();
    // The rows share one CCredentials. Copying the current record keeps account and token, while
    // the refresh token is set or cleared anew, so that no row inherits it from the row before.
    CredentialsRecord r = creds->get();
    r.setRefreshToken(c.refreshToken ? "R1" : nullptr);
    creds->setSession(r, false);
    rule(std::string(R"({"op":"rule","path":"/directory/teams","status":)") +
         std::to_string(c.status) + R"(,"json":{"errors":)" + c.codes + R"(},"times":1})");
    directoryCall();
    if (c.expected[0])
      EXPECT_EQ(cb.failures, std::vector<std::string>{c.expected});
    else
      EXPECT_TRUE(cb.failures.empty());
  }
}

TEST_F(CCredentialsDoubleTest, SignOutSendsTheDelete) {
  plat::SecureString t;
  // The token is copied out first, because wipe() empties the record and the DELETE still has to
  // carry it as its bearer.
  ASSERT_TRUE(creds->getToken(t));
  creds->wipe(false);
  creds->deleteMySession(t.get());
  // The DELETE runs on after deleteMySession() returns, so the loop must turn until no deletion is
  // pending.
  ASSERT_TRUE(runUntil([&] { return creds->pendingDeletions() == 0; })) << "no end of the DELETE";
  auto deletes = cloud.requests("/auth/authentication/1.1/sessions/me");
  ASSERT_EQ(deletes->size(), 1);
  auto& d = deletes->get(0)->asObject();
  EXPECT_STREQ(d.get("method")->asString().c_str(), "DELETE");
  EXPECT_EQ(hratest::requestHeader(d, "Authorization"), "Bearer " + token);
  EXPECT_FALSE(fileExists());
}

// Credentials on a private session bus, with or without a Secret Service.
struct VaultCase {
  explicit VaultCase(bool withService) : session(withService) {}
  // Signs in with a session token (and a refresh token when given).
  void signIn(CCredentials& creds, const std::string& token, const char* refresh = nullptr) {
    CredentialsRecord r;
    r.email = plat::String("alex@example.com");
    r.sessionToken = plat::SecureString(plat::String(token.c_str()));
    r.session = plat::String("S1");
    r.setRefreshToken(refresh);
    creds.setSession(r, false);
  }
  // The file's bytes, or "<none>".
  std::string file() {
    // Works on the raw bytes, not the decoded map, so a token written under any key would be found
    // by a text search.
    plat::MBuf bytes;
    if (!store.load("CloudCredentials.bed", bytes)) return "<none>";
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  int toldNoService() const { return told("No Secret Service"); }
  // The log lines that say it.
  int told(const std::string& text) const {
    int n = 0;
    for (const std::string& line : log.textsFrom("CCredentials"))
      if (line.find(text) != std::string::npos) n++;
    return n;
  }
  std::string lookup(const char* kind) {
    // Asks with a separate client, so the keyring is checked without the vault's own code. The
    // attributes must match those under which the vault stores its items.
    return session
        .secretTool({"lookup", "account", "alex@example.com", "session", "S1", "kind", kind})
        .out;
  }

  // Declared first, so that the bus is up before the vault is made and goes away after it.
  io::test::SecretServiceSession session;
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  BedCacheFile cache{&store, false};
  hostedremoteaccess::CloudTokenVault vault;
  plat::test::LogCapture log{"CCredentials", 1000};
};

TEST(CCredentialsSecretService, TokensLiveInTheSecretServiceAndNotInTheFile) {
  VaultCase t(true);
  if (!t.session.ready()) GTEST_SKIP() << "no dbus-daemon or gnome-keyring";
  const std::string token = hratest::pyJwt("{\"sub\":\"vaulted\"}");
  {
    // The block destroys this object before anything is checked, so what is found afterwards was
    // stored during its lifetime.
    CCredentials creds(nullptr, &t.cache, 0, &t.vault);
    t.signIn(creds, token, "refresh-secret");
  }
  const std::string file = t.file();
  EXPECT_EQ(file.find(token), std::string::npos);
  EXPECT_EQ(file.find("refresh-secret"), std::string::npos);
  // The account stays in the file: a later process needs it to know whose tokens to look up.
  EXPECT_NE(file.find("alex@example.com"), std::string::npos);
  EXPECT_EQ(t.lookup("session-token"), token);
  EXPECT_EQ(t.lookup("refresh-token"), "refresh-secret");

  // Another process (another object) finds them there.
  CCredentials again(nullptr, &t.cache, 0, &t.vault);
  EXPECT_STREQ(again.get().sessionToken.get(), token.c_str());
  EXPECT_TRUE(again.hasRefreshToken());
  // A wipe removes the items too.
  again.wipe(false);
  EXPECT_EQ(t.lookup("session-token"), "");
  EXPECT_EQ(t.lookup("refresh-token"), "");
  EXPECT_EQ(t.file(), "<none>");
  EXPECT_EQ(t.toldNoService(), 0);
}

TEST(CCredentialsSecretService, WithoutAServiceTokensStayInTheFileAndThatIsLoggedOnce) {
  VaultCase t(false);
  if (!t.session.ready()) GTEST_SKIP() << "no dbus-daemon";
  const std::string token = hratest::pyJwt("{\"sub\":\"filed\"}");
  CCredentials creds(nullptr, &t.cache, 0, &t.vault);
  t.signIn(creds, token);
  // Signing in, this call and the next each save the record, yet the missing service must be
  // logged once, not three times.
  creds.setToken((token + "x").c_str(), false);
  creds.markRequiresReauth();
  // The search is for the longer text, since the first token is a prefix of the second and would
  // match either.
  EXPECT_NE(t.file().find(token + "x"), std::string::npos);
  EXPECT_EQ(t.toldNoService(), 1);
  CCredentials again(nullptr, &t.cache, 0, &t.vault);
  EXPECT_STREQ(again.get().sessionToken.get(), (token + "x").c_str());
}

// No session bus at all (its address names a socket that is not there, as
// in a session started without one): no Secret Service answers, so the
// tokens stay in the file where the other processes of the account read
// them, rather than in this process alone.
TEST(CCredentialsSecretService, WithoutASessionBusTokensStayInTheFile) {
  plattest::ScratchDir dir;
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because setenv() may invalidate the pointer that getenv() returned; from here on that
  // pointer serves only as a test for null.
  const std::string kept = before ? before : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus")).c_str(), 1);
  {
    // This block ends the vault and the credentials before the bus address is put back.
    os::PersistentStoreFile store{dir.path().c_str()};
    BedCacheFile cache{&store, false};
    hostedremoteaccess::CloudTokenVault vault;
    plat::test::LogCapture log{"CCredentials", 1000};
    const std::string token = hratest::pyJwt("{\"sub\":\"busless\"}");
    {
      CCredentials creds(nullptr, &cache, 0, &vault);
      CredentialsRecord r;
      r.email = plat::String("alex@example.com");
      r.sessionToken = plat::SecureString(plat::String(token.c_str()));
      r.session = plat::String("S1");
      creds.setSession(r, false);
    }
    CCredentials again(nullptr, &cache, 0, &vault);
    EXPECT_STREQ(again.get().sessionToken.get(), token.c_str()) << "another process finds none";
    int noService = 0;
    for (const std::string& line : log.textsFrom("CCredentials"))
      if (line.find("No Secret Service") != std::string::npos) noService++;
    // One line for both objects together, which share one vault.
    EXPECT_EQ(noService, 1);
  }
  // Later tests in this process read the same variable. The checks above are EXPECTs, which do not
  // return, so the restore is reached even when one fails. A variable that was absent is removed
  // again, not set to nothing.
  if (before)
    setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(CCredentialsSecretService, ALockedKeyringKeepsTheTokensInThisProcessUntilASaveFindsItOpen) {
  VaultCase t(true);
  if (!t.session.ready()) GTEST_SKIP() << "no dbus-daemon or gnome-keyring";
  // Locked before the first save, so the service is there and answers, but refuses to create
  // items.
  ASSERT_TRUE(t.session.lock("login"));
  const std::string token = hratest::pyJwt("{\"sub\":\"locked\"}");
  const std::string renewed = token + "x";
  CCredentials creds(nullptr, &t.cache, 0, &t.vault);
  t.signIn(creds, token, "refresh-secret");
  creds.setToken(renewed.c_str(), false);
  std::string file = t.file();
  // As the renewed token begins with the first one, this search rules out both.
  EXPECT_EQ(file.find(token), std::string::npos) << "a refusing service is no reason for the file";
  EXPECT_EQ(file.find("refresh-secret"), std::string::npos);
  EXPECT_NE(file.find("alex@example.com"), std::string::npos);
  EXPECT_EQ(t.toldNoService(), 0);
  // Two saves were refused, at sign-in and at setToken(), but the refusal is logged once.
  EXPECT_EQ(t.told("The Secret Service refused the cloud session's tokens (Cannot create an item "
                   "in a locked collection): they are kept for this process only"),
            1);
  // This process keeps them, through a reload too.
  creds.reload();
  // The file that reload() reads holds no tokens, so they must survive from what this process
  // kept.
  EXPECT_STREQ(creds.get().sessionToken.get(), renewed.c_str());
  EXPECT_TRUE(creds.hasRefreshToken());
  {
    // Another process has none.
    hostedremoteaccess::CloudTokenVault otherVault;
    // With a vault of its own, nothing that t.vault may hold can reach this object, as in a
    // separate process.
    CCredentials other(nullptr, &t.cache, 0, &otherVault);
    EXPECT_TRUE(other.get().sessionToken.isNull());
  }

  // Opened again: the next save puts them in the service.
  ASSERT_TRUE(t.session.unlock("login", "login"));
  // Used here just because it saves: it changes no token, yet both tokens kept in memory now go to
  // the service.
  creds.markRequiresReauth();
  EXPECT_EQ(t.lookup("session-token"), renewed);
  EXPECT_EQ(t.lookup("refresh-token"), "refresh-secret");
  file = t.file();
  EXPECT_EQ(file.find(token), std::string::npos);
  EXPECT_EQ(file.find("refresh-secret"), std::string::npos);
  hostedremoteaccess::CloudTokenVault otherVault;
  CCredentials other(nullptr, &t.cache, 0, &otherVault);
  EXPECT_STREQ(other.get().sessionToken.get(), renewed.c_str());
  EXPECT_EQ(t.told("refused the cloud session's tokens"), 1);
}

// With a screen for gnome-keyring's unlock prompt, a lookup that asked for
// the collection to be unlocked would wait for a person to answer it.
TEST(CCredentialsSecretService, ALookupInALockedKeyringAsksForNoUnlockPrompt) {
  VaultCase t(true);
  if (!t.session.ready()) GTEST_SKIP() << "no dbus-daemon or gnome-keyring";
  const std::string token = hratest::pyJwt("{\"sub\":\"stored\"}");
  {
    CCredentials creds(nullptr, &t.cache, 0, &t.vault);
    t.signIn(creds, token, "refresh-secret");
  }
  // Proves that the token was stored, so that finding none later is due to the lock.
  ASSERT_EQ(t.lookup("session-token"), token);
  ASSERT_TRUE(t.session.lock("login"));
  auto xvfb = std::make_unique<qvutiltest::XvfbDisplay>();
  if (!xvfb->ok()) GTEST_SKIP() << "no Xvfb";
  // The prompter is started by the bus, with the bus's environment.
  ASSERT_EQ(t.session.run("dbus-update-activation-environment DISPLAY=" + xvfb->display()).status,
            0);
  hostedremoteaccess::CloudTokenVault otherVault;
  CCredentials other(nullptr, &t.cache, 0, &otherVault);
  // The lookup blocks its thread, so it runs on another one and this thread can give up on it
  // after a time limit.
  std::future<bool> got = std::async(std::launch::async, [&] {
    // The vault's calls run on a main context of the calling thread.
    return !other.get().sessionToken.isNull();
  });
  // The screen has to go before the wait: a future from std::async also blocks in its destructor,
  // so leaving the test with the prompt still open would hang it.
  if (got.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
    // Without its screen the prompter goes, and the lookup returns.
    xvfb.reset();
    got.wait();
    FAIL() << "the lookup waited at an unlock prompt";
  }
  EXPECT_FALSE(got.get()) << "a locked collection hands out nothing";
  EXPECT_EQ(t.told("The cloud session's tokens could not be read from the Secret Service: the "
                   "collection that holds them is locked"),
            1);
  // The file still names the session: this is no sign-out.
  EXPECT_NE(t.file().find("alex@example.com"), std::string::npos);
}

}  // namespace
