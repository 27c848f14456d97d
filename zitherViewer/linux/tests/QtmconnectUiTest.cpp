// qtmconnect itself on an X server of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "UiSession.h"

namespace {

TEST(Qtmconnect, MainWindowShowsTheFirstPageOnceStartAppIsAnswered) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x);
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  ASSERT_TRUE(app.waitForLog("StartApp: Starting the application")) << app.log();
  // The page draws its heading soon after the answer.
  long drawn = 0;
  for (int i = 0; i < 100 && drawn <= 0; i++) {
    drawn = uitest::differentPixels(x.display(), window);
    if (drawn <= 0) usleep(100000);
  }
  EXPECT_GT(drawn, 0) << "the window shows nothing";
  std::string shot = std::string(QTM_SCREENSHOT_DIR) + "/main-window.png";
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), window, shot));
  EXPECT_TRUE(app.running()) << app.log();
  EXPECT_EQ(app.log().find("Refused"), std::string::npos) << app.log();
}

TEST(Qtmconnect, TestLinkListensOnlyWithTheGateOpen) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  for (bool open : {false, true}) {
    uitest::AppRun app(x, {open, {}});
    ASSERT_TRUE(app.waitForLog("StartApp: Starting the application")) << app.log();
    if (!open) {
      EXPECT_EQ(app.linkPath(), "") << "no socket in a normal run";
      continue;
    }
    EXPECT_EQ(app.linkCommand("version"), "2\n\n") << app.log();
    EXPECT_EQ(app.linkCommand("click"), "0\n\n");
  }
}

}  // namespace
