// The main window follows `Theme`: "Dark" paints it dark and "Light" light,
// whatever the desktop prefers; pictures of both to look at.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::brightness;

TEST(Theme, TheMainWindowFollowsTheThemeParameter) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  double seen[2] = {-1, -1};
  const char* themes[] = {"Light", "Dark"};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(themes[i]);
    uitest::AppRun app(x, {false, {std::string("Theme=") + themes[i]}});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0) << "the window shows nothing";
    seen[i] = brightness(x, window);
    EXPECT_TRUE(uitest::saveWindowPng(
        x.display(), window,
        std::string(QTM_SCREENSHOT_DIR) + "/theme-parameter-" + themes[i] + ".png"));
  }
  EXPECT_GT(seen[0], 128) << "the light theme is not light";
  EXPECT_LT(seen[1], 128) << "the dark theme is not dark";
}

}  // namespace
