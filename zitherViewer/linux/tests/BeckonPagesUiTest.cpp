// The Beckon Assist pages in qtmconnect: the main window, signed in to the
// cloud double as a technician, shows the page with the team; its button
// has the real address book start a Beckon connection process, whose
// session window shows the code window with the double's code and download
// address; Cancel ends the session and the double records its deletion. In
// the second run the end user joins instead: the session window asks about
// the cloud-vouched identity (the default _CloudVerifyId, "Prompt"), and
// once accepted and signed in the remote desktop takes the code window's
// place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "BeckonEndUser.h"
#include "CloudDouble.h"
#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "SecretServiceSession.h"
#include "UiSession.h"
#include "plat/Json.h"

namespace {

using uitesthelp::label;
using uitesthelp::waitShown;

constexpr const char* kToken = "pt-token-tech-4b1c2d";
constexpr const char* kPortal = "https://beckon.example.com/download";

bool waitFor(const std::function<bool()>& done, int limitMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// The double's Beckon sessions: the id of the one at index, else "".
std::string sessionId(hosted::test::CloudDouble& cloud, int index) {
  auto order = cloud.control(R"({"op":"beckon"})")->getArray("order");
  return order->size() > index ? order->get(index)->asString().c_str() : "";
}

std::string sessionField(hosted::test::CloudDouble& cloud, const std::string& id,
                         const char* field) {
  auto s = cloud.control(R"({"op":"beckon"})")->get("sessions")->asObject().get(id.c_str());
  auto v = s->asObject().get(field);
  return v->kind() == plat::JsonKind::kString ? v->asString().c_str() : "<none>";
}

// The account of the run: one team where the user is a technician, one
// where they only administer (which the page never offers).
void technicianAccount(hosted::test::CloudDouble& cloud) {
  cloud.control(std::string(R"({"op":"auth","partialTokens":{")") + kToken +
                R"(":"ann@example.com"}})");
  cloud.control(
      R"({"op":"directory","reset":true,"teamList":[)"
      R"({"plan":{},"_id":"team-1","name":"Help Desk","_active":true,"_roles":["TECHNICIAN"],"_restrictedReasons":[]},)"
      R"({"plan":{},"_id":"team-2","name":"Back Office","_active":true,"_roles":["ADMIN"],"_restrictedReasons":[]}],)"
      R"("teams":{"team-1":{"entries":[],"groups":[]},"team-2":{"entries":[],"groups":[]}}})");
  cloud.control(std::string(R"({"op":"beckon","reset":true,"portal":")") + kPortal + R"("})");
}

// The welcome and the home tip, should the start show them.
void closeWelcome(uitest::AppRun& app) {
  if (!app.waitForControl("onboardingDialog", 8000)) return;
  EXPECT_EQ(app.linkCommand("click onboardingCloseButton"), "1\n\n");
  if (app.waitForControl("homeTip1Next", 8000))
    EXPECT_EQ(app.linkCommand("click homeTip1Next"), "1\n\n");
  EXPECT_TRUE(uitesthelp::waitForControlGone(app, "homeTipsOverlay")) << app.log();
  EXPECT_TRUE(uitesthelp::waitForControlGone(app, "onboardingDialog")) << app.log();
}

// The code as the code window's boxes show it.
std::string shownCode(uitest::AppRun& session) {
  std::string code;
  for (int i = 0; i < 9; i++) code += label(session, "bkzCodeBox" + std::to_string(i));
  return code;
}

int connectionProcess(const uitest::AppRun& app) {
  int child = 0;
  const std::string log = app.log();
  const size_t at = log.find("Started connection process ");
  if (at == std::string::npos ||
      std::sscanf(log.c_str() + at, "Started connection process %d for", &child) != 1)
    return 0;
  return child;
}

TEST(BeckonPagesUi, ThePagesButtonGetsACodeInTheSessionWindowThenCancelOrTheEndUserJoining) {
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  // The cloud session's tokens reach the connection process through the
  // Secret Service, as on a desktop.
  io::test::SecretServiceSession secrets;
  if (!secrets.ready()) GTEST_SKIP() << "no dbus-daemon or gnome-keyring";
  const std::string bus =
      std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS");
  hosted::test::CloudDouble cloud;
  cloud.start();
  technicianAccount(cloud);
  uitest::TempDir dir;
  int sessions = 0;
  for (const char* theme : {"Light", "Dark"}) {
    SCOPED_TRACE(theme);
    const std::string shade = std::string(theme) == "Dark" ? "dark" : "light";
    const bool joins = shade == "dark";
    std::unique_ptr<beckontest::EndUser> user;
    if (joins) {
      // The end user takes the double's first session: this run's.
      technicianAccount(cloud);
      sessions = 0;
    }
    uitest::Profile profile;
    const std::string traffic = dir.path() + "/" + shade + ".traffic";
    uitest::AppOptions o(true, {"-signInToken", std::string("Theme=") + theme},
                         {profile.env(), "QTM_TEST_CLOUD_CONFIG=" + cloud.packagePath(),
                          "QTM_TEST_CHANNEL_LOG=" + traffic, bus});
    o.hasInput = true;
    o.input = std::string(kToken) + "\n";
    uitest::AppRun app(x, o);
    ASSERT_TRUE(waitShown(app, "signedInIcon")) << app.log();
    closeWelcome(app);
    ASSERT_EQ(app.linkCommand("click sideBarBkzButton"), "1\n\n") << app.log();
    ASSERT_TRUE(waitShown(app, "bkzPage")) << app.log();
    // The address book's teams: the technician's one alone, chosen.
    ASSERT_TRUE(waitFor([&] { return label(app, "bkzSelectedTeam") == "Help Desk"; }))
        << "waited for the team: " << app.linkCommand("state bkzSelectedTeam") << app.log();
    EXPECT_NE(app.linkCommand("state bkzButton").find("\nenabled 1\n"), std::string::npos)
        << app.linkCommand("state bkzButton");
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u);
    // The page's first-run tips: the page's own, then the button's.
    ASSERT_TRUE(waitShown(app, "bkzTip1")) << app.log();
    uitesthelp::settledScreenshot(x, window, "beckon-page-" + shade + ".png");
    EXPECT_EQ(app.linkCommand("click bkzTip1Next"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "bkzTip2")) << app.log();
    uitesthelp::settledScreenshot(x, window, "beckon-page-tip2-" + shade + ".png");

    // The press beside the tip ends the tips and still reaches the button.
    ASSERT_TRUE(uitesthelp::clickOn(app, x, window, "bkzButton")) << app.log();
    ASSERT_TRUE(app.waitForLog("Started connection process ", 60000)) << app.log();
    EXPECT_TRUE(waitShown(app, "bkzTip2", false)) << app.log();
    const int pid = connectionProcess(app);
    ASSERT_GT(pid, 0) << app.log();
    ASSERT_TRUE(waitFor([&] { return !sessionId(cloud, sessions).empty(); }, 90000))
        << "waited for the Beckon session at the double\n"
        << app.log();
    const std::string id = sessionId(cloud, sessions++);
    EXPECT_EQ(sessionField(cloud, id, "team"), "team-1");
    const std::string code = sessionField(cloud, id, "code");
    ASSERT_EQ(code.size(), 9u) << code;

    uitest::AppRun session(x, pid, app.logPath());
    ASSERT_TRUE(waitShown(session, "bkzWindow", true, 90000)) << app.log();
    ASSERT_TRUE(waitFor([&] { return shownCode(session) == code; }))
        << "waited for the code in the boxes, shown: " << shownCode(session) << "\n"
        << app.log();
    EXPECT_EQ(label(session, "bkzDownloadUrl"), kPortal);
    unsigned long codeWindow = session.waitForWindow(60000);
    ASSERT_NE(codeWindow, 0u);
    uitesthelp::settledScreenshot(x, codeWindow, "beckon-code-" + shade + ".png");
    // The connection process's window follows the theme the main window has.
    const double shown = uitesthelp::brightness(x, codeWindow);
    EXPECT_TRUE(shade == "dark" ? shown < 128 : shown > 128)
        << "the code window's brightness " << shown;

    if (joins) {
      // Once the code is read out.
      user = std::make_unique<beckontest::EndUser>(cloud);
      ASSERT_TRUE(waitShown(session, "identityDialog", true, 90000))
          << "waited for the identity question: " << user->report() << "\n"
          << app.log();
      EXPECT_TRUE(uitesthelp::shown(session, "presharedNoWarnCheckbox"))
          << "not asked as a pre-shared identity";
      uitesthelp::settledScreenshot(x, codeWindow, "beckon-identity-" + shade + ".png");
      EXPECT_EQ(session.linkCommand("click authScreenContinueButton"), "1\n\n");
      // The end user's server end asks for a user name and password.
      ASSERT_TRUE(waitShown(session, "authScreenUserNameInputFieldTextField", true, 60000))
          << "waited for the password prompt: " << user->report() << "\n"
          << app.log();
      EXPECT_EQ(session.linkCommand("settext authScreenUserNameInputFieldTextField alice"),
                "1\n\n");
      EXPECT_EQ(session.linkCommand("settext authScreenPasswordInputFieldTextField right"),
                "1\n\n");
      EXPECT_EQ(session.linkCommand("click authScreenContinueButton"), "1\n\n");
      ASSERT_TRUE(uitest::waitUntil([&] { return user->served.load(); }, 90000))
          << "waited for the session to start: " << user->report() << "\n"
          << app.log();
      EXPECT_TRUE(waitShown(session, "bkzWindow", false, 30000)) << app.log();
      EXPECT_TRUE(waitShown(session, "desktopPage", true, 30000)) << app.log();
      EXPECT_EQ(app.log().find(code), std::string::npos) << app.log();
      user.reset();
      const int status = app.stop();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
      continue;
    }
    // The attempt ends as cancelled, quietly: the window and its process go
    // with the press (maybe before the link's answer), and the address book
    // has the double delete the session.
    session.linkCommand("click bkzCancel", 5000);
    EXPECT_TRUE(app.waitForLog("Session ended: Cancelled", 30000)) << app.log();
    EXPECT_TRUE(app.waitForLog("for Beckon Assist has ended", 60000)) << app.log();
    EXPECT_TRUE(waitFor([&] { return sessionField(cloud, id, "deleted") != "<none>"; }))
        << "waited for the deletion of " << id << "\n"
        << app.log();
    // The technician's Cancel is the viewer's end of the session.
    EXPECT_EQ(sessionField(cloud, id, "deleted"), "ViewerClosed");
    // Told only as the user asked: the code is in no log.
    EXPECT_EQ(app.log().find(code), std::string::npos) << app.log();
    EXPECT_NE(uitesthelp::fileText(traffic).find("setBkTeams"), std::string::npos)
        << "the page was not told the teams";
    const int status = app.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app.log();
  }
}

}  // namespace
