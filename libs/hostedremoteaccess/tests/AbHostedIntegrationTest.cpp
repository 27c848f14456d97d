// The address book's cloud session against the cloud double's account and
// directory: the directory browser's life across sign-in and sign-out, the
// synchronisations' and the browser's events as the address book hears
// them, and the listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProxyDaemons.h"
#include "RecordingSignInUi.h"
#include "ScratchDir.h"
#include "SignInCloud.h"
#include "ab/ServerRecView.h"
#include "cmisc/LabelStore.h"
#include "cmisc/LabelView.h"
#include "hosted/HostedHttp.h"
#include "hostedremoteaccess/AbHosted.h"
#include "hostedremoteaccess/CCredentials.h"
#include "http/ProxyConfig.h"
#include "io/IpResolver.h"
#include "plat/Configuration.h"
#include "plat/File.h"
#include "plat/MBuf.h"
#include "vwr/ServerRec.h"
#include "vwr/ServerRecStore.h"

namespace {

using namespace hostedremoteaccess;
using hratest::joined;

// Drives a real session against the cloud double, with the fixture standing in as the session's
// owner and record listener. What the owner hears is collected as text in one list and what the
// two synchronisations hear in another, so the tests compare whole sequences and not just single
// events. Time is the fixture's clock: a directory fetch runs when a test moves that clock to its
// due time and runs the timers. Most tests sign in first, let the sign-in's own fetch end, clear
// the lists and then check a single step.
struct MemStore : vwr::ServerRecStore {
  bool save(const vwr::ServerRec&) override { return true; }
  void remove(const vwr::ServerRec&) override {}
  // Brings no records and counts the call, which lets a test see how often the session had the
  // view loaded.
  void loadAll(vwr::ServerRecs&) override { loads++; }
  int loads = 0;
};

// A synchronisation as the later one will be driven, telling what it heard.
struct TestSync : AbSyncMgr {
  // The list is held by reference and shared by both synchronisations of a session, so one log
  // shows the order in which the two are told.
  TestSync(const char* n, std::vector<std::string>& l) : name(n), log(l) {}
  void signedIn() override { log.push_back(name + " signed in"); }
  void signedOut(bool remotely) override {
    log.push_back(name + (remotely ? " signed out remotely" : " signed out"));
  }
  void setSignInState(uint32_t s) override { log.push_back(name + " state " + std::to_string(s)); }
  void setPaused(bool p) override { log.push_back(name + (p ? " paused" : " resumed")); }
  void refresh() override { log.push_back(name + " refresh"); }
  std::string name;
  std::vector<std::string>& log;
};

// Callbacks with an empty body below leave no trace in the list, so an exact comparison of the
// calls says nothing about them.
class AbHostedCloudTest : public ::testing::Test,
                          protected hratest::SignInCloud,
                          public AbHosted::Callback,
                          public AbHosted::RecordListener {
 protected:
  void SetUp() override {
    startCloud();
    // The session keeps its own credentials on the same file.
    creds.reset();
    // Two active teams, of which only Bravo carries a restriction. That is why later checks find
    // two teams and, while signed in without a failure, a banner of severity 1.
    cloud.control(
        R"({"op":"directory","reset":true,"teamList":[)"
        R"({"plan":{},"_id":"Alpha","name":"Alpha","_active":true,"_roles":["ADMIN"],"_restrictedReasons":[]},)"
        R"({"plan":{},"_id":"Bravo","name":"Bravo","_active":true,"_roles":["ADMIN"],"_restrictedReasons":["2FARequired"]}],)"
        R"("teams":{"Alpha":{"entries":["One"],"groups":[],"etag":"\"v1\""},)"
        R"("Bravo":{"entries":[],"groups":[],"etag":"\"v1\""}}})");
    makeSession();
  }
  // Also called by a test that has changed the label view, since the session takes the view when
  // it is constructed. The store, vault and clock are passed as pointers and have to outlive the
  // session.
  void makeSession() {
    AbHosted::Options o;
    o.client = caps.get();
    o.store = &store;
    o.vault = &noVault;
    o.clock = &clock;
    o.signIn.clock = &clock;
    o.signIn.providerHttp = providerClient();
    // The prefixes "sr" and "lb" tell the record synchronisation from the label one in the shared
    // log.
    o.serverRecSync = [this](AbHosted&) { return std::make_unique<TestSync>("sr", sync); };
    o.labelSync = [this](AbHosted&) { return std::make_unique<TestSync>("lb", sync); };
    o.openUrl = [this](const char* url) {
      calls.push_back(std::string("open ") + url);
      return true;
    };
    session = std::make_unique<AbHosted>(this, this, &view, labels, std::move(o));
  }
  // The session goes first, while the views, the store and the clock it points to still exist.
  void TearDown() override { session.reset(); }

  // AbHosted::Callback
  void signInStatusChanged(uint32_t s) override {
    calls.push_back(std::string("status ") + SignInUi::statusName(s));
  }
  void cloudErrorChanged() override { calls.push_back("cloud error"); }
  void signedOut(bool remotely) override {
    calls.push_back(remotely ? "signed out remotely" : "signed out");
  }
  void ssoOrgIdRemoved() override { calls.push_back("org id removed"); }
  void ssoRefreshInProgress(bool) override {}
  void credentialsRenewed() override {}
  void showSignInError(const char* text, bool, bool) override {
    calls.push_back(std::string("error ") + text);
  }
  void showSignInException(const hosted::HostedException& e, bool, bool, bool) override {
    calls.push_back(std::string("exception ") + e.getErrorCode());
  }
  void signInTimedOut() override { calls.push_back("timed out"); }
  void secondFactorsRequired(const SecondFactorRequest&) override { calls.push_back("factors"); }
  void promptAcceptTerms() override { calls.push_back("terms"); }
  void ssoAuthStarting() override {}
  void ssoOpenUrl(const char*) override {}
  void serverRecSyncDone() override { calls.push_back("records synced"); }
  void labelSyncDone() override { calls.push_back("labels synced"); }
  void busyChanged(bool) override {}
  void directoryChanged() override { calls.push_back("directory"); }
  void entryRemoved(const plat::Uuid& id) override {
    calls.push_back(std::string("entry removed ") + id.toString().c_str());
  }
  // AbHosted::RecordListener
  void serverRecChanged(const char* uuid) override {
    calls.push_back(std::string("record ") + uuid);
  }

  // Waits for the status and also for the manager to be idle, so no step of the sign-in is still
  // under way when the test goes on. A failed ASSERT leaves just this helper, not the calling
  // test.
  void signIn() {
    session->signInMgr().beginSignIn("ann@example.com",
                                     plat::SecureString(plat::String("correct horse")));
    ASSERT_TRUE(client->runUntil([&] {
      return session->signInMgr().getSignInStatus() == SignInUi::SIGNED_IN &&
             session->signInMgr().state() == SignInMgr::IDLE;
    })) << "waited for the sign-in, heard: "
        << joined(calls);
  }
  // The status alone is not enough: the wait also lasts until no credential deletion is pending.
  void signOut() {
    session->signInMgr().signOut();
    ASSERT_TRUE(client->runUntil([&] {
      return session->signInMgr().getSignInStatus() == SignInUi::NOT_SIGNED_IN &&
             session->credentials().pendingDeletions() == 0;
    })) << "waited for the sign-out, heard: "
        << joined(calls);
  }
  // Moves the clock past the browser's next fetch and runs the loop; true
  // when a fetch ran.
  bool runFetch() {
    // Needs a signed-in session, because without an account there is no browser and the pointer is
    // null.
    DirBrowser* b = session->getDirBrowser();
    if (!b->fetchScheduled()) return false;
    // The lower bound of 0 keeps a negative due time from moving the clock backwards.
    clock.advanceMs(std::max<int64_t>(b->fetchDueInMs(), 0));
    client->runTimers();
    if (!b->fetching()) return false;
    EXPECT_TRUE(client->runUntil([&] { return !b->fetching(); }))
        << "waited for the directory fetch to end";
    // True means that a fetch was started. One that does not end in time is reported by the EXPECT
    // above and still gives true.
    return true;
  }
  // Runs the loop until the browser's fetch under way, if any, has ended.
  void settleFetch() {
    // Two outcomes are accepted: nothing running and nothing scheduled, as when syncing is paused,
    // or a next fetch already scheduled, as when it is active. The schedule is looked at on its
    // own after the wait, so it does not hide a fetch that could still be waited for.
    DirBrowser* b = session->getDirBrowser();
    ASSERT_TRUE(client->runUntil([&] { return !b->fetching() && !b->fetchScheduled(); }, 5000) ||
                b->fetchScheduled())
        << "waited for the directory fetch to end";
  }
  // Looks in the persistent store that the session was given, not in the record store below.
  bool cacheExists() {
    plat::MBuf bytes;
    return store.load(DirBrowser::kCacheName, bytes);
  }

  MemStore records;
  // Takes the address of the record store, which is therefore declared before it.
  ab::ServerRecView view{&records};
  std::vector<std::string> calls;
  std::vector<std::string> sync;
  // Null unless a test sets it; makeSession passes on whatever it holds at that moment.
  cmisc::LabelView* labels = nullptr;
  // Declared last, so it would also be destroyed before the views and lists above if TearDown had
  // not already reset it.
  std::unique_ptr<AbHosted> session;
};

