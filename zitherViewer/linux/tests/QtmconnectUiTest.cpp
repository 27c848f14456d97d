// qtmconnect itself on an X server of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Waits until the window shows something and its fonts and pictures had
// time to settle; 0 when it never draws.
long waitForDrawing(const std::string& display, unsigned long window) {
  long drawn = 0;
  for (int i = 0; i < 100 && drawn <= 0; i++) {
    drawn = uitest::differentPixels(display, window);
    if (drawn <= 0) usleep(100000);
  }
  usleep(1500000);
  return drawn;
}

TEST(Qtmconnect, ControlsPageRendersInEachThemeAndLanguage) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  struct Case {
    const char* page;
    const char* shot;
  };
  const Case cases[] = {
      {"controls,theme=light,lang=en", "controls-light.png"},
      {"controls,theme=dark,lang=en", "controls-dark.png"},
      {"controls,theme=light,lang=fr", "controls-light-fr.png"},
  };
  std::vector<uint32_t> firstPixels;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    uitest::AppRun app(x, {true, {std::string("_TestPage=") + c.page}});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    EXPECT_GT(waitForDrawing(x.display(), window), 0) << "the window shows nothing";
    EXPECT_TRUE(
        uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + c.shot));
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(uitest::grabWindow(x.display(), window, pixels, w, h));
    // Each case looks different from the first: the theme or the texts changed.
    if (firstPixels.empty())
      firstPixels = pixels;
    else
      EXPECT_NE(pixels, firstPixels);
    EXPECT_TRUE(app.running()) << app.log();
    EXPECT_EQ(app.log().find("Start-up:"), std::string::npos) << app.log();
  }
}

TEST(Qtmconnect, TestPageNeedsTheGate) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {false, {"_TestPage=controls"}});
  ASSERT_TRUE(app.waitForLog("_TestPage is ignored")) << app.log();
  EXPECT_TRUE(app.waitForLog("StartApp: Starting the application")) << app.log();
}

}  // namespace
