// The sign-in manager over a scripted stand-in of the sign-in operations and
// single sign-on, with the real credentials holder in a scratch store and
// the timers on the test's clock: every transition of the state table,
// refused calls, the refresh timer, failing renewals and credential failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeCaps.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "RecordingSignInUi.h"
#include "ScratchDir.h"
#include "TestLocales.h"
#include "hosted/HostedException.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "hostedremoteaccess/SignInMgr.h"
#include "io/ProxyConnector.h"
#include "os/PersistentStore.h"
#include "plat/ConfigParameter.h"
#include "plat/MBuf.h"
#include "plat/Time.h"
#include "plat/Timer.h"

namespace {

using hosted::HostedException;
using namespace hostedremoteaccess;
using Calls = std::vector<std::string>;

// The fake clock's start, 2025-01-01T00:00:00Z.
constexpr int64_t kStartUnix = 1735689600;

std::string str(const char* s) { return s ? s : "-"; }

// Null gives an empty SecureString, the way the tests say that a factor comes without a code.
plat::SecureString secret(const char* s) {
  return s ? plat::SecureString(plat::String(s)) : plat::SecureString();
}

struct RecordingUi : hratest::RecordingSignInUi {};

// Records what the manager asks of the operations and single sign-on; the
// test answers through the two callbacks.
struct ScriptedDriver : SignInDriver {
  // Keeps references only. The call list belongs to the bench and outlives the driver; ops and sso
  // are the callbacks the manager hands over when it asks for a driver, and through them the tests
  // play the service's answers.
  ScriptedDriver(Calls& c, SignInOpsCallback& o, SignInSso::Callback& s)
      : calls(c), ops(o), sso(s) {}
  void signIn(const char* email, const char* password, const plat::Uuid& id) override {
    add("signIn " + str(email) + " " + str(password));
    // The device id is kept apart from the recorded call, so the expected call texts need not
    // contain an id that differs from one bench to the next.
    deviceIds.push_back(id.toString(true).c_str());
  }
  void signInWithPartialToken(const char* token, const plat::Uuid&) override {
    add("partial " + str(token));
  }
  void signInContinue(const char* email, const char* preAuthToken,
                      const SecondFactorRequest::Factor& factor, const char* code,
                      const plat::Uuid&) override {
    add("signInContinue " + str(email) + " " + str(preAuthToken) + " " + factor.id.c_str() + " " +
        str(code));
  }
  void resendDeviceAuth(const char* factorId, const char* preAuthToken) override {
    add("resend " + str(factorId) + " " + str(preAuthToken));
  }
  void acceptTerms(const char* userId) override { add("acceptTerms " + str(userId)); }
  void readUser() override { add("readUser"); }
  void signOut() override { add("signOut"); }
  void cancel() override { add("cancel"); }
  // With own left null nothing counts as the driver's own call, not even a null call; a test sets
  // own to the call it wants treated that way.
  bool isOwnCall(CapsCall* call) const override { return call && call == own; }
  void setLoginName(const char* name) override { add("loginName " + str(name)); }
  void setDisplayName(const char* name) override { add("displayName " + str(name)); }
  void ssoStart(const char* login, bool byEmail) override {
    add("ssoStart " + str(login) + (byEmail ? " email" : " org"));
  }
  void ssoRefresh(const char* email) override { add("ssoRefresh " + str(email)); }
  // Returns whatever the test has put in continueResult, so one driver can play both an accepted
  // redirect and a state mismatch. The URL itself is not recorded.
  int ssoContinue(const char*) override {
    add("ssoContinue");
    return continueResult;
  }
  void ssoCancelTimeout() override { add("ssoCancelTimeout"); }
  void registerUrlHandler(const char* scheme) override { add("register " + str(scheme)); }
  void unregisterUrlHandler() override { add("unregister"); }
  void add(std::string s) { calls.push_back(std::move(s)); }

  Calls& calls;
  SignInOpsCallback& ops;
  SignInSso::Callback& sso;
  CapsCall* own = nullptr;
  int continueResult = SignInSso::kTokenRequestSent;
  std::vector<std::string> deviceIds;
};

struct NullOwner : CapsRequestCallback {
  void requestComplete(CapsCall*, const plat::MBuf&, const char*) override {}
  void requestFailed(CapsCall*, const HostedException&) override {}
  // Only 200 counts as success, so the 404 that one test answers with takes the failure road.
  bool isSuccessStatus(CapsCall*, int32_t s) override { return s == 200; }
};

// A setting at preference priority while it lives.
struct Setting {
  // The value lasts as long as the object, so a test can override one arming of the timer and have
  // the next one run without the override.
  Setting(plat::ConfigParameter& p, const char* value) : p_(p) {
    p_.setParam(value, plat::kPriorityPreference);
  }
  ~Setting() { p_.unset(plat::kPriorityPreference); }
  plat::ConfigParameter& p_;
};

// One manager with everything it stands on.
struct Bench {
  // The order of the members matters. They are built from top to bottom and destroyed in reverse:
  // the timers and credentials hold the clock's address, the cache the store's, and the manager
  // uses the credentials, the interface and the recorded calls. The directory calls stand last, so
  // they go before the manager and the credentials they point to.
  plattest::FakeClock clock;
  plat::TimerManager timers{true, &clock};
  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  BedCacheFile cache{&store, false};
  CloudTokenVault noVault{false};
  hratest::FakeCaller caller;
  CCredentials creds{&caller, &cache, 0, &noVault, &clock};
  NullOwner owner;
  RecordingUi ui;
  Calls ops;
  // Not owned: the manager owns the driver, so the pointer is good only while that manager lives,
  // and it is null until make() has run.
  ScriptedDriver* driver = nullptr;
  std::unique_ptr<SignInMgr> mgr;