struct TeamsHeard : TeamsChangedListener {
  void teamsChanged() override { n++; }
  int n = 0;
};

TEST_F(AbHostedCloudTest, SigningInAndOutMakesAndDeletesTheDirectoryBrowser) {
  // The records are loaded by the construction in SetUp, before anyone has signed in.
  EXPECT_EQ(records.loads, 1);
  // Syncing starts inactive: a first false does nothing.
  session->setSyncActive(false);
  EXPECT_EQ(joined(sync), "");
  EXPECT_EQ(session->getDirBrowser(), nullptr);

  TeamsHeard teams;
  session->addRemTeamsChangedListener(&teams, true);
  signIn();
  ASSERT_NE(session->getDirBrowser(), nullptr);
  EXPECT_EQ(joined(calls), "status SIGNED_IN");
  // The label synchronisation comes before the record one at each step, and both have the new
  // state before either is told of the sign-in.
  EXPECT_EQ(joined(sync), "lb state 1 | sr state 1 | lb signed in | sr signed in");
  // The sign-in's own fetch runs; paused in the background, no next one is
  // scheduled after it.
  settleFetch();
  EXPECT_EQ(session->getDirBrowser()->teams().size(), 2u);
  EXPECT_FALSE(session->getDirBrowser()->fetchScheduled());

  sync.clear();
  calls.clear();
  session->setSyncActive(true);
  session->setSyncActive(true);
  // The second call with the same value adds nothing: each synchronisation is resumed once.
  EXPECT_EQ(joined(sync), "lb resumed | sr resumed");
  EXPECT_EQ(joined(calls), "");
  ASSERT_TRUE(runFetch()) << "no fetch ran after resuming";
  EXPECT_TRUE(session->getDirBrowser()->fetchScheduled());
  // Two fetches have ended by now, the sign-in's and this one, but the directory did not change
  // between them, so the listener has heard of one change.
  EXPECT_EQ(teams.n, 1);
  EXPECT_TRUE(cacheExists());
  // The tests bring the banner up to date before reading it. Bravo's restriction is what gives
  // severity 1 here.
  session->updateBanner();
  EXPECT_EQ(session->banner().severity, 1u);
  EXPECT_STREQ(session->banner().text, "hostedremoteaccess_mandatory2fa");

  calls.clear();
  sync.clear();
  signOut();
  EXPECT_EQ(session->getDirBrowser(), nullptr);
  // The stored directory goes with the account; the same check found it before the sign-out.
  EXPECT_FALSE(cacheExists());
  // The forgotten teams leave the address book before the status changes;
  // the owner hears only the sign-out, never a directory without an account.
  EXPECT_EQ(teams.n, 2);
  EXPECT_EQ(joined(calls), "status NOT_SIGNED_IN | signed out");
  EXPECT_EQ(joined(sync), "lb state 0 | sr state 0 | lb signed out | sr signed out");
  session->updateBanner();
  // With no account there are no teams left to warn about, so the restriction banner is gone.
  EXPECT_EQ(session->banner().severity, 0u);

  // Signing in again in the background: a new browser, paused.
  session->setSyncActive(false);
  signIn();
  ASSERT_NE(session->getDirBrowser(), nullptr);
  settleFetch();
  EXPECT_EQ(session->getDirBrowser()->teams().size(), 2u);
  EXPECT_FALSE(session->getDirBrowser()->fetchScheduled());
  session->setSyncActive(true);
  // Resuming schedules the fetch at once, but it runs only when runFetch moves the clock.
  EXPECT_TRUE(session->getDirBrowser()->fetchScheduled());
  ASSERT_TRUE(runFetch()) << "no fetch ran after resuming";
  // The listener lives on this function's stack while the session lasts until TearDown, so it has
  // to be taken out before the test returns.
  session->addRemTeamsChangedListener(&teams, false);
  signOut();
}

