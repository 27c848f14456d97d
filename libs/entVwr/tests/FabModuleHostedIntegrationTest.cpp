// The address book's cloud module on a headless engine, with the
// address-book pipe in the test's own folder: what the page hears at start,
// the sign-in requests it makes and what it is told of them (against the
// cloud double's account and directory), the window's focus pausing the
// account, and the pipe's "cloudReloadCreds", "ssoUri" and "signInAndConnect".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FreedSecretWatch.h"
#include "HeadlessWindows.h"
#include "LogCapture.h"
#include "RecordingSignInUi.h"
#include "ScratchDir.h"
#include "SignInCloud.h"
#include "TestLocales.h"
#include "ab/ServerRecView.h"
#include "entVwr/AbAutoSignIn.h"
#include "entVwr/AbComms.h"
#include "entVwr/FabModuleAutoSignIn.h"
#include "entVwr/FabModuleHosted.h"
#include "entVwr/FabModulePortalUri.h"
#include "entVwr/FabModuleSignInAndConnect.h"
#include "entVwr/OrrinAbApp.h"
#include "entVwr/PasswordStoreMgr.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "hostedremoteaccess/SignInMgr.h"
#include "io/FdManager.h"
#include "loc/Localize.h"
#include "os/PersistentStore.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Json.h"
#include "rdr/MemOutStream.h"
#include "zitherWrapper/ChannelMessages.h"

namespace {

using entVwr::AbApp;
using entVwr::FabModuleHosted;
using entVwr::OrrinAbApp;
using hostedremoteaccess::SignInMgr;
using hostedremoteaccess::SignInUi;
using V = ztw::DataTypesVariant;

std::string methods(const std::vector<std::pair<std::string, V>>& calls) {
  std::string out;
  for (const auto& [m, v] : calls) out += (out.empty() ? "" : " ") + m;
  return out;
}

constexpr const char* kPassword = "correct horse";

// The cloud double gives the session its configuration, the account
// "ann@example.com" and a directory of two teams, the second asking for a
// second factor.
struct HostedFixture : testing::Test, hratest::SignInCloud {
  ztw::test::HeadlessWindows w;
  std::string pipe = dir / "qtmconnect.OrrinAbComms";
  std::unique_ptr<OrrinAbApp> app;
  FabModuleHosted* hosted = nullptr;
  entVwr::FabModuleSignInAndConnect* later = nullptr;

  // Set by a fixture that wants the synchronisation managers.
  static inline bool withSync = false;

  HostedFixture() {
    os::initSocketLayer();
    startCloud();
    // The module's session keeps its own credentials on the same file.
    creds.reset();
    cloud.control(
        R"({"op":"directory","reset":true,"teamList":[)"
        R"({"plan":{},"_id":"Alpha","name":"Alpha","_active":true,"_roles":["ADMIN"],"_restrictedReasons":[]},)"
        R"({"plan":{},"_id":"Bravo","name":"Bravo","_active":true,"_roles":["ADMIN"],"_restrictedReasons":["2FARequired"]}],)"
        R"("teams":{"Alpha":{"entries":["One"],"groups":[],"etag":"\"v1\""},)"
        R"("Bravo":{"entries":[],"groups":[],"etag":"\"v1\""}}})");
    AbApp::Options o;
    o.storeFolder = plat::String((dir / "ViewerStore").c_str());
    o.labelFolder = plat::String((dir / "LabelStore").c_str());
    o.makeModules = [this](AbApp* a) {
      hostedremoteaccess::AbHosted::Options h;
      h.client = caps.get();
      h.store = &store;
      h.vault = &noVault;
      h.clock = &clock;
      h.signIn.clock = &clock;
      h.signIn.providerHttp = providerClient();
      if (withSync) h = FabModuleHosted::withSync(a, std::move(h));
      try {
        hosted = std::make_unique<FabModuleHosted>(a, std::move(h)).release();
        std::make_unique<entVwr::FabModuleAutoSignIn>(a, hosted).release();
        later = std::make_unique<entVwr::FabModuleSignInAndConnect>(a, hosted).release();
        std::make_unique<entVwr::FabModuleFirstSignIn>(a, hosted).release();
      } catch (const plat::Exception& e) {
        ADD_FAILURE() << "no cloud module: " << e.msg();
      }
    };
    o.passwordFiles = &store;
    o.abCommsPath = plat::String(pipe.c_str());
    // Connection processes that only hold their pipe.
    plattest::writeFile(dir / "child.sh", "#!/bin/sh\nexec cat <&3 >/dev/null\n", 0755);
    o.launch.program = plat::String((dir / "child.sh").c_str());
    app = std::make_unique<OrrinAbApp>(std::move(o));
  }
  ~HostedFixture() override { app.reset(); }

  bool loopUntil(const std::function<bool()>& done) { return client->runUntil(done, 10000); }
  // Runs a later launch's hand-over in a thread of its own (it blocks, as a
  // launch does) until it ended and the source logged one more line; the
  // hand-over's failure, or empty.
  std::string launch(const plat::test::LogCapture& log, const char* source,
                     const std::function<void()>& handOver) {
    std::atomic<bool> done{false};
    std::string error;
    std::thread thread([&] {
      try {
        handOver();
      } catch (const plat::Exception& e) {
        error = e.msg();
      }
      done = true;
    });
    const size_t before = log.textsFrom(source).size();
    EXPECT_TRUE(loopUntil([&] { return done && log.textsFrom(source).size() > before; }))
        << "waited for the hand-over's message to be read";
    thread.join();
    return error;
  }
  SignInMgr& mgr() { return hosted->cloud().signInMgr(); }
  void signIn() {
    mgr().beginSignIn("ann@example.com", plat::SecureString(plat::String(kPassword)));
    ASSERT_TRUE(loopUntil([&] { return settledIn(SignInUi::SIGNED_IN); }))
        << "waited for the sign-in";
  }
  // The sign-in manager idle in the status, the sign-out's session deletion
  // done.
  bool settledIn(uint32_t status) {
    return mgr().getSignInStatus() == status && mgr().state() == SignInMgr::IDLE &&
           hosted->cloud().credentials().pendingDeletions() == 0;
  }
  // The directory browser, when there is one, idle.
  bool directoryIdle() {
    const hostedremoteaccess::DirBrowser* b = hosted->cloud().getDirBrowser();
    return !b || !b->fetching();
  }
};

