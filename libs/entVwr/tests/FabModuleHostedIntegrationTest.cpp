// The address book's cloud module on a headless engine, with the
// address-book pipe in the test's own folder: what the page hears at start,
// the sign-in requests it makes, the window's focus pausing the account, and
// the pipe's "ssoUri" and "signInAndConnect".
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CloudCapsFixture.h"
#include "HeadlessWindows.h"
#include "LogCapture.h"
#include "ScratchDir.h"
#include "ab/ServerRecView.h"
#include "entVwr/AbComms.h"
#include "entVwr/FabModuleHosted.h"
#include "entVwr/FabModuleSignInAndConnect.h"
#include "entVwr/OrrinAbApp.h"
#include "entVwr/PasswordStoreMgr.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "hostedremoteaccess/SignInMgr.h"
#include "io/FdManager.h"
#include "os/PersistentStore.h"
#include "os/SocketUtil.h"
#include "plat/ConfigParameter.h"

namespace {

using entVwr::AbApp;
using entVwr::FabModuleHosted;
using entVwr::OrrinAbApp;
using V = ztw::DataTypesVariant;

std::string methods(const std::vector<std::pair<std::string, V>>& calls) {
  std::string out;
  for (const auto& [m, v] : calls) out += (out.empty() ? "" : " ") + m;
  return out;
}

// The cloud double gives the session a configuration; no test here reaches
// the service.
struct HostedFixture : testing::Test, hratest::CloudCaps {
  ztw::test::HeadlessWindows w;
  plattest::ScratchDir dir;
  os::PersistentStoreFile files{dir.path().c_str()};
  hostedremoteaccess::CloudTokenVault noVault{false};
  std::string pipe = dir / "qtmconnect.OrrinAbComms";
  std::unique_ptr<OrrinAbApp> app;
  FabModuleHosted* hosted = nullptr;
  entVwr::FabModuleSignInAndConnect* later = nullptr;

  HostedFixture() {
    os::initSocketLayer();
    startCloud();
    AbApp::Options o;
    o.storeFolder = plat::String((dir / "ViewerStore").c_str());
    o.labelFolder = plat::String((dir / "LabelStore").c_str());
    o.makeModules = [this](AbApp* a) {
      hostedremoteaccess::AbHosted::Options h;
      h.client = caps.get();
      h.store = &files;
      h.vault = &noVault;
      try {
        hosted = std::make_unique<FabModuleHosted>(a, std::move(h)).release();
        later = std::make_unique<entVwr::FabModuleSignInAndConnect>(a, hosted).release();
      } catch (const plat::Exception& e) {
        ADD_FAILURE() << "no cloud module: " << e.msg();
      }
    };
    o.passwordFiles = &files;
    o.abCommsPath = plat::String(pipe.c_str());
    // Connection processes that only hold their pipe.
    plattest::writeFile(dir / "child.sh", "#!/bin/sh\nexec cat <&3 >/dev/null\n", 0755);
    o.launch.program = plat::String((dir / "child.sh").c_str());
    app = std::make_unique<OrrinAbApp>(std::move(o));
  }
  ~HostedFixture() override { app.reset(); }

  bool loopUntil(const std::function<bool()>& done) { return client->runUntil(done, 10000); }
  hostedremoteaccess::SignInMgr& signInMgr() { return hosted->cloud().signInMgr(); }
  // With the double's own account.
  void signIn() {
    signInMgr().beginSignIn("ann@example.com", plat::SecureString(plat::String("correct horse")));
    ASSERT_TRUE(loopUntil([&] {
      return signInMgr().getSignInStatus() == hostedremoteaccess::SignInUi::SIGNED_IN &&
             signInMgr().state() == hostedremoteaccess::SignInMgr::IDLE;
    })) << "waited for the sign-in";
  }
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
};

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

// A link's later launch while signed in: the account signs out first (the
// saved passwords stay: the text is someone else's), and the server is
// connected, as a record never saved, only after the next sign-in.
TEST_F(HostedFixture, ALinkWhileSignedInWaitsForAFreshSignIn) {
  ASSERT_NE(later, nullptr);
  caps->recordUri(0, cloud.accountUri("auth").c_str(), 300, hostedremoteaccess::CapsParams());
  entVwr::PasswordStoreMgr::storeParam().setParam("File", plat::kPriorityPreference);
  app->passwords().store().set("kept-entry", "kept");
  signIn();
  plat::test::LogCapture log("FabModuleSignInAndConnect", 100);
  EXPECT_EQ(launch(log, "FabModuleSignInAndConnect",
                   [&] { entVwr::handOverSignInAndConnect(pipe.c_str(), "host.example::5901"); }),
            "");
  EXPECT_TRUE(loopUntil([&] {
    return later->state() == entVwr::FabModuleSignInAndConnect::kWaitSignIn;
  })) << "waited for the sign-out";
  EXPECT_EQ(signInMgr().getSignInStatus(), hostedremoteaccess::SignInUi::NOT_SIGNED_IN);
  EXPECT_TRUE(app->childMgr().children().empty());
  signIn();
  ASSERT_TRUE(loopUntil([&] { return !app->childMgr().children().empty(); }))
      << "waited for the connection after the sign-in";
  EXPECT_EQ(log.textsFrom("FabModuleSignInAndConnect"),
            (std::vector<std::string>{"Connecting to server 'host.example::5901' after signing in",
                                      "Now signed out", "Signed in, connect to the server"}));
  EXPECT_EQ(later->state(), entVwr::FabModuleSignInAndConnect::kIdle);
  const auto& record = app->childMgr().children().front()->record();
  EXPECT_STREQ(record->host(), "host.example::5901");
  EXPECT_TRUE(record->hasField("NoPersist"));
  EXPECT_TRUE(app->passwords().store().has("kept-entry"));
  app->childMgr().closeAll();
  entVwr::PasswordStoreMgr::storeParam().unset(plat::kPriorityPreference);
}

}  // namespace