// Gives severity, text and links, such as "2 text [link url]", with "-" for a null text. The
// detail is left out and has to be checked separately.
std::string bannerText(const AbHosted::Banner& b) {
  std::string out = std::to_string(b.severity) + " " + (b.text ? b.text : "-");
  for (const auto& [text, url] : b.links) out += std::string(" [") + text + " " + url + "]";
  return out;
}

// The account's password changed elsewhere: the directory's next request is
// refused with the session's reason, and the banner asks to sign in again.
TEST_F(AbHostedCloudTest, ARevokedSessionGivesTheSignInAgainBanner) {
  // Syncing is made active before the sign-in so that a next fetch is scheduled after the first
  // one; runFetch below depends on it.
  session->setSyncActive(true);
  signIn();
  settleFetch();
  // The rule is set after the first fetch has ended, so the browser already holds both teams when
  // its next request for them is refused.
  cloud.control(
      R"({"op":"rule","path":"/directory/directory/1.0/teams","method":"GET","status":401,)"
      R"("json":{"errors":[{"code":"PasswordChanged"}]}})");
  calls.clear();
  ASSERT_TRUE(runFetch()) << "no fetch ran, heard: " << joined(calls);
  // The end of the fetch does not yet mean that the status has changed, so that is waited for
  // separately.
  ASSERT_TRUE(client->runUntil([&] {
    return session->signInMgr().getSignInStatus() == SignInUi::SIGNED_IN_REAUTHENTICATE;
  })) << "waited for the session to need signing in again, heard: "
      << joined(calls);
  EXPECT_NE(joined(calls).find("status SIGNED_IN_REAUTHENTICATE"), std::string::npos)
      << joined(calls);
  // The browser stays, its teams with it, until the person signs in again.
  ASSERT_NE(session->getDirBrowser(), nullptr);
  EXPECT_EQ(session->getDirBrowser()->teams().size(), 2u);
  session->updateBanner();
  // The code "PasswordChanged" selects the password text. The need to sign in again outranks
  // Bravo's restriction, which would have given severity 1.
  EXPECT_EQ(bannerText(session->banner()),
            "2 hostedremoteaccess_signinagain_passwd "
            "[hostedremoteaccess_signinagain_link app://reauthenticate]");
}