// A popover's map as "show: condition / solution [label url] ...".
std::string popover(const V& value) {
  const V::Map& m = value.getMap();
  std::string out = m.at(V("show")).getBool() ? "shown: " : "hidden: ";
  out += std::string(m.at(V("condition")).getString().c_str()) + " / " +
         m.at(V("solution")).getString().c_str();
  for (const V& action : m.at(V("actions")).getList())
    out += std::string(" [") + action.getList()[0].getString().c_str() + " " +
           action.getList()[1].getString().c_str() + "]";
  return out;
}

// A catalogue text as the page is given it.
std::string shown(const char* key) {
  const char* text = loc::findTranslation(key, false);
  EXPECT_TRUE(text && std::string(text) != key) << key << " has no text";
  return text ? text : key;
}

TEST_F(HostedFixture, AtStartThePageHearsTheStatusAndAQuietPopoverAndBadRequestsFail) {
  ASSERT_NE(hosted, nullptr);
  const auto calls = w.received(0, FabModuleHosted::kSignInChannel);
  ASSERT_EQ(methods(calls), "signInChanged signInSignedOut updatePopover");
  EXPECT_EQ(calls[0].second.getInt32(), 0);
  EXPECT_FALSE(calls[1].second.getBool());
  const V::Map& popover = calls[2].second.getMap();
  EXPECT_FALSE(popover.at(V("show")).getBool());
  EXPECT_TRUE(popover.at(V("actions")).getList().empty());
  // The favourites are sent by the module's own label view.
  EXPECT_FALSE(w.received(0, "com.tessaly.viewer/updateFavorites").empty());
  EXPECT_EQ(methods(w.received(0, FabModuleHosted::kIsBusyChannel)), "");
  // A request of another shape is the channel's error.
  auto reply = ztw::test::decodeReply(
      w.main.call(FabModuleHosted::kSignInCbChannel, "beginSignIn", V("just one text")).reply);
  EXPECT_EQ(reply.kind, ztw::test::DecodedReply::kError);
}

TEST_F(HostedFixture, TheFocusPausesTheAccountUnlessSyncingIsForcedOn) {
  plat::test::LogCapture log("FabModuleHosted", 100);
  plat::BoolParameter& always = ab::ServerRecView::syncInBackgroundParam();
  struct Case {
    const char* always;
    bool foreground;
    bool active;
    const char* line;
  } cases[] = {
      {"0", true, true, "AddressBook entered foreground, resuming syncing"},
      {"0", false, false, "AddressBook entered background, pausing syncing"},
      {"1", false, true, "AddressBook entered background, sync override enabled"},
      {"1", true, true, "AddressBook entered foreground, sync override enabled"},
  };
  for (const Case& c : cases) {
    always.setParam(c.always, plat::kPriorityPreference);
    app->focusChanged(c.foreground);
    EXPECT_EQ(hosted->cloud().syncActive(), c.active) << c.line;
    EXPECT_EQ(log.textsFrom("FabModuleHosted").back(), c.line);
  }
  always.unset(plat::kPriorityPreference);
}

