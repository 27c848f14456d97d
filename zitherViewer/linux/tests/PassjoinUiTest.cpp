// Passjoin on this device in qtmconnect, from the test page that runs the
// model over the fake end of the local server's bridge (the server's own
// Passjoin relay comes later): the code with its countdown, and a guest's
// dialog answered by clicks of the pointer.
#include <gtest/gtest.h>

#include <string>

#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::clickOn;
using uitesthelp::label;
using uitesthelp::waitShown;

TEST(Passjoin, GuestDialogAndCodeInBothThemes) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    uitest::AppRun app(x, {true, {std::string("_TestPage=controls,passjoin,theme=") + theme}});
    ASSERT_TRUE(waitShown(app, "passjoinQueryConfirm")) << app.log();
    EXPECT_EQ(label(app, "passjoinQueryName"), "Ada Lovelace");
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u);
    EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0) << "the window shows nothing";
    EXPECT_TRUE(uitest::saveWindowPng(
        x.display(), window,
        std::string(QTM_SCREENSHOT_DIR) + "/passjoin-guest-" + theme + ".png"));

    // Confirm does nothing until the agreement is ticked.
    ASSERT_TRUE(clickOn(app, x, window, "passjoinQueryConfirm", false));
    ASSERT_TRUE(clickOn(app, x, window, "passjoinQueryAgreeCheckbox"));
    ASSERT_TRUE(clickOn(app, x, window, "passjoinQueryConfirm"));
    ASSERT_TRUE(waitShown(app, "passjoinQueryConfirm", false)) << "the guest's dialog stayed open";
    EXPECT_EQ(label(app, "passjoinGalleryAnswers"), "d");
    ASSERT_TRUE(waitShown(app, "passjoinCode")) << app.log();
    EXPECT_EQ(label(app, "passjoinCode"), "123 - 456 - 789");
    EXPECT_TRUE(uitest::saveWindowPng(
        x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/passjoin-code-" + theme + ".png"));
  }
}

}  // namespace