// Whatever the proxy settings say, a SOCKS proxy that refuses the cloud's
// port by its rules shows as the proxy's refusal, not as a lost network.
TEST_F(AbHostedCloudTest, AProxyRefusingTheCloudGivesTheProxyBanner) {
  io::test::DanteProxy proxy(false, cloud.httpsPort());
  // scripts/install-deps installs dante-server: a missing one is a failure.
  ASSERT_TRUE(proxy.ready()) << "danted did not start; log: " << proxy.log();
  session->setSyncActive(true);
  signIn();
  settleFetch();
  // The sign-in and the first fetch run before the proxy is set, so a failure held later comes
  // from the fetch through the proxy.
  ASSERT_EQ(session->signInMgr().cloudError(), nullptr);

  http::ProxyConfigParam settings(10, plat::Configuration::global(), false);
  // The global points at an object on this stack, so it has to be null again before the function
  // returns.
  http::ProxyConfig::global = &settings;
  settings.setServer(("socks5://127.0.0.1:" + std::to_string(proxy.port())).c_str());
  // Kept-alive connections to the double would not go through the proxy.
  client->http->client().closeIdleConnections();
  calls.clear();
  // Both results are kept and asserted after the settings are restored. A failing ASSERT at this
  // point would return at once and leave the global pointing at a destroyed object.
  const bool fetched = runFetch();
  const bool failed = client->runUntil([&] { return session->signInMgr().cloudError(); });
  settings.setServer("<system>");
  http::ProxyConfig::global = nullptr;
  io::IpResolverMgr::resetInstance();
  ASSERT_TRUE(fetched) << "no fetch ran";
  ASSERT_TRUE(failed) << "waited for the cloud failure to be held, heard: " << joined(calls)
                      << "\nproxy log: " << proxy.log();
  EXPECT_STREQ(session->signInMgr().cloudError()->getProxyCode(), "ConnectDenied");
  EXPECT_NE(joined(calls).find("cloud error"), std::string::npos) << joined(calls);
  session->updateBanner();
  // The proxy failure takes precedence over Bravo's restriction: severity 2 with the proxy link,
  // and no two-factor text.
  EXPECT_EQ(bannerText(session->banner()),
            "2 hostedremoteaccess_clnt_proxy_permissions "
            "[hostedremoteaccess_clnt_proxy_reconfigure_link app://proxyOptions]");
  EXPECT_STREQ(session->banner().detail, "hostedremoteaccess_clnt_proxy_reconfigure_diff");
}