TEST_F(HostedFixture, ASignOnRedirectOutOfTurnBringsTheWindowForwardAndIsRefused) {
  plat::test::LogCapture log("FabModuleHosted", 100);
  const char* uris[] = {
      "com.tessaly.tolmarviewer.sso://localhost/other?code=c1",
      "com.tessaly.tolmarviewer.sso://localhost/login#code=c1&state=s1",
  };
  for (const char* uri : uris)
    EXPECT_EQ(
        launch(log, "FabModuleHosted", [&] { entVwr::handOverSsoUri(pipe.c_str(), uri, 5000); }),
        "")
        << uri;
  EXPECT_EQ(
      log.textsFrom("FabModuleHosted"),
      (std::vector<std::string>{"SSO URI path 'other' not handled",
                                "SSO login URL received when not in the correct sign in state"}));
  // Only the login path brings the window forward.
  EXPECT_EQ(methods(w.received(0, OrrinAbApp::kAppChannel)), "fg");
}

// A link's later launch while signed out: the window comes forward and the
// server waits, as a record of the host alone, for the sign-in; a server
// text that is no valid host is refused and the pending one stays.
TEST_F(HostedFixture, ALinkHandedOverWaitsForTheSignIn) {
  ASSERT_NE(later, nullptr);
  plat::test::LogCapture log("FabModuleSignInAndConnect", 100);
  const char* servers[] = {"host.example::5901", "-option"};
  for (const char* server : servers)
    EXPECT_EQ(launch(log, "FabModuleSignInAndConnect",
                     [&] { entVwr::handOverSignInAndConnect(pipe.c_str(), server, 5000); }),
              "")
        << server;
  const auto lines = log.textsFrom("FabModuleSignInAndConnect");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Connecting to server 'host.example::5901' after signing in");
  EXPECT_EQ(lines[1], "Not signed in");
  EXPECT_EQ(lines[2].rfind("Not connecting: ", 0), 0u) << lines[2];
  EXPECT_EQ(later->state(), entVwr::FabModuleSignInAndConnect::kWaitSignIn);
  ASSERT_TRUE(later->pending());
  EXPECT_STREQ(later->pending()->host(), "host.example::5901");
  EXPECT_TRUE(later->pending()->hasField("NoPersist"));
  EXPECT_EQ(methods(w.received(0, OrrinAbApp::kAppChannel)), "fg fg");
  EXPECT_TRUE(app->childMgr().children().empty());
}

// The page signs in and out on its channel: it hears the status, the
// account, the directory's work and the popover at each step, and the
// sign-out leaves no error in the log. The password leaves the channel's
// value for a secure string: no copy of it is freed unwiped on the way.
TEST_F(HostedFixture, ThePageSignsInAndOutOnItsChannelAndHearsEachStep) {
  ASSERT_NE(hosted, nullptr);
  loctest::LocaleParamScope locale("en_US");
  plat::test::LogCapture log("*", 100);
  app->focusChanged(true);
  w.clearSent();
  // Made outside the watch: the test's own copy.
  const ztw::test::Bytes signIn =
      ztw::test::encodeCall("beginSignIn", V(V::List{V("ann@example.com"), V(kPassword)}));
  int freedUnwiped = 0;
  ztw::test::HeadlessEngine::Delivery d;
  {
    plat::test::FreedSecretWatch watch({kPassword});
    d = w.main.deliver(FabModuleHosted::kSignInCbChannel, signIn);
    freedUnwiped = watch.hits();
  }
  EXPECT_EQ(ztw::test::decodeReply(d.reply).kind, ztw::test::DecodedReply::kSuccess);
  if (plat::test::FreedSecretWatch::available()) EXPECT_EQ(freedUnwiped, 0);
  ASSERT_TRUE(loopUntil([&] { return settledIn(SignInUi::SIGNED_IN); }))
      << "waited for the sign-in, the page heard: "
      << methods(w.received(0, FabModuleHosted::kSignInChannel));
  ASSERT_TRUE(loopUntil([&] {
    return directoryIdle() && hosted->cloud().getDirBrowser()->teams().size() == 2;
  })) << "waited for the directory's teams";

  auto calls = w.received(0, FabModuleHosted::kSignInChannel);
  ASSERT_GE(calls.size(), 3u) << methods(calls);
  EXPECT_EQ(calls[0].first, "signInChanged");
  EXPECT_EQ(calls[0].second.getInt32(), static_cast<int32_t>(SignInUi::SIGNED_IN));
  EXPECT_EQ(calls[1].first, "signInSignedIn");
  EXPECT_STREQ(calls[1].second.getList()[0].getString().c_str(), "ann@example.com");
  EXPECT_EQ(calls.back().first, "updatePopover");
  // The second team asks for a second factor.
  EXPECT_EQ(popover(calls.back().second),
            "shown: " + shown("hostedremoteaccess_mandatory2fa") + " /  [" +
                shown("hostedremoteaccess_mandatory2fa_link") + " app://open2FAHelp] [" +
                shown("hostedremoteaccess_mandatory2fa_reauth_link") + " app://manualReauth]");
  // The fetch made the directory busy, and its end idle again.
  const auto busy = w.received(0, FabModuleHosted::kIsBusyChannel);
  ASSERT_GE(busy.size(), 2u) << methods(busy);
  EXPECT_EQ(busy.front().first, "isBusy");
  EXPECT_TRUE(busy.front().second.getBool());
  EXPECT_FALSE(busy.back().second.getBool());

  w.clearSent();
  EXPECT_EQ(
      ztw::test::decodeReply(w.main.call(FabModuleHosted::kSignInCbChannel, "signOut", V()).reply)
          .kind,
      ztw::test::DecodedReply::kSuccess);
  ASSERT_TRUE(loopUntil([&] { return settledIn(SignInUi::NOT_SIGNED_IN); }))
      << "waited for the sign-out";
  calls = w.received(0, FabModuleHosted::kSignInChannel);
  EXPECT_EQ(methods(calls), "signInChanged signInSignedOut updatePopover signInSignedOut");
  EXPECT_EQ(calls[0].second.getInt32(), static_cast<int32_t>(SignInUi::NOT_SIGNED_IN));
  EXPECT_EQ(popover(calls[2].second), "hidden:  / ");
  EXPECT_EQ(hosted->cloud().getDirBrowser(), nullptr);
  const auto errors = log.textsFrom("FabModuleHosted");
  EXPECT_EQ(
      std::count(errors.begin(), errors.end(), "Unexpected dirBrowserChanged() when not signed in"),
      0);
}

