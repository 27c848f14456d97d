// The interface's test driver in qtmconnect's real web view, reached through
// the test link's socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

// The keyed controls the page lists once it has drawn its first page.
std::string waitForControls(uitest::AppRun& app, const std::string& key) {
  std::string listed;
  for (int i = 0; i < 100; i++) {
    listed = app.linkCommand("dialogs");
    if (listed.find(key) != std::string::npos) break;
    usleep(100000);
  }
  return listed;
}

TEST(AppTestDriver, AnswersTheTestLinkFromThePage) {
  // With a window manager: the main window is shown, and its page draws.
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, {}});
  ASSERT_TRUE(app.waitForLog("StartApp: Starting the application")) << app.log();
  // The interface shows the window once its page runs.
  ASSERT_NE(app.waitForWindow(), 0u) << app.log();

  std::string listed = waitForControls(app, "homeWelcomeTitle");
  EXPECT_NE(listed.find("homePage:div, homeWelcomeTitle:div"), std::string::npos)
      << listed << app.log();

  struct Case {
    const char* line;
    const char* reply;  // the start of the reply
  };
  for (const Case& c :
       {Case{"click homeWelcomeTitle", "1\n\n"}, Case{"click noSuchControl", "0\n\n"},
        Case{"rightclick homePage", "1\n\n"}, Case{"dblclick homeWelcomeTitle", "1\n\n"},
        Case{"settext noSuchControl some text", "0\n\n"},
        Case{"state noSuchControl", "shown 0\n\n"},
        Case{"state homeWelcomeTitle", "shown 1\nenabled 1\npos "}}) {
    std::string reply = app.linkCommand(c.line);
    EXPECT_EQ(reply.substr(0, std::string(c.reply).size()), c.reply) << c.line << "\n" << app.log();
  }
  std::string title = app.linkCommand("state homeWelcomeTitle");
  EXPECT_NE(title.find("\nlabel Welcome\n"), std::string::npos) << title;
  EXPECT_TRUE(app.running()) << app.log();
}

// A real press goes to whatever lies on top at its point: while the start's
// dialogs cover the page (and while they fade out), the page's title is
// listed and placed but not where a press lands, and the test link says so.
TEST(AppTestDriver, SaysWhetherAPressReachesAControl) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, {}});
  ASSERT_NE(app.waitForWindow(), 0u) << app.log();
  ASSERT_TRUE(uitesthelp::waitForControl(app, "onboardingDialog")) << app.lastControls();
  ASSERT_TRUE(uitesthelp::waitForControl(app, "homeWelcomeTitle")) << app.lastControls();
  const std::string covered = app.linkCommand("state homeWelcomeTitle");
  EXPECT_NE(covered.find("\nhit 0 under "), std::string::npos) << covered;
  uitesthelp::passStartUpDialogue(app);
  int px = 0, py = 0;
  ASSERT_TRUE(uitest::pressPoint(app, "homeWelcomeTitle", px, py));
  const std::string open = app.linkCommand("state homeWelcomeTitle");
  EXPECT_NE(open.find("\nhit 1\n"), std::string::npos) << open;
}

}  // namespace