  // Separate from construction because the manager looks at the credentials when it is made: with
  // a session stored before this call it starts in READ_USER, without one in IDLE. The factory
  // notes the driver's address before it gives the driver away.
  void make() {
    SignInMgr::Options o;
    o.clock = &clock;
    o.driver = [this](CCredentials&, SignInOpsCallback& a, SignInSso::Callback& b) {
      auto d = std::make_unique<ScriptedDriver>(ops, a, b);
      driver = d.get();
      return d;
    };
    mgr = std::make_unique<SignInMgr>(creds, ui, "com.tessaly.tolmarviewer.sso", std::move(o));
  }
  // A session as the operations store it; it expires expSecs from now.
  void storeSession(bool refresh = true, int64_t expSecs = 3600, const char* first = "Ann") {
    CredentialsRecord r;
    r.email = plat::String("ann@example.com");
    r.firstName = plat::String(first);
    r.lastName = plat::String("Smith");
    // Converts the fake clock to Unix seconds: the ticks since the start, divided into seconds,
    // are added to the start. On a new bench that is 1735689600, so a session of 3600 s expires at
    // 1735693200; after advance(5000) both are 5 s later.
    const int64_t nowUnix =
        kStartUnix + (clock.timeNow() - plat::timeFromUnix(kStartUnix)) / plat::kTicksPerSecond;
    r.sessionToken = secret(hratest::makeToken(nowUnix + expSecs, -1).c_str());
    r.session = plat::String("S1");
    // The refresh token is what makes the session renewable. Tests that pass false get one for
    // which the password has to be asked again.
    if (refresh) r.setRefreshToken("refresh-1");
    creds.setSession(r, false);
  }
  // The product decides about the terms: with "enterprise" a sign-in completes, with "consumer"
  // the manager goes on to ask for the terms. A null product leaves the set empty.
  static UserData user(const char* product, const char* first = "Ann") {
    UserData u;
    u.id = plat::String("u-ann");
    u.email = plat::String("ann@example.com");
    u.setFirstName(first);
    u.setLastName("Smith");
    if (product) u.products.insert(plat::String(product));
    return u;
  }
  // The operations' report of the stored session's user record.
  void readUser(const char* first = "Ann") {
    // Only reports, and leaves the stored session alone. It therefore answers both the read at
    // start-up and a renewal that keeps the same expiry, and a first name other than "Ann" then
    // differs from the stored one.
    const UserData u = user("enterprise", first);
    const plat::StringSet none;
    driver->ops.signInSucceeded(&u, &none, 0);
  }
  // The operations' report of a sign-in they stored.
  void succeed(const char* product = "enterprise", const char* first = "Ann") {
    // The session is stored before the report, so the credentials already hold the new names and
    // expiry when the manager handles the success.
    storeSession(true, 3600, first);
    const UserData u = user(product, first);
    const plat::StringSet none;
    driver->ops.signInSucceeded(&u, &none, 0);
  }
  void fail(const char* code) {
    // Takes the operations' callback whatever the state is; failures that single sign-on itself
    // reports go through driver->sso instead.
    driver->ops.signInFailed(HostedException(HostedException::Application, code));
  }
  void factors(int64_t expiresInMs = 600000) {
    SecondFactorRequest r;
    r.preAuthenticatedToken = secret("pre-1");
    // The expiry is absolute, in clock ticks. The default is ten minutes from now, and a negative
    // argument makes a request that has already expired.
    r.expiresAt = clock.timeNow() + expiresInMs * plat::kTicksPerMs;
    const char* ids[] = {"f-totp", "f-backup", "f-device"};
    for (int i = 0; i < 3; i++) {
      SecondFactorRequest::Factor f;
      // The index is cast to the factor's type, so the ids have to stay in the order of the enum's
      // values: f-totp has 0, f-backup 1 and f-device 2.
      f.type = static_cast<SecondFactorRequest::Factor::Type>(i);
      f.id = plat::String(ids[i]);
      r.factors.push_back(f);
    }
    driver->ops.secondFactorsRequired(r);
  }
  // Moves the clock in one step and then runs the timers, so they see the end time and none in
  // between. advance(0) runs what is already due.
  void advance(int64_t ms) {
    clock.advanceMs(ms);
    timers.processTimers();
  }
  // A directory call authenticated by the credentials, as the cloud
  // session's requests are; the test answers it.
  hratest::FakeCall* directoryCall() {
    // Naming the credentials as the provider brings them into the call, so its outcome can reach
    // the manager: a 401 may change the sign-in status, and a network failure becomes the held
    // cloud error. The bench keeps the call alive, and the returned pointer serves to answer it.
    CapsCallSpec spec;
    spec.service = 1;
    spec.path = "/teams";
    spec.credPdr = &creds;
    spec.requireCreds = true;
    spec.callback = &owner;
    calls.push_back(caller.newCall(spec));
    calls.back()->start();
    return caller.last();
  }
  std::string file() {
    plat::MBuf bytes;
    if (!store.load("CloudCredentials.bed", bytes)) return "<none>";
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // Forgets the recorded calls only; the driver's device ids, its continueResult and the state of
  // the manager stay.
  void clear() {
    ui.calls.clear();
    ops.clear();
  }
  std::vector<std::unique_ptr<CapsCall>> calls;
};

// Brings a new bench's manager into a state, then forgets what was said.
void reach(Bench& b, const std::string& from) {
  // The steps below build on each other and run from top to bottom. ACCEPT_TERMS, for instance,
  // goes through beginSignIn, a "consumer" success and acceptTerms. The session has to be stored
  // before make(), as the manager reads it when it is made; plain "IDLE" takes no step but make().
  if (from == "READ_USER" || from == "IDLE signed in" || from == "SSO_REFRESH") b.storeSession();
  b.make();
  // Answers the user read that the manager starts with, which takes it from READ_USER to IDLE with
  // the account signed in.
  if (from == "IDLE signed in" || from == "SSO_REFRESH") b.readUser();
  if (from == "SSO_REFRESH") b.mgr->refreshSso();
  // The prefix test covers both "SIGN_IN_CONTINUE" and "SIGN_IN_CONTINUE device"; the exact
  // comparisons further down choose between a code and a device approval.
  if (from == "SIGN_IN" || from == "PROMPT_FACTORS" || from.rfind("SIGN_IN_CONTINUE", 0) == 0 ||
      from == "PROMPT_TERMS" || from == "ACCEPT_TERMS")
    b.mgr->beginSignIn("ann@example.com", secret("correct horse"));
  if (from == "PROMPT_FACTORS" || from.rfind("SIGN_IN_CONTINUE", 0) == 0) b.factors();
  if (from == "SIGN_IN_CONTINUE") b.mgr->continueSignInFactor("f-totp", secret("123456"));
  if (from == "SIGN_IN_CONTINUE device") b.mgr->continueSignInFactor("f-device", secret(nullptr));
  if (from == "PROMPT_TERMS" || from == "ACCEPT_TERMS") b.succeed("consumer");
  if (from == "ACCEPT_TERMS") b.mgr->acceptTerms();
  if (from == "SSO_SIGN_IN") {
    b.mgr->beginSignInSso("ann@example.com", true);
    // The report that a provider was found is what registers the redirect handler, so each way out
    // of this state that drops the handler records an "unregister".
    b.driver->ops.identityProviderFound();
  }
  // What the steps above recorded would otherwise turn up in the lists that the tests compare.
  b.clear();
}

// Two pairs of names share a state. "IDLE signed in" differs from "IDLE" by the account's status,
// and "SIGN_IN_CONTINUE device" from "SIGN_IN_CONTINUE" by the factor chosen.
SignInMgr::State stateOf(const std::string& from) {
  static const std::pair<const char*, SignInMgr::State> kStates[] = {
      {"IDLE", SignInMgr::IDLE},
      {"IDLE signed in", SignInMgr::IDLE},
      {"SIGN_IN", SignInMgr::SIGN_IN},
      {"SSO_SIGN_IN", SignInMgr::SSO_SIGN_IN},
      {"SSO_REFRESH", SignInMgr::SSO_REFRESH},
      {"SIGN_IN_CONTINUE", SignInMgr::SIGN_IN_CONTINUE},
      {"SIGN_IN_CONTINUE device", SignInMgr::SIGN_IN_CONTINUE},
      {"PROMPT_FACTORS", SignInMgr::PROMPT_FACTORS},
      {"PROMPT_TERMS", SignInMgr::PROMPT_TERMS},
      {"ACCEPT_TERMS", SignInMgr::ACCEPT_TERMS},
      {"READ_USER", SignInMgr::READ_USER},
  };
  for (const auto& s : kStates)
    if (from == s.first) return s.second;
  // Marks the test as failed without stopping it; the IDLE returned below only gives the caller a
  // value.
  ADD_FAILURE() << "no state " << from;
  return SignInMgr::IDLE;
}

using hratest::joined;

constexpr uint32_t kOut = SignInUi::NOT_SIGNED_IN;
constexpr uint32_t kIn = SignInUi::SIGNED_IN;

// Each row gets a bench of its own, so the rows do not depend on each other. After the event the
// state, the status and both call lists are compared in full: a call too many, or two calls in the
// other order, fails the row.
TEST(SignInMgr, EveryTransitionOfTheStateTable) {
  struct Row {
    const char* from;
    const char* event;
    std::function<void(Bench&)> act;
    SignInMgr::State to;
    uint32_t status;
    Calls ui;
    Calls ops;
  };
  const std::string signIn = "signIn ann@example.com correct horse";
  // What the driver is told when a sign-in completes, login name first. A renewal with unchanged
  // names tells it nothing.
  const Calls names = {"loginName ann@example.com", "displayName Ann Smith"};
  const Calls completed = {"status SIGNED_IN", "signed in"};
  auto begin = [](Bench& b) { b.mgr->beginSignIn("ann@example.com", secret("correct horse")); };
  auto succeed = [](Bench& b) { b.succeed(); };
  auto noTerms = [](Bench& b) { b.succeed("consumer"); };
  auto cancel = [](Bench& b) { b.mgr->cancel(); };
  auto signOut = [](Bench& b) { b.mgr->signOut(); };
  auto generalError = [](Bench& b) { b.fail("GeneralError"); };
  // The status is independent of the state: a failed or cancelled renewal returns to IDLE with the
  // account still signed in, while a success that lacks the terms stays NOT_SIGNED_IN. By then a
  // session has been stored, which is why cancelling at the terms, or failing to accept them, also
  // records a "signOut" where an earlier cancel does not. Signing out during a renewal says
  // "refresh over" twice.
  const std::vector<Row> rows = {
      {"IDLE", "beginSignIn", begin, SignInMgr::SIGN_IN, kOut, {}, {signIn}},
      {"IDLE",
       "beginSignInSso",
       [](Bench& b) { b.mgr->beginSignInSso("ann@example.com", true); },
       SignInMgr::SSO_SIGN_IN,
       kOut,
       {},
       {"ssoStart ann@example.com email"}},
      {"SSO_SIGN_IN",
       "beginSignInSso",
       [](Bench& b) { b.mgr->beginSignInSso("front-office", false); },
       SignInMgr::SSO_SIGN_IN,
       kOut,
       {},
       {"ssoStart front-office org"}},
      {"SSO_SIGN_IN",
       "beginSignIn",
       begin,
       SignInMgr::SIGN_IN,
       kOut,
       {},
       {"cancel", "ssoCancelTimeout", "unregister", signIn}},
      {"IDLE",
       "signInWithPartialToken",
       [](Bench& b) { b.mgr->signInWithPartialToken("partial-1"); },
       SignInMgr::SIGN_IN,
       kOut,
       {},
       {"partial partial-1"}},
      {"IDLE signed in",
       "refreshSso",
       [](Bench& b) { b.mgr->refreshSso(); },
       SignInMgr::SSO_REFRESH,
       kIn,
       {"refreshing"},
       {"ssoRefresh ann@example.com"}},
      {"IDLE signed in",
       "refresh timer (an hour's session, renewed a minute before)",
       [](Bench& b) { b.advance(3540000); },
       SignInMgr::SSO_REFRESH,
       kIn,
       {"refreshing"},
       {"ssoRefresh ann@example.com"}},
      {"SSO_REFRESH",
       "refreshSso",
       [](Bench& b) { b.mgr->refreshSso(); },
       SignInMgr::SSO_REFRESH,
       kIn,
       {"refreshing"},
       {"ssoRefresh ann@example.com"}},
      {"SIGN_IN",
       "secondFactorsRequired",
       [](Bench& b) { b.factors(); },
       SignInMgr::PROMPT_FACTORS,
       kOut,
       {"factors 3"},
       {}},
      {"SIGN_IN_CONTINUE",
       "secondFactorsRequired",
       [](Bench& b) { b.factors(); },
       SignInMgr::PROMPT_FACTORS,
       kOut,
       {"factors 3"},
       {}},
      {"PROMPT_FACTORS",
       "continueSignInFactor with a code",
       [](Bench& b) { b.mgr->continueSignInFactor("f-totp", secret("123456")); },
       SignInMgr::SIGN_IN_CONTINUE,
       kOut,
       {},
       {"signInContinue ann@example.com pre-1 f-totp 123456"}},
      {"PROMPT_FACTORS",
       "continueSignInFactor with device approval",
       [](Bench& b) { b.mgr->continueSignInFactor("f-device", secret(nullptr)); },
       SignInMgr::SIGN_IN_CONTINUE,
       kOut,
       {},
       {"signInContinue ann@example.com pre-1 f-device -"}},
      {"SIGN_IN_CONTINUE device",
       "continueSignInFactor with a code stops the approval",
       [](Bench& b) { b.mgr->continueSignInFactor("f-backup", secret("87654321")); },
       SignInMgr::SIGN_IN_CONTINUE,
       kOut,
       {},
       {"cancel", "signInContinue ann@example.com pre-1 f-backup 87654321"}},
      {"PROMPT_FACTORS",
       "factor timer",
       [](Bench& b) { b.advance(600000); },
       SignInMgr::IDLE,
       kOut,
       {"timed out"},
       {}},
      {"SIGN_IN_CONTINUE",
       "failure AUTHForbiddenCode",
       [](Bench& b) { b.fail("AUTHForbiddenCode"); },
       SignInMgr::PROMPT_FACTORS,
       kOut,
       {"show signin_incorrect_code"},
       {}},
      {"SIGN_IN", "success without terms", noTerms, SignInMgr::PROMPT_TERMS, kOut, {"terms"}, {}},
      {"SSO_SIGN_IN",
       "success without terms",
       noTerms,
       SignInMgr::PROMPT_TERMS,
       kOut,
       {"terms"},
       {}},
      {"SIGN_IN_CONTINUE",
       "success without terms",
       noTerms,
       SignInMgr::PROMPT_TERMS,
       kOut,
       {"terms"},
       {}},
      {"PROMPT_TERMS",
       "acceptTerms",
       [](Bench& b) { b.mgr->acceptTerms(); },
       SignInMgr::ACCEPT_TERMS,
       kOut,
       {},
       {"acceptTerms u-ann"}},
      {"SIGN_IN", "success", succeed, SignInMgr::IDLE, kIn, completed, names},
      {"SSO_SIGN_IN", "success", succeed, SignInMgr::IDLE, kIn, completed, names},
      {"SIGN_IN_CONTINUE", "success", succeed, SignInMgr::IDLE, kIn, completed, names},
      {"ACCEPT_TERMS", "success",
       [](Bench& b) { b.driver->ops.signInSucceeded(nullptr, nullptr, 0); }, SignInMgr::IDLE, kIn,
       completed, names},
      {"SSO_REFRESH", "success", succeed, SignInMgr::IDLE, kIn, {"renewed", "refresh over"}, {}},
      {"READ_USER", "success with the stored names", succeed, SignInMgr::IDLE, kIn, {}, {}},
      {"READ_USER",
       "success with a new first name",
       [](Bench& b) {
         // The credentials still hold "Ann Smith", so the reported "Anna" is a change. The manager
         // passes on the new names and tells the owner the status again, although it is still
         // SIGNED_IN; the row before, with equal names, expects silence.
         const UserData u = Bench::user("enterprise", "Anna");
         const plat::StringSet none;
         b.driver->ops.signInSucceeded(&u, &none, 0);
       },
       SignInMgr::IDLE,
       kIn,
       {"status SIGNED_IN"},
       {"loginName ann@example.com", "displayName Anna Smith"}},
      {"SIGN_IN",
       "failure",
       [](Bench& b) { b.fail("AUTHForbiddenPasswd"); },
       SignInMgr::IDLE,
       kOut,
       {"show signin_incorrect focus"},
       {}},
      {"SSO_SIGN_IN",
       "failure",
       generalError,
       SignInMgr::IDLE,
       kOut,
       {"show sso_signin_failed"},
       {"unregister"}},
      {"SSO_REFRESH",
       "failure",
       generalError,
       SignInMgr::IDLE,
       kIn,
       {"refresh over", "show sso_signin_failed"},
       {}},
      {"SIGN_IN_CONTINUE",
       "failure",
       generalError,
       SignInMgr::IDLE,
       kOut,
       {"show signin_failed fatal"},
       {}},
      {"ACCEPT_TERMS",
       "failure",
       generalError,
       SignInMgr::IDLE,
       kOut,
       {"show signin_failed fatal"},
       {"signOut"}},
      {"READ_USER", "failure", generalError, SignInMgr::IDLE, kIn, {}, {}},
      {"SIGN_IN", "cancel", cancel, SignInMgr::IDLE, kOut, {}, {"cancel", "ssoCancelTimeout"}},
      {"SSO_SIGN_IN",
       "cancel",
       cancel,
       SignInMgr::IDLE,
       kOut,
       {},
       {"cancel", "ssoCancelTimeout", "unregister"}},
      {"SSO_REFRESH",
       "cancel",
       cancel,
       SignInMgr::IDLE,
       kIn,
       {"refresh over"},
       {"cancel", "ssoCancelTimeout"}},
      {"SIGN_IN_CONTINUE",
       "cancel",
       cancel,
       SignInMgr::IDLE,
       kOut,
       {},
       {"cancel", "ssoCancelTimeout"}},
      {"PROMPT_FACTORS",
       "cancel",
       cancel,
       SignInMgr::IDLE,
       kOut,
       {},
       {"cancel", "ssoCancelTimeout"}},
      {"PROMPT_TERMS",
       "cancel",
       cancel,
       SignInMgr::IDLE,
       kOut,
       {},
       {"cancel", "signOut", "ssoCancelTimeout"}},
      {"ACCEPT_TERMS",
       "cancel",
       cancel,
       SignInMgr::IDLE,
       kOut,
       {},
       {"cancel", "signOut", "ssoCancelTimeout"}},
      {"IDLE signed in",
       "signOut",
       signOut,
       SignInMgr::IDLE,
       kOut,
       {"refresh over", "status NOT_SIGNED_IN", "signed out"},
       {"signOut"}},
      {"SSO_SIGN_IN",
       "signOut",
       signOut,
       SignInMgr::IDLE,
       kOut,
       {"refresh over", "status NOT_SIGNED_IN", "signed out"},
       {"unregister", "cancel", "signOut"}},
      {"SSO_REFRESH",
       "signOut",
       signOut,
       SignInMgr::IDLE,
       kOut,
       {"refresh over", "refresh over", "status NOT_SIGNED_IN", "signed out"},
       {"cancel", "signOut"}},
      {"READ_USER",
       "signOut",
       signOut,
       SignInMgr::IDLE,
       kOut,
       {"status NOT_SIGNED_IN", "signed out"},
       {"cancel", "signOut"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.from) + " + " + row.event);
    Bench b;
    reach(b, row.from);
    // Makes sure that reach() arrived where the row starts. An ASSERT leaves the whole test, so
    // the later rows do not run after such a failure.
    ASSERT_EQ(b.mgr->state(), stateOf(row.from));
    row.act(b);
    // Compared by name, so a failure prints words and not numbers. One side is a std::string
    // because two char pointers would be compared by address.
    EXPECT_EQ(SignInMgr::stateName(b.mgr->state()), std::string(SignInMgr::stateName(row.to)));
    EXPECT_EQ(SignInUi::statusName(b.mgr->getSignInStatus()),
              std::string(SignInUi::statusName(row.status)));
    EXPECT_EQ(joined(b.ui.calls), joined(row.ui));
    EXPECT_EQ(joined(b.ops), joined(row.ops));
  }
}

// Tries each operation in each state that its allowed list leaves out. A refusal must leave the
// state, the status, the credentials file and both call lists as they were, and must log the text
// that belongs to the operation.
TEST(SignInMgr, RefusedCallsChangeNothingInEveryState) {
  struct Op {
    const char* name;
    std::function<void(Bench&)> call;
    // Names as reach() takes them, not states: a second factor choice is allowed in
    // "SIGN_IN_CONTINUE device" and refused in "SIGN_IN_CONTINUE", though the manager's state is
    // the same in both.
    std::vector<std::string> allowed;
    const char* text;  // "%d" takes the state
  };
  const std::vector<Op> opsList = {
      {"beginSignIn",
       [](Bench& b) { b.mgr->beginSignIn("bob@example.com", secret("pw")); },
       {"IDLE", "IDLE signed in", "SSO_SIGN_IN"},
       "state == IDLE"},
      {"beginSignInSso",
       [](Bench& b) { b.mgr->beginSignInSso("bob@example.com", true); },
       {"IDLE", "IDLE signed in", "SSO_SIGN_IN"},
       "beginSignInSso: bad state %d"},
      {"continueSignInFactor",
       [](Bench& b) { b.mgr->continueSignInFactor("f-totp", secret("1")); },
       {"PROMPT_FACTORS", "SIGN_IN_CONTINUE device"},
       "state == PROMPT_FACTORS"},
      {"acceptTerms",
       [](Bench& b) { b.mgr->acceptTerms(); },
       {"PROMPT_TERMS"},
       "state == PROMPT_TERMS"},
      {"resendDeviceAuth",
       [](Bench& b) { b.mgr->resendDeviceAuth(); },
       {"SIGN_IN_CONTINUE", "SIGN_IN_CONTINUE device"},
       "state == SIGN_IN_CONTINUE"},
      {"signInWithPartialToken",
       [](Bench& b) { b.mgr->signInWithPartialToken("p"); },
       {"IDLE", "IDLE signed in"},
       "signInWithPartialToken: bad state %d"},
      {"signOut",
       [](Bench& b) { b.mgr->signOut(); },
       {"IDLE", "IDLE signed in", "SSO_SIGN_IN", "SSO_REFRESH", "READ_USER"},
       "signOut: bad state %d"},
      {"cancel",
       [](Bench& b) { b.mgr->cancel(); },
       {"SIGN_IN", "SSO_SIGN_IN", "SSO_REFRESH", "SIGN_IN_CONTINUE", "SIGN_IN_CONTINUE device",
        "PROMPT_FACTORS", "PROMPT_TERMS", "ACCEPT_TERMS"},
       "authenticating || acceptingTerms"},
      {"signInSucceeded callback",
       [](Bench& b) {
         // Reports the success directly instead of through succeed(), which would first store a
         // session and so could change the very file compared below.
         const UserData u = Bench::user("enterprise");
         const plat::StringSet none;
         b.driver->ops.signInSucceeded(&u, &none, 0);
       },
       {"IDLE", "IDLE signed in", "SIGN_IN", "SSO_SIGN_IN", "SSO_REFRESH", "SIGN_IN_CONTINUE",
        "SIGN_IN_CONTINUE device", "ACCEPT_TERMS", "READ_USER"},
       "signInSucceeded: bad state %d"},
      {"signInFailed callback",
       [](Bench& b) { b.fail("GeneralError"); },
       {"IDLE", "IDLE signed in", "SIGN_IN", "SSO_SIGN_IN", "SSO_REFRESH", "SIGN_IN_CONTINUE",
        "SIGN_IN_CONTINUE device", "ACCEPT_TERMS", "READ_USER"},
       "signInFailed: bad state %d"},
  };
  const char* const states[] = {"IDLE",
                                "IDLE signed in",
                                "SIGN_IN",
                                "SSO_SIGN_IN",
                                "SSO_REFRESH",
                                "SIGN_IN_CONTINUE",
                                "SIGN_IN_CONTINUE device",
                                "PROMPT_FACTORS",
                                "PROMPT_TERMS",
                                "ACCEPT_TERMS",
                                "READ_USER"};
  int refusedCount = 0;
  for (const Op& op : opsList)
    for (const char* from : states) {
      if (std::find(op.allowed.begin(), op.allowed.end(), from) != op.allowed.end()) continue;
      SCOPED_TRACE(std::string(op.name) + " in " + from);
      Bench b;
      reach(b, from);
      const uint32_t status = b.mgr->getSignInStatus();
      const std::string file = b.file();
      // Opened only after reach(), so the lines it holds come from the refused call and not from
      // the way into the state.
      plat::test::LogCapture log("SignInMgr");
      op.call(b);
      refusedCount++;
      EXPECT_EQ(b.mgr->state(), stateOf(from));
      EXPECT_EQ(b.mgr->getSignInStatus(), status);
      EXPECT_EQ(b.file(), file);
      EXPECT_EQ(joined(b.ui.calls), "");
      EXPECT_EQ(joined(b.ops), "");
      std::string text = op.text;
      const size_t d = text.find("%d");
      // Messages with "%d" carry the state's number, which is filled in here; those that quote a
      // condition have no such mark and are looked for as they stand.
      if (d != std::string::npos)
        text.replace(d, 2, std::to_string(static_cast<int>(stateOf(from))));
      const std::vector<std::string> lines = log.textsFrom("SignInMgr");
      EXPECT_NE(std::find(lines.begin(), lines.end(), "Internal error: " + text), lines.end())
          << joined(lines);
    }
  // Guards against lists so wide that hardly anything is tried. Ten operations in eleven states
  // make 110 pairs, 44 of them are allowed, and 66 remain.
  EXPECT_GT(refusedCount, 50);

  // A factor the request did not offer (the id comes from the interface).
  Bench b;
  reach(b, "PROMPT_FACTORS");
  plat::test::LogCapture log("SignInMgr");
  // The state is right this time and only the id is wrong, so the refusal comes from the search
  // through the offered factors.
  b.mgr->continueSignInFactor("f-unknown", secret("1"));
  EXPECT_EQ(b.mgr->state(), SignInMgr::PROMPT_FACTORS);
  EXPECT_EQ(joined(b.ops), "");
  const std::vector<std::string> lines = log.textsFrom("SignInMgr");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Internal error: factor != secondFactorRequest.factors.end()"),
            lines.end());
  // The request is still there: a valid choice goes on.
  b.mgr->continueSignInFactor("f-totp", secret("123456"));
  EXPECT_EQ(b.mgr->state(), SignInMgr::SIGN_IN_CONTINUE);
}

// Checks how long the refresh timer is set for. Without an override a session is renewed a minute
// before it ends, so 3600 s give 3600000 - 60000 = 3540000 ms. The wait is never under 1000 ms,
// which covers both the override of 500 and the session with 30 s left. A timer already running
// gives way to an earlier time but not to a later one.
TEST(SignInMgr, RefreshTimerArming) {
  struct Row {
    const char* name;
    const char* override1;  // before the first arming; null: unset
    int64_t expSecs;
    const char* override2;  // a second arming after a renewal; null: none
    int32_t intervalMs;
    int64_t remainingMs;
  };
  const Row rows[] = {
      {"override 500 gives 1000", "500", 3600, nullptr, 1000, 1000},
      {"renewal due within 30 s gives 1000", nullptr, 30, nullptr, 1000, 1000},
      {"an hour's session renews a minute before", nullptr, 3600, nullptr, 3540000, 3540000},
      {"a timer due in 2 s is kept against 5 s", "2000", 3600, "5000", 2000, 2000},
      {"a timer due in 2 s is restarted by 1 s", "2000", 3600, "1000", 1000, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench b;
    b.storeSession(true, row.expSecs);
    b.make();
    {
      // Held by pointer because a row may have no override. The inner block ends the setting
      // before the second arming puts its own in place.
      std::unique_ptr<Setting> s;
      if (row.override1)
        s = std::make_unique<Setting>(overrideSsoRefreshTimeMsParam(), row.override1);
      b.readUser();  // the user record read at start-up arms the timer
    }
    if (row.override2) {
      Setting s(overrideSsoRefreshTimeMsParam(), row.override2);
      // A renewal and its success arm the timer a second time. The clock has not moved, so the
      // first timer still has its 2000 ms to go: 5000 leaves it alone, 1000 replaces it.
      b.mgr->refreshSso();
      b.readUser();  // the renewal arms it again
    }
    ASSERT_TRUE(b.mgr->refreshTimerRunning());
    EXPECT_EQ(b.mgr->refreshTimerMs(), row.intervalMs);
    // Asks the timer manager as well: the manager's interval and the wait until the earliest timer
    // have to agree.
    EXPECT_EQ(b.timers.nextWaitMs(), row.remainingMs);
  }
}

TEST(SignInMgr, SignInAgainRenewsASingleSignOnSessionAndAsksOtherwise) {
  for (bool refresh : {true, false}) {
    SCOPED_TRACE(refresh ? "with a refresh token" : "without");
    Bench b;
    b.storeSession(refresh, 3600);
    b.make();
    b.readUser();
    b.clear();
    // The same refusal in both passes; only the refresh token in the stored session decides what
    // the manager makes of it.
    b.directoryCall()->answer(401, {}, R"({"errors":[{"code":"PasswordChanged"}]})");
    if (refresh) {
      EXPECT_EQ(b.mgr->getSignInStatus(), kIn);
      // The account stays signed in while a renewal is tried. It is put on the timer a second
      // ahead, although the owner hears "refreshing" at once, and the request goes out only when
      // the timer fires.
      EXPECT_EQ(b.mgr->refreshTimerMs(), 1000);
      EXPECT_EQ(joined(b.ui.calls), "refreshing");
      b.advance(1000);
      EXPECT_EQ(joined(b.ops), "ssoRefresh ann@example.com");
    } else {
      EXPECT_EQ(b.mgr->getSignInStatus(), SignInUi::SIGNED_IN_REAUTHENTICATE);
      EXPECT_EQ(b.mgr->reauthReason(), SignInUi::REAUTH_PASSWORD);
      EXPECT_EQ(joined(b.ui.calls), "status SIGNED_IN_REAUTHENTICATE");
      // The need to sign in again is noted in the credentials too, not just in the manager's
      // status.
      EXPECT_TRUE(b.creds.get().requiresReauth);
    }
  }
}

// The code in the body of a 401 decides the new status. TokenRevoked is the one row that deletes
// the stored session; the others keep the file, so the account is still known when its owner signs
// in again. A code the manager does not know asks for a new sign-in under reason 4.
TEST(SignInMgr, CredentialFailuresOfTheAccountsRequests) {
  struct Row {
    const char* code;  // of the reply body
    uint32_t status;
    uint32_t reason;
    const char* ui;
    bool fileKept;
  };
  const Row rows[] = {
      {"TokenRevoked", kOut, 0, "status NOT_SIGNED_IN | signed out remotely", false},
      {"EmailChanged", SignInUi::SIGNED_IN_REAUTHENTICATE, 2, "status SIGNED_IN_REAUTHENTICATE",
       true},
      {"PasswordChanged", SignInUi::SIGNED_IN_REAUTHENTICATE, 1, "status SIGNED_IN_REAUTHENTICATE",
       true},
      {"2FAEnabled", SignInUi::SIGNED_IN_REAUTHENTICATE, 3, "status SIGNED_IN_REAUTHENTICATE",
       true},
      {"UserDisabled", SignInUi::USER_DISABLED, 0, "status USER_DISABLED", true},
      {"SomethingElse", SignInUi::SIGNED_IN_REAUTHENTICATE, 4, "status SIGNED_IN_REAUTHENTICATE",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    Bench b;
    // No refresh token, as with one a failure such as PasswordChanged would start a renewal and
    // leave the status as it is.
    b.storeSession(false);
    b.make();
    b.readUser();
    b.clear();
    b.directoryCall()->answer(401, {},
                              std::string(R"({"errors":[{"code":")") + row.code + R"("}]})");
    EXPECT_EQ(b.mgr->getSignInStatus(), row.status);
    EXPECT_EQ(b.mgr->reauthReason(), row.reason);
    EXPECT_EQ(joined(b.ui.calls), row.ui);
    EXPECT_EQ(b.file() != "<none>", row.fileKept);
  }

  // A program too old for the service.
  Bench b;
  b.storeSession(false);
  b.make();
  b.readUser();
  b.clear();
  // Comes as a failed call and not as a 401 with a body, and changes the status all the same.
  b.directoryCall()->fail("CAPSObsolete");
  EXPECT_EQ(b.mgr->getSignInStatus(), SignInUi::OBSOLETE);
  EXPECT_EQ(joined(b.ui.calls), "status OBSOLETE");
}

TEST(SignInMgr, TransientErrorsAreHeldOnceAndClearedByTheNextSuccess) {
  Bench b;
  b.storeSession(false);
  b.make();
  b.readUser();
  b.clear();
  b.directoryCall()->fail("Network");
  ASSERT_NE(b.mgr->cloudError(), nullptr);
  EXPECT_STREQ(b.mgr->cloudError()->getErrorCode(), "Network");
  // The same code again is not news, so the owner has still heard just one "cloud error".
  b.directoryCall()->fail("Network");
  EXPECT_EQ(joined(b.ui.calls), "cloud error");
  // Another code replaces the held error and is told, which makes two calls.
  b.directoryCall()->fail("HTTPServiceUnavailable");
  EXPECT_STREQ(b.mgr->cloudError()->getErrorCode(), "HTTPServiceUnavailable");
  // The success clears the error and is told through the same owner call, the third; the next
  // success finds nothing to clear and stays silent.
  b.directoryCall()->answer(200, {}, "{}");
  EXPECT_EQ(b.mgr->cloudError(), nullptr);
  EXPECT_EQ(joined(b.ui.calls), "cloud error | cloud error | cloud error");
  b.directoryCall()->answer(200, {}, "{}");
  EXPECT_EQ(b.ui.calls.size(), 3u);
  // Other failures are not the connectivity's.
  b.directoryCall()->answer(404);
  EXPECT_EQ(b.mgr->cloudError(), nullptr);
  // A status change drops a held error without a word of its own.
  b.directoryCall()->fail("Network");
  // Drops the "cloud error" just recorded, so the list below shows that the status change brings
  // no further one.
  b.clear();
  b.directoryCall()->answer(401, {}, R"({"errors":[{"code":"TokenRevoked"}]})");
  EXPECT_EQ(b.mgr->cloudError(), nullptr);
  EXPECT_EQ(joined(b.ui.calls), "status NOT_SIGNED_IN | signed out remotely");
}

// The operations' own exchange decides alone until the account is signed
// in: a sign-in that fails is not a credential failure.
TEST(SignInMgr, TheOperationsOwnCallCountsOnlyWhenSignedIn) {
  Bench b;
  b.make();
  b.mgr->beginSignIn("ann@example.com", secret("pw"));
  // The session is stored while the sign-in still runs, so the directory call below has
  // credentials to go out with.
  b.storeSession(false);
  hratest::FakeCall* call = b.directoryCall();
  // Set once the call exists and before it is answered, as the manager asks the driver whether a
  // call is its own when the outcome arrives. The same TokenRevoked for an account already signed
  // in would tell the owner of a remote sign-out.
  b.driver->own = call;
  b.clear();
  call->answer(401, {}, R"({"errors":[{"code":"TokenRevoked"}]})");
  EXPECT_EQ(joined(b.ui.calls), "");
  EXPECT_EQ(b.mgr->getSignInStatus(), kOut);
}

// Three things about renewals that fail: the growing wait between tries, the last try at the end
// of the session, and a failure that single sign-on reports itself.
TEST(SignInMgr, FailingRenewalsBackOffUntilTheSessionEnds) {
  Bench b;
  b.storeSession(true, 3600);
  b.make();
  b.readUser();
  b.mgr->refreshSso();
  // The wait doubles from 5 s and stops at 300, where 160 would have become 320. The waits add up
  // to 915 s, well inside the hour's session, so its end does not shorten any of them.
  for (int32_t secs : {5, 10, 20, 40, 80, 160, 300, 300}) {
    SCOPED_TRACE(secs);
    b.clear();
    b.fail("GeneralError");
    EXPECT_EQ(b.mgr->state(), SignInMgr::IDLE);
    EXPECT_EQ(b.mgr->refreshTimerMs(), secs * 1000);
    EXPECT_EQ(joined(b.ui.calls), "refresh over | show sso_signin_failed");
    // A millisecond early nothing may happen; the next one starts the renewal, which the following
    // round then fails.
    b.advance(secs * 1000 - 1);
    EXPECT_EQ(b.mgr->state(), SignInMgr::IDLE);
    b.advance(1);
    EXPECT_EQ(b.mgr->state(), SignInMgr::SSO_REFRESH);
  }
  // A success starts the schedule over.
  b.readUser();
  b.mgr->refreshSso();
  b.fail("GeneralError");
  EXPECT_EQ(b.mgr->refreshTimerMs(), 5000);

  // The last retry is at the session's end; when it fails too, the password
  // is asked for.
  Bench c;
  // With 12 s to live the tries fall at 1 s, at 6 s and at 12 s. After the second failure the wait
  // would be 10 s, but only 6 s of the session are left, so the timer takes those.
  c.storeSession(true, 12);
  c.make();
  c.readUser();
  EXPECT_EQ(c.mgr->refreshTimerMs(), 1000);  // due within the minute: at once
  c.advance(1000);
  c.fail("GeneralError");
  EXPECT_EQ(c.mgr->refreshTimerMs(), 5000);
  c.advance(5000);
  c.fail("GeneralError");
  EXPECT_EQ(c.mgr->refreshTimerMs(), 6000);
  c.advance(6000);
  ASSERT_EQ(c.mgr->state(), SignInMgr::SSO_REFRESH);
  c.clear();
  // The session has now run out, so no further timer is set. The status changes before the owner
  // hears that the renewal is over.
  c.fail("GeneralError");
  EXPECT_FALSE(c.mgr->refreshTimerRunning());
  EXPECT_EQ(c.mgr->getSignInStatus(), SignInUi::SIGNED_IN_REAUTHENTICATE);
  EXPECT_EQ(c.mgr->reauthReason(), SignInUi::REAUTH_GENERAL);
  EXPECT_EQ(joined(c.ui.calls),
            "status SIGNED_IN_REAUTHENTICATE | refresh over | show sso_signin_failed");

  // A renewal that could not reach the provider is not left under way.
  Bench d;
  d.storeSession(true, 3600);
  d.make();
  d.readUser();
  d.mgr->refreshSso();
  // Arrives through the single sign-on callback and not the operations'; the manager has to leave
  // SSO_REFRESH and set the first wait of 5 s here as well.
  d.driver->sso.ssoSignInFailed(HostedException(HostedException::Application, "Network"));
  EXPECT_EQ(d.mgr->state(), SignInMgr::IDLE);
  EXPECT_EQ(d.mgr->refreshTimerMs(), 5000);
}

TEST(SignInMgr, SecondFactorTimer) {
  // Already expired: the next turn of the loop times out.
  Bench b;
  reach(b, "SIGN_IN");
  // The request expired a second ago. The owner is shown the factors all the same, and the timer,
  // due at once, ends the prompt when the timers next run.
  b.factors(-1000);
  EXPECT_TRUE(b.mgr->factorTimerRunning());
  b.advance(0);
  EXPECT_EQ(joined(b.ui.calls), "factors 3 | timed out");
  EXPECT_EQ(b.mgr->state(), SignInMgr::IDLE);

  // Expiring while a code is checked: the answer decides.
  Bench c;
  reach(c, "SIGN_IN_CONTINUE");
  plat::test::LogCapture log("SignInMgr");
  // Exactly the ten minutes that factors() grants, while the code is still being checked. The
  // expiry is held back, as the answer on its way may yet sign the account in.
  c.advance(600000);
  EXPECT_EQ(c.mgr->state(), SignInMgr::SIGN_IN_CONTINUE);
  EXPECT_EQ(joined(c.ui.calls), "");
  // Before the expiry a wrong code would lead back to PROMPT_FACTORS; now there is no request left
  // to go back to, and the owner hears "timed out" instead of the text about a wrong code.
  c.fail("AUTHForbiddenCode");
  EXPECT_EQ(c.mgr->state(), SignInMgr::IDLE);
  EXPECT_EQ(joined(c.ui.calls), "timed out");
  const std::vector<std::string> lines = log.textsFrom("SignInMgr");
  // Only the start of the line is compared, since the text of the failure follows it.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("Sign-in failed (second factors timed out): ", 0) == 0;
  })) << joined(lines);

  // A wrong code goes back to the same request, and another code is taken.
  Bench d;
  reach(d, "SIGN_IN_CONTINUE");
  d.fail("AUTHForbiddenCode");
  EXPECT_EQ(d.mgr->state(), SignInMgr::PROMPT_FACTORS);
  EXPECT_TRUE(d.mgr->factorTimerRunning());
  d.clear();
  d.mgr->continueSignInFactor("f-totp", secret("654321"));
  // The pre-authentication token is still "pre-1": the second try belongs to the same request,
  // without signing in anew.
  EXPECT_EQ(joined(d.ops), "signInContinue ann@example.com pre-1 f-totp 654321");
}

// Each failure ends in IDLE with one message. Wrong account details come back with the focus, a
// disabled account or an obsolete program is fatal, and network trouble is neither. "Network" gets
// a text of its own when a proxy is behind it.
TEST(SignInMgr, PasswordSignInFailuresShowTheirTexts) {
  struct Row {
    const char* code;
    const char* proxy;  // a proxy's failure reason, for "Network"
    const char* shown;
  };
  const Row rows[] = {
      {"AUTHForbiddenPasswd", nullptr, "show signin_incorrect focus"},
      {"AUTHForbiddenEmail", nullptr, "show signin_incorrect focus"},
      {"AUTHInvalidPasswd", nullptr, "show signin_incorrect focus"},
      {"AUTHInvalidEmail", nullptr, "show signin_incorrect focus"},
      {"AUTHUserDisabled", nullptr, "show signin_disabled fatal"},
      {"CAPSObsolete", nullptr, "show viewer_obsolete fatal"},
      {"HTTPTooManyRequests", nullptr, "show signin_toomany fatal"},
      {"Network", "ConnectDenied", "show clnt_proxy_general fatal"},
      {"Network", "AuthenticationRequired", "show clnt_proxy_auth_reqd fatal"},
      {"Network", nullptr, "show signin_failed_network"},
      {"HTTPInternalServerError", nullptr, "show signin_failed_network"},
      {"HTTPNotFound", nullptr, "show signin_failed fatal"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.code) + " " + str(row.proxy));
    Bench b;
    reach(b, "SIGN_IN");
    if (row.proxy) {
      // Built from the proxy's error in place of a code, so the manager can find the reason inside
      // the exception. The row's code then serves only to name the case.
      b.driver->ops.signInFailed(HostedException(HostedException::Application,
                                                 io::ProxyError(row.proxy, "proxy.example:3128")));
    } else {
      b.fail(row.code);
    }
    EXPECT_EQ(joined(b.ui.calls), row.shown);
    EXPECT_EQ(b.mgr->state(), SignInMgr::IDLE);
  }
}

