// The main window from the keyboard in a real window, in both themes: Tab
// reaches the notification bell, Enter opens its panel with the focus in
// it, Escape closes it; Shift+Tab reaches the side bar's collapse button,
// which shows its focus ring; and Settings, Outbound with its cards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::passStartUpDialogue;
using uitesthelp::settledScreenshot;
using uitesthelp::waitForControl;
using uitesthelp::waitForControlGone;

int run(const std::string& command) { return std::system(command.c_str()); }

bool focused(uitest::AppRun& app, const std::string& key) {
  return app.linkCommand("state " + key).find("\nfocus 1\n") != std::string::npos;
}

// Presses the key until the keyed control has the focus, at most `presses`
// times; false when it never had.
bool pressUntilFocused(uitest::AppRun& app, const uitest::XServer& x, const std::string& key,
                       const std::string& xdoKey, int presses) {
  for (int i = 0; i <= presses; i++) {
    for (int wait = 0; wait < 5; wait++) {
      if (focused(app, key)) return true;
      usleep(100000);
    }
    if (run("DISPLAY=" + x.display() + " xdotool key " + xdoKey) != 0) return false;
  }
  return focused(app, key);
}

TEST(AppBarKeyboard, TheBellAndTheCollapseButtonAnswerTheKeyboardInEachTheme) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  struct Case {
    std::vector<std::string> env;
    std::string theme;
  };
  for (const Case& c : {Case{{}, "light"}, Case{{"GTK_THEME=Adwaita:dark"}, "dark"}}) {
    SCOPED_TRACE(c.theme);
    uitest::AppRun app(x, {true, {}, c.env});
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    passStartUpDialogue(app);

    const std::string field = "appBarDeviceSearchBarTOLMARTextFieldTextField";
    ASSERT_TRUE(uitest::clickThenType(app, x, field, ""));
    ASSERT_TRUE(pressUntilFocused(app, x, "notificationBell", "Tab", 3))
        << "Tab from the search field to the bell\n"
        << app.linkCommand("state notificationBell");
    ASSERT_EQ(run("DISPLAY=" + x.display() + " xdotool key Return"), 0);
    ASSERT_TRUE(waitForControl(app, "notificationPanel")) << app.lastControls();
    settledScreenshot(x, window, "app-bar-notifications-keyboard-" + c.theme + ".png");
    EXPECT_FALSE(focused(app, "notificationBell")) << "the focus moved into the panel";
    ASSERT_EQ(run("DISPLAY=" + x.display() + " xdotool key Escape"), 0);
    ASSERT_TRUE(waitForControlGone(app, "notificationPanel")) << app.lastControls();
    EXPECT_TRUE(pressUntilFocused(app, x, "notificationBell", "", 0))
        << "the focus back on the bell";

    ASSERT_TRUE(pressUntilFocused(app, x, "sideBarCollapseButton", "shift+Tab", 20))
        << "Shift+Tab back to the side bar's collapse button";
    settledScreenshot(x, window, "side-bar-collapse-focus-" + c.theme + ".png");

    EXPECT_EQ(app.linkCommand("click sideBarSettingsButton"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "sideBarOutboundSettingsButton")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click sideBarOutboundSettingsButton"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "settingsCard_outAdvanced")) << app.lastControls();
    settledScreenshot(x, window, "outbound-settings-" + c.theme + ".png");
    EXPECT_TRUE(app.running()) << app.log();
  }
}

}  // namespace