// A connection process that stored new credentials says "cloudReloadCreds"
// on the pipe: the module reads them, and the page hears it is signed in.
TEST_F(HostedFixture, CredentialsStoredElsewhereAreReadOnThePipesWord) {
  ASSERT_NE(hosted, nullptr);
  plat::test::LogCapture log("*", 100);
  // The other process's credentials, on the same file.
  creds =
      std::make_unique<hostedremoteaccess::CCredentials>(caps.get(), &cache, 0, &noVault, &clock);
  hratest::RecordingSignInUi other;
  SignInMgr::Options o;
  o.providerHttp = providerClient();
  o.clock = &clock;
  auto elsewhere = std::make_unique<SignInMgr>(
      *creds, other, hostedremoteaccess::AbHosted::kSsoScheme, std::move(o));
  elsewhere->beginSignIn("ann@example.com", plat::SecureString(plat::String(kPassword)));
  ASSERT_TRUE(loopUntil([&] {
    return elsewhere->getSignInStatus() == SignInUi::SIGNED_IN &&
           elsewhere->state() == SignInMgr::IDLE;
  })) << "waited for the other process's sign-in, it heard: "
      << hratest::joined(other.calls);
  EXPECT_EQ(mgr().getSignInStatus(), SignInUi::NOT_SIGNED_IN);

  w.clearSent();
  EXPECT_EQ(launch(log, "SignInMgr",
                   [&] {
                     entVwr::AbCommsClientHelper pipeClient(pipe.c_str(), ::geteuid(), 5000);
                     pipeClient.send("cloudReloadCreds");
                   }),
            "");
  EXPECT_EQ(log.textsFrom("SignInMgr").back(), "Reloading credentials from disk");
  EXPECT_EQ(mgr().getSignInStatus(), SignInUi::SIGNED_IN);
  const auto calls = w.received(0, FabModuleHosted::kSignInChannel);
  ASSERT_GE(calls.size(), 2u) << methods(calls);
  EXPECT_EQ(calls[0].first, "signInChanged");
  EXPECT_EQ(calls[0].second.getInt32(), static_cast<int32_t>(SignInUi::SIGNED_IN));
  EXPECT_EQ(calls[1].first, "signInSignedIn");
  EXPECT_STREQ(calls[1].second.getList()[0].getString().c_str(), "ann@example.com");
  ASSERT_TRUE(loopUntil([&] { return directoryIdle(); })) << "waited for the directory";
  app.reset();
  elsewhere.reset();
}

// The link of a launch that found no address book and became this one
// goes to the module directly, and waits for the sign-in as a handed-over
// link does; its parameters stay with it.
TEST_F(HostedFixture, TheLinkOfALaunchThatBecameTheAddressBookWaitsForTheSignIn) {
  ASSERT_NE(later, nullptr);
  plat::test::LogCapture log("FabModuleSignInAndConnect", 100);
  vwr::ServerRec link;
  link.setHost("host.example::5901");
  link.setField("Quality", "Medium");
  app->connectLaunchTarget(link, true);
  EXPECT_EQ(log.textsFrom("FabModuleSignInAndConnect"),
            (std::vector<std::string>{"Connecting to server 'host.example::5901' after signing in",
                                      "Not signed in"}));
  EXPECT_EQ(later->state(), entVwr::FabModuleSignInAndConnect::kWaitSignIn);
  EXPECT_TRUE(app->childMgr().children().empty());
  signIn();
  ASSERT_TRUE(loopUntil([&] { return !app->childMgr().children().empty(); }))
      << "waited for the connection after the sign-in";
  const auto& record = app->childMgr().children().front()->record();
  EXPECT_STREQ(record->host(), "host.example::5901");
  EXPECT_STREQ(record->getField("Quality"), "Medium");
  EXPECT_TRUE(record->hasField("NoPersist"));
  app->childMgr().closeAll();
}