TEST_F(AbHostedCloudTest, LinksOpenTheProductPagesAndOthersAreIgnored) {
  session->linkClicked("app://obsolete");
  session->linkClicked("app://open2FAHelp");
  session->linkClicked("app://proxyOptions");
  session->linkClicked("https://example.com/");
  // Four links give two calls. The proxy options link, though the banner offers it, opens no page
  // here, and neither does an ordinary web address. No sign-in is needed for any of this.
  ASSERT_EQ(calls.size(), 2u) << joined(calls);
  EXPECT_NE(calls[0].find("/download/viewer/"), std::string::npos) << calls[0];
  EXPECT_NE(calls[1].find("/doclink/mfa-intro"), std::string::npos) << calls[1];
}

// A null host leaves the field unset, which stands for a record without an address.
vwr::ServerRecPtr rec(const char* uuid, const char* host, const char* name) {
  vwr::ServerRecPtr r(new vwr::ServerRec);
  r->setField("Uuid", uuid);
  if (host) r->setHost(host);
  r->setField("FriendlyName", name);
  return r;
}

TEST_F(AbHostedCloudTest, RecordsAreReportedOnlyWhenTheirAddressChanged) {
  constexpr const char* id = "0a1b2c3d-0000-4000-8000-00000000000a";
  // The name goes from "Before" to "After" in every case, so the cases that are not told also show
  // that a new name alone is not reported. The address is compared with regard to case:
  // "one.example" to "One.example" counts as a change.
  struct Case {
    const char* hostBefore;
    const char* hostAfter;
    bool told;
  } cases[] = {
      {"one.example", "one.example", false},
      {"one.example", "two.example", true},
      {nullptr, nullptr, false},
      {nullptr, "one.example", true},
      {"one.example", nullptr, true},
      {"one.example", "One.example", true},
  };
  for (const Case& c : cases) {
    calls.clear();
    session->serverRecCallback().serverRecChanged(*rec(id, c.hostBefore, "Before"),
                                                  *rec(id, c.hostAfter, "After"));
    EXPECT_EQ(joined(calls), c.told ? std::string("record ") + id : std::string(""))
        << (c.hostBefore ? c.hostBefore : "(none)") << " -> "
        << (c.hostAfter ? c.hostAfter : "(none)");
  }
  calls.clear();
  plat::Uuid u;
  plat::Uuid::parse(u, id);
  // An added record is reported without any comparison, as there is no earlier one. An added label
  // leaves no trace in the list.
  session->serverRecCallback().serverRecAdded(u);
  session->serverRecCallback().serverRecSyncDone();
  session->labelCallback().labelAdded(u);
  session->labelCallback().labelSyncDone();
  EXPECT_EQ(joined(calls), std::string("record ") + id + " | records synced | labels synced");
  // One load came from the construction and the second from the end of the record synchronisation.
  EXPECT_EQ(records.loads, 2);
}