TEST(SignInMgr, DefaultExceptionTexts) {
  // The first text is compared in English, so the locale is fixed for the test.
  loctest::LocaleParamScope locale("en_US");
  struct Ui : RecordingUi {
    using RecordingUi::showSignInException;
  } ui;
  // Calling through the interface type lets the compiler choose among the overloads that SignInUi
  // itself declares.
  SignInUi& base = ui;
  base.showSignInException(
      HostedException(HostedException::Application, "AUTHUnsupportedSecondFactors"), true, false,
      false);
  base.showSignInException(HostedException(HostedException::Application, "HTTPForbidden"), false,
                           true, true);
  // Differs from the call before only in the last flag. With it the owner is told to sign in
  // again, as a fatal message; without it the failure gets an ordinary text and the focus.
  base.showSignInException(HostedException(HostedException::Application, "HTTPForbidden"), false,
                           true, false);
  ASSERT_EQ(ui.calls.size(), 3u);
  EXPECT_NE(ui.calls[0].find("Please <a href=\"\">upgrade</a> to sign in, or <a href=\"\">"),
            std::string::npos)
      << ui.calls[0];
  EXPECT_NE(ui.calls[0].find(" fatal"), std::string::npos) << ui.calls[0];
  EXPECT_EQ(ui.calls[1], "show sso_refresh_signinagain fatal");
  EXPECT_EQ(ui.calls[2].rfind("show ", 0), 0u);
  EXPECT_NE(ui.calls[2].find(" focus"), std::string::npos);
}