// A link's later launch while signed in: the account signs out first (the
// saved passwords stay: the text is someone else's), and the server is
// connected, as a record never saved, only after the next sign-in.
// The page's answer to a call that waits for one.
ztw::test::Bytes answerBytes(const V& value) {
  rdr::MemOutStream out;
  ztw::writeSuccessReply(out, value);
  return ztw::test::Bytes(out.data(), out.data() + out.length());
}

// A link handed over while signed in asks the main window first: yes signs
// out and connects after the next sign-in, the saved passwords kept; no (or
// a page that cannot answer) keeps the account signed in and drops the link.
TEST_F(HostedFixture, ALinkWhileSignedInAsksFirstAndWaitsForAFreshSignIn) {
  ASSERT_NE(later, nullptr);
  entVwr::PasswordStoreMgr::storeParam().setParam("File", plat::kPriorityPreference);
  app->passwords().store().set("kept-entry", "kept");
  struct Answer {
    const char* name;
    bool ok;  // false: the page went without an answer
    V value;
    bool signsOut;
  };
  const Answer answers[] = {
      {"no", true, V(false), false},
      {"no page", false, V(), false},
      {"not a bool", true, V("yes"), false},
      {"yes", true, V(true), true},
  };
  signIn();
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.name);
    plat::test::LogCapture log("FabModuleSignInAndConnect", 100);
    w.clearSent();
    EXPECT_EQ(launch(log, "FabModuleSignInAndConnect",
                     [&] { entVwr::handOverSignInAndConnect(pipe.c_str(), "host.example::5901"); }),
              "");
    EXPECT_EQ(later->state(), entVwr::FabModuleSignInAndConnect::kAskSignOut);
    const auto asked = w.received(0, FabModuleHosted::kSignInChannel);
    ASSERT_EQ(methods(asked), "askSignOutForLink");
    EXPECT_STREQ(asked[0].second.getString().c_str(), "host.example::5901");
    // Nothing happens before the answer.
    client->runUntil([] { return false; }, 200);
    EXPECT_EQ(mgr().getSignInStatus(), SignInUi::SIGNED_IN);
    ASSERT_TRUE(w.main.answerCall(a.ok, a.ok ? answerBytes(a.value) : ztw::test::Bytes()));
    if (!a.signsOut) {
      EXPECT_EQ(later->state(), entVwr::FabModuleSignInAndConnect::kIdle);
      EXPECT_EQ(later->pending().get(), nullptr);
      client->runUntil([] { return false; }, 200);
      EXPECT_EQ(mgr().getSignInStatus(), SignInUi::SIGNED_IN);
      EXPECT_TRUE(app->childMgr().children().empty());
      continue;
    }
    EXPECT_TRUE(loopUntil([&] {
      return later->state() == entVwr::FabModuleSignInAndConnect::kWaitSignIn;
    })) << "waited for the sign-out";
    EXPECT_EQ(mgr().getSignInStatus(), SignInUi::NOT_SIGNED_IN);
    EXPECT_TRUE(app->childMgr().children().empty());
    signIn();
    ASSERT_TRUE(loopUntil([&] { return !app->childMgr().children().empty(); }))
        << "waited for the connection after the sign-in";
    EXPECT_EQ(
        log.textsFrom("FabModuleSignInAndConnect"),
        (std::vector<std::string>{"Connecting to server 'host.example::5901' after signing in",
                                  "Now signed out", "Signed in, connect to the server"}));
  }
  EXPECT_EQ(later->state(), entVwr::FabModuleSignInAndConnect::kIdle);
  const auto& record = app->childMgr().children().front()->record();
  EXPECT_STREQ(record->host(), "host.example::5901");
  EXPECT_TRUE(record->hasField("NoPersist"));
  EXPECT_TRUE(app->passwords().store().has("kept-entry"));
  app->childMgr().closeAll();
  entVwr::PasswordStoreMgr::storeParam().unset(plat::kPriorityPreference);
}

// What "-signInToken" leaves for the address book, set before the fixture
// makes its modules (the automatic sign-in's timer starts with them).
struct TokenGiven {
  static constexpr const char* kToken = "pt-ann-0001";
  TokenGiven() {
    entVwr::AutoSignInRequest& r = entVwr::autoSignInRequest();
    r = entVwr::AutoSignInRequest();
    r.requested = true;
    r.token = plat::SecureString(plat::String(kToken));
    r.firstSignInPending = true;
  }
  ~TokenGiven() { entVwr::autoSignInRequest() = entVwr::AutoSignInRequest(); }
};
struct TokenFixture : TokenGiven, HostedFixture {};