TEST_F(AbHostedCloudTest, EntryRemovedTellsOnlyOfRecordsMadeFromTheEntry) {
  plat::Uuid entry, other;
  plat::Uuid::parse(entry, "11111111-2222-4333-8444-555555555555");
  plat::Uuid::parse(other, "99999999-2222-4333-8444-555555555555");
  vwr::ServerRecPtr made = rec("0a1b2c3d-0000-4000-8000-00000000000b", "h", "Made");
  // This field ties the record to the directory entry it was made from; the view finds the record
  // by it.
  made->setField("BrowsedUuid", entry.toString().c_str());
  view.putUserRec(made);
  ASSERT_EQ(view.browsed().count(entry), 1u);

  // Called through the browser's callback interface, as the browser itself would. No record was
  // made from this entry, so not even its removal is passed on.
  static_cast<DirBrowser::Callback&>(*session).entryRemoved(other);
  EXPECT_EQ(joined(calls), "");
  static_cast<DirBrowser::Callback&>(*session).entryRemoved(entry);
  // The record is reported before the entry's removal, and afterwards the view no longer holds it.
  EXPECT_EQ(joined(calls), std::string("record 0a1b2c3d-0000-4000-8000-00000000000b | ") +
                               "entry removed " + entry.toString().c_str());
  EXPECT_TRUE(view.userRecs().empty());
}

// Removes itself, or another listener, or adds one, while being told.
struct Heard : SignInChangedListener, TeamsChangedListener {
  Heard(const char* n, std::vector<std::string>& h) : name(n), heard(h) {}
  void signInChanged(bool) override { told(); }
  void teamsChanged() override { told(); }
  // The name is logged before the action runs, so a listener that removes itself still shows the
  // notification it was removed in.
  void told() {
    heard.push_back(name);
    if (action) action();
  }
  std::string name;
  std::vector<std::string>& heard;
  std::function<void()> action;
};