TEST(SignInMgr, SingleSignOnCallbacks) {
  // The redirect handler lives while a browser sign-in may come back.
  Bench b;
  reach(b, "SSO_SIGN_IN");
  EXPECT_TRUE(b.mgr->urlHandlerPresent());
  b.driver->sso.ssoAuthStarting();
  b.driver->sso.ssoOpenUrl("https://idp.example/authorize?x");
  // The redirect ends the need for the handler, so it is unregistered as soon as single sign-on
  // has been given the address.
  EXPECT_TRUE(b.mgr->continueSignInSso("com.tessaly.tolmarviewer.sso://localhost/login#code=c"));
  EXPECT_FALSE(b.mgr->urlHandlerPresent());
  EXPECT_EQ(joined(b.ui.calls), "sso starting | open");
  EXPECT_EQ(joined(b.ops), "ssoContinue | unregister");
  b.driver->continueResult = SignInSso::kStateMismatch;
  b.clear();
  // True says that the manager took the redirect, not that it was good: the state mismatch shows
  // as a failure message to the owner.
  EXPECT_TRUE(b.mgr->continueSignInSso("x"));
  EXPECT_EQ(joined(b.ui.calls), "show sso_signin_failed");
  b.driver->sso.ssoTimedOut();
  EXPECT_EQ(joined(b.ui.calls), "show sso_signin_failed | timed out");

  // Not while signing in otherwise, and not for a silent renewal.
  Bench c;
  reach(c, "SSO_REFRESH");
  // A silent renewal opens no browser, so a redirect is turned away, and the provider being found
  // registers no handler.
  EXPECT_FALSE(c.mgr->continueSignInSso("x"));
  c.driver->ops.identityProviderFound();
  EXPECT_FALSE(c.mgr->urlHandlerPresent());

  // Failures that end the session.
  struct Row {
    const char* name;
    std::function<void(Bench&)> act;
    // Null where only the outcome is checked and not the calls the owner hears.
    const char* ui;
  };
  const std::vector<Row> rows = {
      {"refreshSsoFailed", [](Bench& x) { x.driver->sso.refreshSsoFailed(); },
       "refresh over | show sso_refresh_signinagain fatal | refresh over | refresh over | status "
       "NOT_SIGNED_IN | signed out | status NOT_SIGNED_IN"},
      {"accessTokenRequestFailed",
       [](Bench& x) {
         x.driver->sso.accessTokenRequestFailed(plat::Exception("HTTP 400 Bad Request"));
       },
       nullptr},
      {"ssoOrgIdRemoved", [](Bench& x) { x.driver->sso.ssoOrgIdRemoved(); },
       "refresh over | refresh over | refresh over | status NOT_SIGNED_IN | signed out | org id "
       "removed | signed out"},
  };
  // All rows start in the middle of a renewal and must end signed out and idle, with a "signOut"
  // sent to the operations.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench x;
    reach(x, "SSO_REFRESH");
    row.act(x);
    EXPECT_EQ(x.mgr->getSignInStatus(), kOut);
    EXPECT_EQ(x.mgr->state(), SignInMgr::IDLE);
    EXPECT_NE(std::find(x.ops.begin(), x.ops.end(), "signOut"), x.ops.end());
    if (row.ui) EXPECT_EQ(joined(x.ui.calls), row.ui);
  }
  Bench p;
  reach(p, "SSO_SIGN_IN");
  p.driver->sso.ssoPolicyIdInvalid();
  EXPECT_EQ(joined(p.ui.calls), "show sso_signin_failed fatal");
  p.clear();
  // The "refresh over" comes although this was a first sign-in and not a renewal.
  p.driver->sso.ssoSignInFailed(HostedException(HostedException::Application, "AUTHEmailTaken"));
  EXPECT_EQ(joined(p.ui.calls), "refresh over | show sso_signin_email_taken fatal");
  EXPECT_EQ(p.mgr->state(), SignInMgr::IDLE);
}