// A program started with a sign-in token the service accepts signs in on
// the loop's first turn, without a prompt, and the page hears it; the token
// is gone afterwards, and the first sign-in is declined by the main window
// (the flag stays for nobody).
TEST_F(TokenFixture, ASignInTokenSignsInAtStart) {
  ASSERT_NE(hosted, nullptr);
  plat::test::LogCapture log("*", 100);
  cloud.control(R"({"op":"auth","partialTokens":{"pt-ann-0001":"ann@example.com"}})");
  w.clearSent();
  ASSERT_TRUE(loopUntil([&] { return settledIn(SignInUi::SIGNED_IN); }))
      << "waited for the token's sign-in, the page heard: "
      << methods(w.received(0, FabModuleHosted::kSignInChannel));
  const auto calls = w.received(0, FabModuleHosted::kSignInChannel);
  ASSERT_GE(calls.size(), 2u) << methods(calls);
  EXPECT_EQ(calls[0].first, "signInChanged");
  EXPECT_EQ(calls[1].first, "signInSignedIn");
  EXPECT_STREQ(calls[1].second.getList()[0].getString().c_str(), "ann@example.com");
  EXPECT_TRUE(entVwr::autoSignInRequest().token.isNull());
  EXPECT_TRUE(entVwr::autoSignInRequest().firstSignInPending);
  for (const std::string& line : log.lines())
    EXPECT_EQ(line.find(TokenGiven::kToken), std::string::npos) << line;
  ASSERT_TRUE(loopUntil([&] { return directoryIdle(); })) << "waited for the directory";
}

// A token while signed in already signs nobody in again: a module made
// once the account is signed in, as if the program had started so.
TEST_F(HostedFixture, ASignInTokenWhileSignedInDoesNothing) {
  ASSERT_NE(hosted, nullptr);
  signIn();
  plat::test::LogCapture log("FabModuleAutoSignIn", 100);
  TokenGiven token;
  std::make_unique<entVwr::FabModuleAutoSignIn>(app.get(), hosted).release();
  ASSERT_TRUE(loopUntil([&] { return entVwr::autoSignInRequest().token.isNull(); }))
      << "waited for the automatic sign-in";
  EXPECT_EQ(log.textsFrom("FabModuleAutoSignIn"),
            (std::vector<std::string>{"Signed in already: the sign-in token is not used"}));
  EXPECT_EQ(mgr().state(), SignInMgr::IDLE);
  EXPECT_EQ(mgr().getSignInStatus(), SignInUi::SIGNED_IN);
  ASSERT_TRUE(loopUntil([&] { return directoryIdle(); })) << "waited for the directory";
}

struct FirstSignInCalls : entVwr::AbFirstSignIn::Callback {
  bool want = true;
  int asked = 0, told = 0;
  bool wanted() override {
    asked++;
    return want;
  }
  void firstSignIn() override { told++; }
};

// Already signed in when the module starts: the check at "started" reports
// the first sign-in once, and no later sign-in reports another; a callback
// that does not want it leaves the flag for a later one.
TEST_F(TokenFixture, TheFirstSignInIsReportedOnce) {
  ASSERT_NE(hosted, nullptr);
  cloud.control(R"({"op":"auth","partialTokens":{"pt-ann-0001":"ann@example.com"}})");
  ASSERT_TRUE(loopUntil([&] { return settledIn(SignInUi::SIGNED_IN); }))
      << "waited for the token's sign-in";
  FirstSignInCalls declines;
  declines.want = false;
  entVwr::AbFirstSignIn notWanted(&declines, hosted->cloud());
  notWanted.check();
  EXPECT_EQ(declines.told, 0);
  EXPECT_TRUE(entVwr::autoSignInRequest().firstSignInPending);

  FirstSignInCalls calls;
  entVwr::AbFirstSignIn first(&calls, hosted->cloud());
  first.check();
  EXPECT_EQ(calls.told, 1);
  EXPECT_FALSE(entVwr::autoSignInRequest().firstSignInPending);
  mgr().signOut();
  ASSERT_TRUE(loopUntil([&] { return settledIn(SignInUi::NOT_SIGNED_IN); }))
      << "waited for the sign-out";
  signIn();
  first.check();
  EXPECT_EQ(calls.told, 1);
  ASSERT_TRUE(loopUntil([&] { return directoryIdle(); })) << "waited for the directory";
}