TEST_F(AbHostedCloudTest, ListenersAddedTwiceHearTwiceAndRemovalsDuringANotificationHold) {
  struct Kind {
    const char* name;
    std::function<void(Heard*, bool)> addRem;
    std::function<void()> notify;
  };
  // The same steps run against both listener lists, with the difference between them kept in these
  // two functions.
  const Kind kinds[] = {
      {"sign-in", [&](Heard* l, bool add) { session->addRemSignInChangedListener(l, add); },
       [&] { session->announceStatus(); }},
      {"teams", [&](Heard* l, bool add) { session->addRemTeamsChangedListener(l, add); },
       [&] { static_cast<DirBrowser::Callback&>(*session).directoryChanged(); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> heard;
    // The listeners live for one round of the loop while the session lives on, so each must be out
    // of the session's list by the end of the round.
    Heard a("a", heard), b("b", heard), c("c", heard);
    k.addRem(&a, true);
    k.addRem(&a, true);
    k.addRem(&b, true);
    k.notify();
    EXPECT_EQ(joined(heard), "a | a | b");

    // One removal takes out both entries.
    heard.clear();
    k.addRem(&a, false);
    k.notify();
    EXPECT_EQ(joined(heard), "b");

    // b removes c before c's turn, and adds a, which is told next time.
    heard.clear();
    k.addRem(&c, true);
    b.action = [&] {
      k.addRem(&c, false);
      k.addRem(&a, true);
      // The action clears itself, so the second notification changes no registrations.
      b.action = nullptr;
    };
    k.notify();
    EXPECT_EQ(joined(heard), "b");
    heard.clear();
    k.notify();
    EXPECT_EQ(joined(heard), "b | a");

    // A listener that removes itself is not told again.
    heard.clear();
    a.action = [&] { k.addRem(&a, false); };
    k.notify();
    k.notify();
    // The first notification tells b and then a, which removes itself; the second finds b alone.
    EXPECT_EQ(joined(heard), "b | a | b");
    // By now a and c are gone, which makes b the last one to take out before it is destroyed.
    k.addRem(&b, false);
  }
}

// Refreshing asks the label synchronisation, then the record one, then the
// directory browser when there is one, to fetch again.
TEST_F(AbHostedCloudTest, RefreshFetchesAgainInEachSyncThenInTheBrowser) {
  // Before the sign-in there is no browser, and the two synchronisations are still asked.
  session->refresh();
  EXPECT_EQ(joined(sync), "lb refresh | sr refresh");
  session->setSyncActive(true);
  signIn();
  settleFetch();
  DirBrowser* browser = session->getDirBrowser();
  ASSERT_TRUE(browser->fetchScheduled()) << "no next fetch after the sign-in's";
  EXPECT_GT(browser->fetchDueInMs(), 0);
  sync.clear();
  session->refresh();
  EXPECT_EQ(joined(sync), "lb refresh | sr refresh");
  // The refresh starts no fetch itself: it brings the scheduled one forward, from a due time above
  // 0 to 0, and the timers then run it.
  EXPECT_EQ(browser->fetchDueInMs(), 0);
  // Drops the requests recorded so far, so that those found below belong to the refreshed fetch.
  takeRequests();
  ASSERT_TRUE(runFetch()) << "no fetch ran after the refresh";
  EXPECT_FALSE(takeRequests("/directory/").empty());
}

// Writes one label file named by its id. The parent is given by id too, and nothing checks that
// such a label exists.
void writeLabel(const std::string& folder, const char* uuid, const char* name, const char* parent) {
  plat::mkDirs(folder.c_str(), true, false);
  plattest::writeFile(folder + "/" + uuid + ".lbl",
                      std::string("Uuid=") + uuid + "\nName=" + name + "\nParent=" + parent + "\n");
}

// The top-level labels by name, and whether the files say the same.
std::string topLabels(const cmisc::LabelView& view, const std::string& folder) {
  // The first part comes from the view in memory and the second from the files read afresh. "Lost
  // (Found hangs below)" thus means that the view shows Lost alone while the file of Found still
  // names a parent.
  std::string out;
  for (const auto& node : view.root().children)
    out += std::string(out.empty() ? "" : ",") + node->label->name().c_str();
  cmisc::LabelStoreFile files(folder.c_str());
  cmisc::Labels stored;
  files.loadAll(stored);
  for (const cmisc::LabelPtr& l : stored)
    if (l->parent != plat::Uuid()) out += std::string(" (") + l->name().c_str() + " hangs below)";
  return out;
}

// The labels are loaded and repaired when the session starts and again when
// the label synchronisation has brought new ones.
TEST_F(AbHostedCloudTest, LabelsAreLoadedAndRepairedAtStartAndAfterTheirSync) {
  // No file is written for this id, so a label naming it as parent has no place in the tree until
  // it is repaired.
  constexpr const char* kMissing = "0a1b2c3d-0000-4000-8000-0000000000ff";
  const std::string folder = dir / "LabelStore";
  writeLabel(folder, "0a1b2c3d-0000-4000-8000-000000000001", "Lost", kMissing);
  cmisc::LabelStoreFile files(folder.c_str());
  cmisc::LabelView labelView(&files);
  labels = &labelView;
  // SetUp made its session without labels, so it is ended and a new one constructed with the view.
  session.reset();
  makeSession();
  // No suffix follows the name, so the repair has reached the file as well as the view.
  EXPECT_EQ(topLabels(labelView, folder), "Lost");

  // The synchronisation wrote a label whose parent it has not brought.
  writeLabel(folder, "0a1b2c3d-0000-4000-8000-000000000002", "Found", kMissing);
  // The new file changes nothing in the view until the session is told that the synchronisation is
  // done.
  EXPECT_EQ(topLabels(labelView, folder), "Lost (Found hangs below)");
  calls.clear();
  session->labelCallback().labelSyncDone();
  EXPECT_EQ(topLabels(labelView, folder), "Found,Lost");
  EXPECT_EQ(joined(calls), "labels synced");
  // The label view is local to this test, so the session that points to it has to end here, before
  // TearDown would end it.
  session.reset();
}

}  // namespace
