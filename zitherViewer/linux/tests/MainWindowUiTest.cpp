// qtmconnect started as a new user starts it: the main window with its
// start-up dialogue, its looks, and a connection typed into the app bar.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "MainWindowSteps.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using uitest::waitForDrawing;
using uitesthelp::passStartUpDialogue;
using uitesthelp::waitForControl;
using Peer = ScriptedRfbServer::Peer;

int run(const std::string& command) { return std::system(command.c_str()); }

TEST(MainWindow, NewUserSeesTheMainWindowInEachThemeAndLanguage) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  // The page takes its language from the process's locale; the French one
  // is made here, as the machine may have none but C.
  const std::string locales = uitest::testLocales();
  ASSERT_FALSE(locales.empty()) << "localedef could not make the test locales";
  struct Case {
    std::vector<std::string> env;
    const char* shot;
    const char* greeting;  // the home page's title
  };
  const Case cases[] = {
      {{}, "main-window-light.png", "Welcome"},
      {{"GTK_THEME=Adwaita:dark"}, "main-window-dark.png", "Welcome"},
      {{"LOCPATH=" + locales, "LANG=fr_FR.UTF-8"}, "main-window-fr.png", "Bienvenue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    uitest::AppRun app(x, {true, {}, c.env});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    // First the welcome, over the frame; nobody is asked to sign in, the
    // app bar offers it.
    ASSERT_TRUE(waitForControl(app, "onboardingDialog")) << app.log();
    ASSERT_TRUE(waitForControl(app, "sideBarHomeButton")) << app.log();
    const std::string start = app.linkCommand("dialogs");
    EXPECT_EQ(start.find("signInDialog:"), std::string::npos) << start;
    EXPECT_NE(start.find("signInPopUpButton:"), std::string::npos) << start;
    if (c.env.empty()) {
      waitForDrawing(x.display(), window);
      EXPECT_TRUE(uitest::saveWindowPng(
          x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/main-window-onboarding.png"));
    }
    passStartUpDialogue(app);
    waitForDrawing(x.display(), window);
    EXPECT_TRUE(
        uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + c.shot));
    std::string greeting = app.linkCommand("state homeWelcomeTitle");
    EXPECT_NE(greeting.find(std::string("\nlabel ") + c.greeting + "\n"), std::string::npos)
        << greeting;
    std::string home = app.linkCommand("dialogs");
    EXPECT_NE(home.find("homePage:"), std::string::npos) << home;
    EXPECT_NE(home.find("appBarDeviceSearchBar:"), std::string::npos) << home;
    EXPECT_TRUE(app.running()) << app.log();
    EXPECT_EQ(app.log().find("Start-up:"), std::string::npos) << app.log();
  }
}

// A new user leaves the first-start tip "Three easy ways to Start" without
// its Finish: Escape, or a click beside its bubble (on the dimmed page),
// closes it, and the next start does not show it again.
TEST(MainWindow, TheHomeTipEndsForGoodWithEscapeOrAClickBesideIt) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  struct Case {
    bool escape;
    std::vector<std::string> env;
    const char* shot;
  };
  const Case cases[] = {{true, {}, "home-tip-closed-light.png"},
                        {false, {"GTK_THEME=Adwaita:dark"}, "home-tip-closed-dark.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escape ? "Escape" : "a click beside the bubble");
    uitest::Profile profile;
    std::vector<std::string> env = c.env;
    env.push_back(profile.env());
    {
      uitest::AppRun app(x, {true, {}, env});
      const unsigned long window = app.waitForWindow();
      ASSERT_NE(window, 0u) << app.log();
      ASSERT_TRUE(waitForControl(app, "onboardingDialog")) << app.log();
      EXPECT_EQ(app.linkCommand("click onboardingCloseButton"), "1\n\n");
      ASSERT_TRUE(waitForControl(app, "homeTip1Next")) << app.log();
      ASSERT_TRUE(uitest::xdotool(x, "windowactivate --sync " + std::to_string(window)));
      if (c.escape) {
        ASSERT_TRUE(uitest::xdotool(x, "key Escape"));
      } else {
        // Low on the page, far from the bubble and the ways to start.
        int tx = 0, ty = 0;
        ASSERT_TRUE(uitest::pressPoint(app, "homeTip1Next", tx, ty));
        ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                           std::to_string(tx) + " " + std::to_string(ty + 250) +
                                           " click 1"));
      }
      ASSERT_TRUE(uitesthelp::waitForControlGone(app, "homeTipsOverlay"))
          << "waited for the home tip to close\n"
          << app.lastControls();
      uitesthelp::settledScreenshot(x, window, c.shot);
    }
    uitest::AppRun again(x, {true, {}, env});
    ASSERT_NE(again.waitForWindow(), 0u) << again.log();
    ASSERT_TRUE(waitForControl(again, "homeConnectionButton")) << again.log();
    EXPECT_FALSE(waitForControl(again, "homeTipsOverlay", 30))
        << "the home tip came back at the next start";
  }
}