// An account that must accept the terms: the page has no prompt for them,
// so the attempt is cancelled and the page told, in words, where to accept
// them; sign-in and sign-out work again afterwards.
TEST_F(HostedFixture, AnAccountThatMustAcceptTheTermsIsToldAndCanSignInAgain) {
  ASSERT_NE(hosted, nullptr);
  loctest::LocaleParamScope locale("en_US");
  w.clearSent();
  mgr().beginSignIn("dormant@example.com", plat::SecureString(plat::String("dormant pass")));
  ASSERT_TRUE(loopUntil([&] {
    return methods(w.received(0, FabModuleHosted::kSignInChannel)).find("signInFailed") !=
           std::string::npos;
  })) << "waited for the failure, the page heard: "
      << methods(w.received(0, FabModuleHosted::kSignInChannel));
  std::string error;
  for (const auto& [m, v] : w.received(0, FabModuleHosted::kSignInChannel))
    if (m == "signInFailed") error = v.getMap().at(V("error")).getString().c_str();
  EXPECT_EQ(error, shown("ab_signin_accept_terms"));
  EXPECT_EQ(mgr().state(), SignInMgr::IDLE);
  EXPECT_EQ(mgr().getSignInStatus(), SignInUi::NOT_SIGNED_IN);
  ASSERT_TRUE(loopUntil([&] { return settledIn(SignInUi::NOT_SIGNED_IN); }))
      << "waited for the refused session's deletion";
  signIn();
  mgr().signOut();
  ASSERT_TRUE(loopUntil([&] { return settledIn(SignInUi::NOT_SIGNED_IN); }))
      << "waited for the sign-out";
}

// The page leaves the dialog at the second factor: "cancelSignIn" ends the
// attempt, so the next sign-in is taken rather than refused while the
// factors' window is open; with nothing under way it does nothing.
TEST_F(HostedFixture, ALeftSignInEndsSoTheNextOneIsTaken) {
  ASSERT_NE(hosted, nullptr);
  plat::test::LogCapture log("*", 100);
  auto cancel = [&] {
    return ztw::test::decodeReply(
               w.main.call(FabModuleHosted::kSignInCbChannel, "cancelSignIn", V()).reply)
        .kind;
  };
  EXPECT_EQ(cancel(), ztw::test::DecodedReply::kSuccess);
  mgr().beginSignIn("factors@example.com", plat::SecureString(plat::String("factor pass")));
  ASSERT_TRUE(loopUntil([&] {
    return methods(w.received(0, FabModuleHosted::kSignInChannel))
               .find("signInSecondFactorsRequired") != std::string::npos;
  })) << "waited for the factors, the page heard: "
      << methods(w.received(0, FabModuleHosted::kSignInChannel));
  EXPECT_EQ(cancel(), ztw::test::DecodedReply::kSuccess);
  EXPECT_EQ(mgr().state(), SignInMgr::IDLE);
  const ztw::test::Bytes signIn =
      ztw::test::encodeCall("beginSignIn", V(V::List{V("ann@example.com"), V(kPassword)}));
  w.main.deliver(FabModuleHosted::kSignInCbChannel, signIn);
  ASSERT_TRUE(loopUntil([&] { return settledIn(SignInUi::SIGNED_IN); }))
      << "waited for the second sign-in";
  EXPECT_STREQ(mgr().email().c_str(), "ann@example.com");
  // Signed in, nothing is under way: it changes nothing.
  EXPECT_EQ(cancel(), ztw::test::DecodedReply::kSuccess);
  EXPECT_EQ(mgr().getSignInStatus(), SignInUi::SIGNED_IN);
  const auto errors = log.textsFrom("SignInMgr");
  for (const std::string& e : errors) EXPECT_EQ(e.find("Internal error"), std::string::npos) << e;
}

// The device page's "Resend message" sends the approval e-mail again while
// it is awaited; before and after, it does nothing.
TEST_F(HostedFixture, TheDeviceApprovalIsSentAgainOnlyWhileAwaited) {
  ASSERT_NE(hosted, nullptr);
  plat::test::LogCapture log("*", 100);
  cloud.control(R"({"op":"auth","pollsUntilActive":1000000})");
  auto resend = [&] {
    return ztw::test::decodeReply(
               w.main.call(FabModuleHosted::kSignInCbChannel, "resendDeviceAuth", V()).reply)
        .kind;
  };
  auto sent = [&] {
    auto reply = cloud.control(R"({"op":"auth"})");
    int64_t n = 0;
    for (const plat::JsonMember& m : reply->get("preauth")->asObject().members())
      n += m.value->asObject().get("sent")->asNumber().value();
    return n;
  };
  EXPECT_EQ(resend(), ztw::test::DecodedReply::kSuccess);
  mgr().beginSignIn("factors@example.com", plat::SecureString(plat::String("factor pass")));
  ASSERT_TRUE(loopUntil([&] { return sent() == 1; })) << "waited for the approval message";
  EXPECT_EQ(resend(), ztw::test::DecodedReply::kSuccess);
  ASSERT_TRUE(loopUntil([&] { return sent() == 2; })) << "waited for the second message";
  EXPECT_EQ(mgr().state(), SignInMgr::SIGN_IN_CONTINUE);
  const auto errors = log.textsFrom("SignInMgr");
  for (const std::string& e : errors) EXPECT_EQ(e.find("Internal error"), std::string::npos) << e;
}

