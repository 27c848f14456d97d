#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "FakeCaps.h"
#include "FakeClock.h"
#include "FreedSecretWatch.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "hosted/Bed.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "os/PersistentStore.h"
#include "plat/Time.h"
#include "plat/Timer.h"

namespace {

using hostedremoteaccess::BedCacheFile;
using hostedremoteaccess::CCredentials;
using hostedremoteaccess::CredentialsRecord;
using hratest::makeToken;

constexpr const char* kFile = "CloudCredentials.bed";

class CCredentialsTest : public ::testing::Test {
 public:
  int64_t unixNow() const {
    return (clock.timeNow() - plat::kUnixEpochTicks) / plat::kTicksPerSecond;
  }
  // A token valid for an hour, renewable for a month.
  std::string goodToken(const std::string& id = "t") {
    return makeToken(unixNow() + 3600, unixNow() + 30 * 86400, id);
  }
  std::unique_ptr<CCredentials> make(BedCacheFile& file) {
    return std::make_unique<CCredentials>(&caller, &file, 0, &noVault, &clock);
  }
  void writeFile(const hosted::BedMap& map) { cache.save(map); }
  void writeRaw(const std::vector<uint8_t>& bytes) {
    plat::MBuf b;
    b.assign(static_cast<int32_t>(bytes.size()), bytes.data());
    store.save(kFile, b);
  }
  bool fileExists() {
    plat::MBuf b;
    return store.load(kFile, b);
  }
  hosted::BedMap signedIn(const std::string& token) {
    hosted::BedMap m;
    m.setString("cloud/account-email", "alex@example.com");
    m.setString("cloud/account-first-name", "Alex");
    m.setString("cloud/account-last-name", "Smith");
    m.setString("cloud/my-session-token", token);
    m.setString("cloud/my-session", "S1");
    return m;
  }
  // Signs in with a fresh session.
  void signIn(CCredentials& creds, const std::string& token, const char* session = "S1") {
    CredentialsRecord r;
    r.email = plat::String("alex@example.com");
    r.sessionToken = plat::SecureString(plat::String(token.c_str()));
    r.session = plat::String(session);
    creds.setSession(r, true);
  }

  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{(dir / "store").c_str()};
  BedCacheFile cache{&store, false};
  hostedremoteaccess::CloudTokenVault noVault{false};
  hratest::FakeCaller caller;
};

TEST_F(CCredentialsTest, CacheFileContentsLoadOrAreRejected) {
  struct Case {
    const char* what;
    std::function<void(CCredentialsTest&)> write;
    bool signedIn;   // an e-mail and a token came through
    bool loadedAny;  // the record is not empty
    bool fileKept;
  } cases[] = {
      {"complete", [](CCredentialsTest& t) { t.writeFile(t.signedIn(t.goodToken())); }, true, true,
       true},
      {"e-mail without token",
       [](CCredentialsTest& t) {
         hosted::BedMap m;
         m.setString("cloud/account-email", "alex@example.com");
         m.setString("cloud/my-session", "S1");
         t.writeFile(m);
       },
       false, false, true},
      {"refresh token only",
       [](CCredentialsTest& t) {
         hosted::BedMap m;
         m.setString("local/refresh-token", "R1");
         t.writeFile(m);
       },
       false, true, true},
      {"re-authentication flag only",
       [](CCredentialsTest& t) {
         hosted::BedMap m;
         m.setBool("cloud/my-session-requires-reauth", true);
         t.writeFile(m);
       },
       false, false, true},
      {"renewal time past",
       [](CCredentialsTest& t) {
         t.writeFile(t.signedIn(makeToken(t.unixNow() + 3600, t.unixNow() - 1)));
       },
       false, false, false},
      {"token without renewal claim",
       [](CCredentialsTest& t) { t.writeFile(t.signedIn(makeToken(t.unixNow() + 60, -1))); }, true,
       true, true},
      {"token without a readable payload",
       [](CCredentialsTest& t) { t.writeFile(t.signedIn("not-a-jwt")); }, true, true, true},
      {"extra bytes",
       [](CCredentialsTest& t) {
         std::vector<uint8_t> b = hosted::bedEncode(t.signedIn(t.goodToken()));
         b.push_back(0);
         t.writeRaw(b);
       },
       false, false, true},
      {"sequence at the top",
       [](CCredentialsTest& t) {
         hosted::BedSeq s;
         s.append(t.signedIn(t.goodToken()).clone());
         t.writeRaw(hosted::bedEncode(s));
       },
       false, false, true},
      {"terms not accepted",
       [](CCredentialsTest& t) {
         hosted::BedMap m = t.signedIn(t.goodToken());
         m.setBool("cloud/account-requires-terms", true);
         t.writeFile(m);
       },
       false, false, false},
      {"no file", [](CCredentialsTest&) {}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store.remove(kFile);
    c.write(*this);
    auto creds = make(cache);
    const CredentialsRecord& r = creds->get();
    EXPECT_EQ(r.email && !r.sessionToken.isNull(), c.signedIn);
    const bool any = r.email || !r.refreshToken.isNull() || r.requiresReauth;
    EXPECT_EQ(any, c.loadedAny);
    EXPECT_EQ(fileExists(), c.fileKept);
    if (c.signedIn) {
      EXPECT_STREQ(r.firstName.c_str(), "Alex");
      EXPECT_STREQ(r.session.c_str(), "S1");
    }
  }
}

TEST_F(CCredentialsTest, TermsNotAcceptedDeletesTheSessionWithItsToken) {
  hosted::BedMap m = signedIn(goodToken("terms"));
  m.setBool("cloud/account-requires-terms", true);
  writeFile(m);
  auto creds = make(cache);
  creds->get();
  ASSERT_EQ(caller.made.size(), 1u);
  EXPECT_EQ(caller.made[0].method, "DELETE");
  EXPECT_EQ(caller.made[0].path, "/authentication/1.1/sessions/me");
  EXPECT_EQ(caller.made[0].bearer, goodToken("terms"));
  EXPECT_FALSE(fileExists());
}

TEST_F(CCredentialsTest, SavedRecordRoundTripsAndTheFileIsPrivate) {
  auto creds = make(cache);
  signIn(*creds, goodToken());
  creds->setAccountNames("alex@example.com", "Alex", "Smith");
  creds->markRequiresReauth();
  struct stat st {};
  ASSERT_EQ(stat((dir / "store/" + kFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "store").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto other = make(cache);
  const CredentialsRecord& r = other->get();
  EXPECT_STREQ(r.email.c_str(), "alex@example.com");
  EXPECT_STREQ(r.lastName.c_str(), "Smith");
  EXPECT_STREQ(r.sessionToken.get(), goodToken().c_str());
  EXPECT_TRUE(r.requiresReauth);
  EXPECT_FALSE(r.requiresTerms);
  plat::SecureString token;
  EXPECT_TRUE(other->getToken(token));
  EXPECT_FALSE(other->hasRefreshToken());
}

TEST_F(CCredentialsTest, MsUntilExpiryFollowsTheTokenAndTheClockOffset) {
  auto creds = make(cache);
  struct Case {
    int64_t exp;  // from now, seconds; INT64_MIN: no claim
    int64_t offsetSeconds;
    uint32_t ms;
  } cases[] = {
      {90, 0, 90000},
      {-90, 0, 0},
      {0, 0, 0},
      {90, 30, 120000},
      {90, -100, 0},
      {INT64_MIN, 0, 2147483647u},
      {10LL * 365 * 86400, 0, 2147483647u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exp);
    signIn(*creds, makeToken(c.exp == INT64_MIN ? -1 : unixNow() + c.exp, -1));
    creds->clockOffset = c.offsetSeconds * plat::kTicksPerSecond;
    EXPECT_EQ(creds->msUntilExpiry(), c.ms);
  }
  // Part of a millisecond left counts as one.
  signIn(*creds, makeToken(unixNow() + 1, -1));
  creds->clockOffset = 0;
  clock.advanceTicks(plat::kTicksPerSecond - 5);
  EXPECT_EQ(creds->msUntilExpiry(), 1u);
}

// An owner of calls that takes 200 only.
struct PlainOwner : hostedremoteaccess::CapsRequestCallback {
  void requestComplete(hostedremoteaccess::CapsCall*, const plat::MBuf&, const char*) override {
    completed++;
  }
  void requestFailed(hostedremoteaccess::CapsCall*, const hosted::HostedException& e) override {
    failed.push_back(e.getErrorCode());
  }
  bool isSuccessStatus(hostedremoteaccess::CapsCall*, int32_t s) override { return s == 200; }
  int completed = 0;
  std::vector<std::string> failed;
};

class CCredentialsCallTest : public CCredentialsTest {
 protected:
  void SetUp() override {
    creds = make(cache);
    creds->callback = &cb;
  }
  void signInWith(bool refreshToken) {
    CredentialsRecord r;
    r.email = plat::String("alex@example.com");
    token = goodToken();
    r.sessionToken = plat::SecureString(plat::String(token.c_str()));
    r.session = plat::String("S1");
    if (refreshToken) r.setRefreshToken("R1");
    creds->setSession(r, false);
  }
  // A directory call made on the account's behalf, answered.
  void answerDirectoryCall(int32_t status, std::map<std::string, std::string> headers = {},
                           const std::string& body = "") {
    hostedremoteaccess::CapsCallSpec spec;
    spec.service = 1;
    spec.path = "/directory/1.0/teams";
    spec.credPdr = creds.get();
    spec.requireCreds = true;
    spec.callback = &owner;
    auto call = caller.newCall(spec);
    call->start();
    static_cast<hratest::FakeCall*>(call.get())->answer(status, std::move(headers), body);
  }
  // Lets the renewal timer fire: the renewal call is then the newest.
  hratest::FakeCall* runRenewal() {
    clock.advanceMs(CCredentials::kRenewalMs);
    timers.processTimers();
    return creds->renewalRunning() ? caller.last() : nullptr;
  }

  std::unique_ptr<CCredentials> creds;
  std::string token;  // the signed-in session's
  hratest::RecordingCredCallback cb;
  PlainOwner owner;
};

TEST_F(CCredentialsCallTest, RefusedAnswersGiveTheirCredentialErrors) {
  struct Case {
    const char* what;
    int32_t status;
    bool refreshToken;
    const char* body;
    const char* code;  // null: none
  } cases[] = {
      {"401 email and password changed", 401, false,
       R"({"errors":[{"code":"PasswordChanged"},{"code":"EmailChanged"}]})",
       "AUTHSignInAgainEmail"},
      {"401 password changed", 401, false, R"({"errors":[{"code":"PasswordChanged"}]})",
       "AUTHSignInAgainPasswd"},
      {"401 2FA", 401, false, R"({"errors":[{"code":"2FAEnabled"}]})", "AUTHSignInAgain2FA"},
      {"401 disabled", 401, false, R"({"errors":[{"code":"UserDisabled"}]})", "AUTHUserDisabled"},
      {"401 other", 401, false, R"({"errors":[{"code":"Whatever"}]})", "AUTHSignInAgainGeneral"},
      {"401 no body", 401, false, "", "AUTHSignInAgainGeneral"},
      {"401 body not JSON", 401, false, "{errors", "AUTHSignInAgainGeneral"},
      {"404 without refresh token", 404, false, R"({"errors":[{"code":"NotFound"}]})", nullptr},
      {"404 with refresh token", 404, true, R"({"errors":[{"code":"NotFound"}]})",
       "AUTHSignInAgainGeneral"},
      {"403 without refresh token", 403, false, "", nullptr},
      {"403 with refresh token", 403, true, "", "AUTHSignInAgainGeneral"},
      {"500", 500, true, "", nullptr},
      {"200", 200, false, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cb.failures.clear();
    creds = make(cache);
    creds->callback = &cb;
    signInWith(c.refreshToken);
    answerDirectoryCall(c.status, {}, c.body);
    if (c.code) {
      ASSERT_EQ(cb.failures.size(), 1u);
      EXPECT_EQ(cb.failures[0], c.code);
      EXPECT_TRUE(creds->renewalTimerRunning());
    } else {
      EXPECT_TRUE(cb.failures.empty());
      EXPECT_FALSE(creds->renewalTimerRunning());
    }
    // Only a revoked token wipes the credentials.
    EXPECT_TRUE(fileExists());
    EXPECT_TRUE(creds->get().email);
  }
}

TEST_F(CCredentialsCallTest, RenewalRunsAfterARefusedTokenAndAnswersItsOwnRefusals) {
  signInWith(false);
  answerDirectoryCall(401);
  EXPECT_FALSE(creds->renewalRunning());
  hratest::FakeCall* renewal = runRenewal();
  ASSERT_NE(renewal, nullptr);
  const hratest::MadeCall& m = caller.made.back();
  EXPECT_EQ(m.method, "POST");
  EXPECT_EQ(m.path, "/authentication/1.1/sessions/me");
  EXPECT_EQ(m.service, 0u);
  EXPECT_TRUE(m.requireCreds);
  EXPECT_EQ(m.bearer, token);
  // A 404 to the renewal counts even without a refresh token.
  cb.failures.clear();
  renewal->answer(404);
  EXPECT_FALSE(creds->renewalRunning());
  ASSERT_EQ(cb.failures.size(), 1u);
  EXPECT_EQ(cb.failures[0], "AUTHSignInAgainGeneral");
  EXPECT_TRUE(creds->renewalTimerRunning());
}

TEST_F(CCredentialsCallTest, FreshTokenOfTheRenewalKeepsItAndOfAnotherAnswerCancelsIt) {
  signInWith(false);
  answerDirectoryCall(401);
  hratest::FakeCall* renewal = runRenewal();
  ASSERT_NE(renewal, nullptr);
  // Another answer with a fresh token while the renewal runs: it stops.
  const std::string fresh1 = goodToken("fresh1");
  answerDirectoryCall(200, {{"Tessaly-Set-Token", fresh1}});
  EXPECT_FALSE(creds->renewalRunning());
  EXPECT_TRUE(caller.made[caller.made.size() - 2].deleted);
  EXPECT_STREQ(creds->get().sessionToken.get(), fresh1.c_str());

  answerDirectoryCall(401);
  renewal = runRenewal();
  ASSERT_NE(renewal, nullptr);
  // The renewal's own header replaces the token without cancelling it;
  // its end then forgets it.
  plat::test::LogCapture log("CCredentials", 1000);
  const std::string fresh2 = goodToken("fresh2");
  renewal->answer(200, {{"Tessaly-Set-Token", fresh2}});
  const std::vector<std::string> said = log.textsFrom("CCredentials");
  EXPECT_NE(std::find(said.begin(), said.end(), "Session renewed successfully"), said.end());
  EXPECT_EQ(std::find(said.begin(), said.end(), "Cancelling session renewal, received fresh token"),
            said.end());
  EXPECT_STREQ(creds->get().sessionToken.get(), fresh2.c_str());
  EXPECT_FALSE(creds->renewalRunning());
  auto reread = make(cache);
  EXPECT_STREQ(reread->get().sessionToken.get(), fresh2.c_str());
}

TEST_F(CCredentialsCallTest, RevokedTokenWipesTheCredentials) {
  signInWith(true);
  answerDirectoryCall(401, {}, R"({"errors":[{"code":"TokenRevoked"}]})");
  ASSERT_EQ(cb.failures.size(), 1u);
  EXPECT_EQ(cb.failures[0], "AUTHSignedOut");
  EXPECT_FALSE(fileExists());
  EXPECT_FALSE(creds->get().email);
  plat::SecureString token;
  EXPECT_FALSE(creds->getToken(token));
  EXPECT_FALSE(creds->renewalTimerRunning());
}

TEST_F(CCredentialsCallTest, TransientFailuresArePassedToTheCallbackAsTheyAre) {
  signInWith(false);
  hostedremoteaccess::CapsCallSpec spec;
  spec.path = "/x";
  spec.credPdr = creds.get();
  spec.callback = &owner;
  for (const char* code : {"Network", "HTTPServiceUnavailable", "CAPSObsolete", "CAPSNoCreds"}) {
    auto call = caller.newCall(spec);
    static_cast<hratest::FakeCall*>(call.get())->fail(code);
  }
  EXPECT_EQ(cb.failures,
            (std::vector<std::string>{"Network", "HTTPServiceUnavailable", "CAPSObsolete"}));
}

TEST_F(CCredentialsCallTest, SignOutAndNewSessionsDeleteTheOldSession) {
  signIn(*creds, goodToken("first"));
  EXPECT_TRUE(caller.made.empty());
  // A second sign-in deletes the session "me" with the old token.
  signIn(*creds, goodToken("second"), "S2");
  ASSERT_EQ(caller.made.size(), 1u);
  EXPECT_EQ(caller.made[0].path, "/authentication/1.1/sessions/me");
  EXPECT_EQ(caller.made[0].method, "DELETE");
  EXPECT_EQ(caller.made[0].bearer, goodToken("first"));
  EXPECT_FALSE(caller.made[0].withProvider);
  caller.last()->answer(204);
  EXPECT_EQ(creds->pendingDeletions(), 0u);

  // Re-authentication deletes the old session by its id with the new token.
  creds->markRequiresReauth();
  signIn(*creds, goodToken("third"), "S3");
  ASSERT_EQ(caller.made.size(), 2u);
  EXPECT_EQ(caller.made[1].path, "/authentication/1.1/sessions/S2");
  EXPECT_EQ(caller.made[1].bearer, goodToken("third"));
  EXPECT_FALSE(creds->get().requiresReauth);
  caller.last()->fail("Network");
  EXPECT_EQ(creds->pendingDeletions(), 0u);

  // Sign-out.
  plat::SecureString token;
  ASSERT_TRUE(creds->getToken(token));
  creds->wipe(false);
  creds->deleteMySession(token.get());
  ASSERT_EQ(caller.made.size(), 3u);
  EXPECT_EQ(caller.made[2].path, "/authentication/1.1/sessions/me");
  EXPECT_EQ(caller.made[2].bearer, goodToken("third"));
  EXPECT_FALSE(fileExists());
}

TEST_F(CCredentialsCallTest, DestroyingTheCredentialsAbandonsTheirCalls) {
  signInWith(false);
  answerDirectoryCall(401);
  ASSERT_NE(runRenewal(), nullptr);
  creds->deleteMySession("x");
  EXPECT_EQ(caller.live.size(), 2u);
  creds.reset();
  EXPECT_TRUE(caller.live.empty());
}

TEST_F(CCredentialsTest, SharingProcessRereadsTheFileEvery120Seconds) {
  // The address book writes; a connection process shares the file through
  // another store object on the same folder.
  os::PersistentStoreFile readerStore{(dir / "store").c_str()};
  BedCacheFile readerFile{&readerStore, false};
  readerFile.shared = true;
  auto writer = make(cache);
  auto reader = make(readerFile);
  const std::string one = goodToken("one"), two = goodToken("two"), three = goodToken("three");
  signIn(*writer, one);
  EXPECT_STREQ(reader->get().sessionToken.get(), one.c_str());

  writer->setToken(two.c_str(), false);
  clock.advanceMs(CCredentials::kReloadMs - 1);
  timers.processTimers();
  EXPECT_STREQ(reader->get().sessionToken.get(), one.c_str());
  clock.advanceMs(1);
  timers.processTimers();
  EXPECT_STREQ(reader->get().sessionToken.get(), two.c_str());

  // A token the reader gets from an answer reaches the writer on its reload.
  reader->setToken(three.c_str(), false);
  writer->reload();
  EXPECT_STREQ(writer->get().sessionToken.get(), three.c_str());
}

// The same with the writer in a process of its own, as the address book is.
TEST_F(CCredentialsTest, TokenRenewedByTheAddressBookProcessReachesAConnectionProcess) {
  os::PersistentStoreFile readerStore{(dir / "store").c_str()};
  BedCacheFile readerFile{&readerStore, false};
  readerFile.shared = true;
  const std::string one = goodToken("one"), two = goodToken("two"), three = goodToken("three");
  // The child's credentials, as the address book holds them (not shared),
  // on a store of its own over the same folder.
  auto inChild = [&](const std::function<void(CCredentials&)>& work) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      plat::TimerManager childTimers{true, &clock};
      os::PersistentStoreFile childStore{(dir / "store").c_str()};
      BedCacheFile childFile{&childStore, false};
      CCredentials writer(nullptr, &childFile, 0, &noVault, &clock);
      work(writer);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  // The address book signs in, then renews.
  inChild([&](CCredentials& writer) { signIn(writer, one); });
  auto reader = make(readerFile);
  EXPECT_STREQ(reader->get().sessionToken.get(), one.c_str());
  inChild([&](CCredentials& writer) {
    writer.get();
    writer.setToken(two.c_str(), false);
  });
  EXPECT_STREQ(reader->get().sessionToken.get(), one.c_str());
  clock.advanceMs(CCredentials::kReloadMs);
  timers.processTimers();
  EXPECT_STREQ(reader->get().sessionToken.get(), two.c_str());
  // The connection process's fresh token reaches the address book.
  reader->setToken(three.c_str(), false);
  inChild([&](CCredentials& writer) {
    if (std::strcmp(writer.get().sessionToken.c_str(), three.c_str()) != 0) _exit(1);
  });
}

TEST_F(CCredentialsTest, TokensNeverReachTheLog) {
  plat::test::LogCapture log("*", 1000);
  {
    auto creds = make(cache);
    signIn(*creds, goodToken("secret-one"));
    creds->setToken(goodToken("secret-two").c_str(), false);
    creds->wipe(false);
  }
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(goodToken("secret-one")), std::string::npos) << line;
    EXPECT_EQ(line.find(goodToken("secret-two")), std::string::npos) << line;
  }
}

// A Secret Service in memory, holding what it keeps in wiped buffers.
class MemoryVault : public hostedremoteaccess::CloudTokenVault {
 public:
  MemoryVault() : CloudTokenVault(false) {}
  Answer save(const char*, const char*, const char* token, const char* refresh) override {
    token_ = token ? plat::SecureString(plat::String(token)) : plat::SecureString();
    refresh_ = refresh ? plat::SecureString(plat::String(refresh)) : plat::SecureString();
    return Answer::kDone;
  }
  Answer load(const char*, const char*, plat::SecureString& token,
              plat::SecureString& refresh) override {
    token = token_.isNull() ? plat::SecureString() : plat::SecureString(plat::String(token_.get()));
    refresh = plat::SecureString();
    return Answer::kDone;
  }
  Answer remove(const char*, const char*) override {
    token_.reset();
    return Answer::kDone;
  }

 private:
  plat::SecureString token_, refresh_;
};

TEST_F(CCredentialsTest, TokensAreWipedWhenReplacedOrDropped) {
  if (!plat::test::FreedSecretWatch::available()) GTEST_SKIP() << "no allocator hooks";
  const std::string first = goodToken("first-secret"), second = goodToken("second-secret");
  // The test's own copies (the answer's headers, what the fake caller
  // recorded) live outside the watch.
  const std::map<std::string, std::string> fresh{{"Tessaly-Set-Token", second}};
  std::unique_ptr<hostedremoteaccess::CapsCall> call;
  PlainOwner owner;
  MemoryVault vault;
  {
    plat::test::FreedSecretWatch watch({first.c_str(), second.c_str()});
    {
      CCredentials creds(&caller, &cache, 0, &vault, &clock);
      hratest::RecordingCredCallback cb;
      creds.callback = &cb;
      signIn(creds, first);
      plat::SecureString token;
      ASSERT_TRUE(creds.getToken(token));
      creds.msUntilExpiry();
      // A fresh token from an answer replaces the first.
      hostedremoteaccess::CapsCallSpec spec;
      spec.path = "/x";
      spec.credPdr = &creds;
      spec.callback = &owner;
      call = caller.newCall(spec);
      call->start();
      static_cast<hratest::FakeCall*>(call.get())->answer(200, fresh);
      CCredentials reader(&caller, &cache, 0, &vault, &clock);
      EXPECT_STREQ(reader.get().sessionToken.get(), second.c_str());
      creds.wipe(false);
    }
    EXPECT_EQ(watch.hits(), 0);
  }
  call.reset();
  caller.made.clear();
}

TEST(CCredentialsClaims, TokenClaimsAreReadFromEitherAlphabet) {
  EXPECT_FALSE(CCredentials::parseTokenClaims(nullptr));
  EXPECT_FALSE(CCredentials::parseTokenClaims("abc"));
  EXPECT_FALSE(CCredentials::parseTokenClaims("a.!!!.c"));
  EXPECT_FALSE(CCredentials::parseTokenClaims("a.WzFd.c"));  // [1]: not an object
  auto claims = CCredentials::parseTokenClaims(makeToken(100, 200).c_str());
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->get("exp")->asNumber().value(), 100);
  // {"a":"??>"} in the standard alphabet with padding.
  auto std = CCredentials::parseTokenClaims("h.eyJhIjoiPz8+In0=.s");
  ASSERT_TRUE(std);
}

TEST(CCredentialsException, CodesCarryTheirTexts) {
  hostedremoteaccess::CCredentialsException e("AUTHSignInAgainEmail");
  EXPECT_STREQ(e.getErrorCode(), "AUTHSignInAgainEmail");
  EXPECT_EQ(e.getKind(), hosted::HostedException::Application);
  EXPECT_NE(std::string(e.msg()).find(
                "The account email address has been changed; re-authentication required"),
            std::string::npos);
}

}  // namespace