TEST(MainWindow, AnAddressTypedIntoTheAppBarReachesTheServer) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  std::atomic<bool> connected{false};
  server.run([&connected](Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1);
    connected = true;
    vwrtest::readUntilUpdateRequest(peer);
    peer.closeReason("Server shutting down", 3, "ServerShutdown");
    vwrtest::readUntilClosed(peer);
  });
  // The parameter goes on to each connection process; only the warning
  // about an unencrypted server, which needs its prompt, is switched off.
  uitest::AppRun app(x, {true, {"WarnUnencrypted=0"}});
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  passStartUpDialogue(app);

  const std::string field = "appBarDeviceSearchBarTOLMARTextFieldTextField";
  // Clicked, typed and entered as a user does, blanks included.
  const std::string address = "  127.0.0.1::" + std::to_string(server.port()) + " ";
  ASSERT_TRUE(uitest::clickThenType(app, x, field, "type --delay 20 '" + address + "'"));
  ASSERT_EQ(run("DISPLAY=" + x.display() + " xdotool key Return"), 0);

  ASSERT_TRUE(uitest::iterateUntil([&] { return connected.load(); }, 60000)) << app.log();
  EXPECT_TRUE(server.wait()) << server.error();
  ASSERT_TRUE(app.waitForLog("Session ended: Server shutting down", 30000)) << app.log();
  const std::string log = app.log();
  EXPECT_NE(log.find("OrrinAbApp: Connecting to server."), std::string::npos) << log;
  EXPECT_NE(log.find("Started connection process"), std::string::npos) << log;
  // The main window stays for the next connection.
  EXPECT_TRUE(app.running()) << log;

  // The connection process says why its session ended until it is closed;
  // once gone it is reaped at once, not left a zombie until the next
  // connection or the main window's end.
  int child = 0;
  const size_t at = log.find("Started connection process ");
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "Started connection process %d for", &child), 1) << log;
  ASSERT_GT(child, 0);
  ASSERT_EQ(kill(child, SIGTERM), 0);
  const std::string stat = "/proc/" + std::to_string(child) + "/stat";
  bool reaped = false;
  for (int i = 0; i < 200 && !reaped; i++) {
    reaped = access(stat.c_str(), F_OK) != 0;
    if (!reaped) usleep(50000);
  }
  EXPECT_TRUE(reaped) << "the ended connection process stayed a zombie\n" << app.log();
  EXPECT_TRUE(app.running());
}

TEST(MainWindow, ABlankSearchStartsNoConnection) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, {}});
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  passStartUpDialogue(app);
  const std::string field = "appBarDeviceSearchBarTOLMARTextFieldTextField";
  EXPECT_EQ(app.linkCommand("settext " + field + " x"), "1\n\n");
  // Text in the app bar's field opens the search card, whose own field then
  // lies over it and takes the press.
  ASSERT_TRUE(uitest::clickThenType(app, x, uitesthelp::kSearchCardField,
                                    "key ctrl+a BackSpace space Return"));
  // The Keepway page shows: the search was completed.
  ASSERT_TRUE(waitForControl(app, "keepwayPage")) << app.log();
  EXPECT_EQ(app.log().find("Connecting to server."), std::string::npos) << app.log();
  EXPECT_EQ(app.log().find("Started connection process"), std::string::npos) << app.log();
}

}  // namespace