struct SyncWanted {
  SyncWanted() { HostedFixture::withSync = true; }
  ~SyncWanted() { HostedFixture::withSync = false; }
};
struct SyncFixture : SyncWanted, HostedFixture {};

// With the managers in place, a record the main window saves while signed
// in reaches the cloud address book, and signing out forgets the records
// the cloud holds; the views use the files again when the module goes.
TEST_F(SyncFixture, TheManagersStandBetweenTheViewsAndTheFiles) {
  ASSERT_NE(hosted, nullptr);
  EXPECT_NE(app->view().store(), &app->store());
  EXPECT_NE(app->labelView().store(), &app->labelStore());
  app->focusChanged(true);
  signIn();
  vwr::ServerRec record;
  record.ensureUuid();
  record.setHost("synced.example");
  ASSERT_TRUE(app->view().addUserRec(record));
  // Its file takes the cloud's tag once the write is answered.
  vwr::ServerRecs files;
  ASSERT_TRUE(loopUntil([&] {
    files.clear();
    app->store().loadAll(files);
    return files.size() == 1 && files[0]->getField("Sequence");
  })) << "waited for the record's tag from the cloud";
  plat::SharedPtr<plat::JsonObject> reply = cloud.control(R"({"op":"addressbook"})");
  EXPECT_NE(std::string(plat::JsonValue::toString(*reply).c_str()).find("synced.example"),
            std::string::npos);
  mgr().signOut();
  ASSERT_TRUE(loopUntil([&] { return settledIn(SignInUi::NOT_SIGNED_IN); }))
      << "waited for the sign-out";
  ASSERT_TRUE(loopUntil([&] { return directoryIdle(); })) << "waited for the directory";
  files.clear();
  app->store().loadAll(files);
  EXPECT_TRUE(files.empty()) << "the cloud's record stayed after the sign-out";
}

// The portal links: each page through the browser (recorded here), none
// without a portal address or for one that is no web page; a team page
// only for a team whose roles allow it, and the page hears which are.
TEST_F(HostedFixture, PortalLinksOpenOnlyWhatTheAccountMayOpen) {
  ASSERT_NE(hosted, nullptr);
  std::vector<std::string> opened;
  std::make_unique<entVwr::FabModulePortalUri>(app.get(), hosted, [&](const char* url) {
    opened.push_back(url);
    return true;
  }).release();
  const char* ch = entVwr::FabModulePortalUri::kChannel;
  auto answer = [&](const char* method) {
    auto r = ztw::test::decodeReply(w.main.call(ch, method, V()).reply);
    return r.kind == ztw::test::DecodedReply::kSuccess && r.result.getBool();
  };
  // Over the cloud configuration's own value, whatever its priority.
  constexpr int kOverVendor = plat::kPriorityPolicy + 10;
  plat::ConfigParameter* portal = plat::Configuration::global()->find("_PortalUri");
  ASSERT_NE(portal, nullptr);
  portal->setParam("", kOverVendor);
  EXPECT_FALSE(answer("openPortal"));
  EXPECT_FALSE(answer("openProfile"));
  portal->setParam("mailto:someone@example.com", kOverVendor);
  EXPECT_FALSE(answer("openPortal")) << "a portal that is no web page was opened";
  portal->setParam("https://portal.example", kOverVendor);
  EXPECT_TRUE(answer("openPortal"));
  EXPECT_TRUE(answer("openSecurity"));
  EXPECT_FALSE(answer("openAudit")) << "signed out";
  EXPECT_NE(ztw::test::decodeReply(w.main.call(ch, "openElsewhere", V()).reply).kind,
            ztw::test::DecodedReply::kSuccess);
  // An account whose one team it may only audit.
  cloud.control(
      R"({"op":"directory","reset":true,"teamList":[)"
      R"({"plan":{},"_id":"Audit1","name":"Audit","_active":true,"_roles":["TEAM_AUDIT"],"_restrictedReasons":[]}],)"
      R"("teams":{"Audit1":{"entries":[],"groups":[],"etag":"\"v1\""}}})");
  w.clearSent();
  signIn();
  ASSERT_TRUE(loopUntil([&] {
    return directoryIdle() && hosted->cloud().getDirBrowser()->teams().size() == 1;
  })) << "waited for the directory's teams";
  const auto sent = w.received(0, ch);
  ASSERT_FALSE(sent.empty());
  const auto& flags = sent.back().second.getList();
  EXPECT_FALSE(flags[0].getBool());
  EXPECT_TRUE(flags[1].getBool());
  EXPECT_FALSE(answer("openPeople"));
  EXPECT_TRUE(answer("openAudit"));
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://portal.example", "https://portal.example/security",
                                      "https://portal.example/teams/Audit1/audit_logs"}));
  portal->unset(kOverVendor);
}

}  // namespace