TEST(SignInMgr, StartReloadNamesAndDeviceId) {
  // A stored session is read again at start; no stored session reads nothing.
  Bench b;
  b.storeSession(false);
  b.make();
  EXPECT_EQ(b.mgr->state(), SignInMgr::READ_USER);
  // The read at start-up goes on in the background and does not count as busy, unlike the running
  // sign-in at the end of this test.
  EXPECT_FALSE(b.mgr->isBusy());
  // The stored names are passed on before the read is sent, so they are known without waiting for
  // the answer.
  EXPECT_EQ(joined(b.ops), "loginName ann@example.com | displayName Ann Smith | readUser");
  EXPECT_EQ(b.mgr->displayName().c_str(), std::string("Ann Smith"));
  EXPECT_FALSE(b.mgr->isSsoSession());

  // Reloading with nothing stored: not signed in, told without a log line.
  b.creds.wipe(false);
  b.clear();
  plat::test::LogCapture log("SignInMgr");
  b.mgr->reloadCredentials();
  EXPECT_EQ(joined(b.ui.calls), "status NOT_SIGNED_IN");
  EXPECT_EQ(b.mgr->state(), SignInMgr::IDLE);
  EXPECT_EQ(joined(b.ops), "cancel");
  for (const std::string& line : log.textsFrom("SignInMgr"))
    EXPECT_EQ(line.find("Set signed-in status"), std::string::npos) << line;

  // The device id is kept in the owner's store and sent with each sign-in;
  // the password never reaches the log.
  Bench c;
  // Gives the owner a place to keep the device id, so the second sign-in can find the one made for
  // the first.
  c.ui.deviceStore = &c.store;
  c.make();
  plat::test::LogCapture all("*");
  c.mgr->beginSignIn("ann@example.com", secret("correct horse"));
  // A second beginSignIn is refused while the first is under way, so it is cancelled in between.
  c.mgr->cancel();
  c.mgr->beginSignIn("ann@example.com", secret("correct horse"));
  ASSERT_EQ(c.driver->deviceIds.size(), 2u);
  EXPECT_EQ(c.driver->deviceIds[0], c.driver->deviceIds[1]);
  // Two all-zero ids would be equal as well, so the comparison above needs this one beside it.
  EXPECT_NE(c.driver->deviceIds[0], "00000000-0000-0000-0000-000000000000");
  for (const std::string& line : all.lines())
    EXPECT_EQ(line.find("correct horse"), std::string::npos) << line;
  EXPECT_TRUE(c.mgr->isBusy());
}

// A program too old for the service is not signed in by a sign-in that
// completes afterwards.
TEST(SignInMgr, ACompletedSignInLeavesAnObsoleteStatus) {
  Bench b;
  b.storeSession(false);
  b.make();
  b.readUser();
  b.directoryCall()->fail("CAPSObsolete");
  // The obsolete status does not block a new attempt, as the state is IDLE; it is the completion
  // that is refused.
  b.mgr->beginSignIn("ann@example.com", secret("correct horse"));
  b.clear();
  plat::test::LogCapture log("SignInMgr");
  // The operations store the session and report success, yet the status has to stay OBSOLETE and
  // the owner hears nothing. The manager still returns to IDLE and logs the refusal.
  b.succeed();
  EXPECT_EQ(b.mgr->getSignInStatus(), SignInUi::OBSOLETE);
  EXPECT_EQ(b.mgr->state(), SignInMgr::IDLE);
  EXPECT_EQ(joined(b.ui.calls), "");
  const std::vector<std::string> lines = log.textsFrom("SignInMgr");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Internal error: completeSignIn: status is OBSOLETE or USER_DISABLED"),
            lines.end());
}

}  // namespace
