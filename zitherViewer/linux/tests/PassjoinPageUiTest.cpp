// The Passjoin page's code entry in qtmconnect, driven by real keys: a code
// typed box by box, and one pasted with Ctrl+V after another program copied
// it. Each sends exactly one "passjoin" call, which the test build records
// for the test link (no native owner of the outbound Passjoin runs yet).
#include <gtest/gtest.h>

#include <string>

#include "MainWindowSteps.h"
#include "UiSession.h"
#include "Xclip.h"

namespace {

using uitesthelp::clickOn;
using uitesthelp::passStartUpDialogue;
using uitesthelp::waitForControl;
using uitesthelp::waitShown;

// The text of a code box as the test link reads it.
std::string boxText(uitest::AppRun& app, int i) {
  const std::string state = app.linkCommand("state passjoinCodeBox" + std::to_string(i));
  const size_t at = state.find("\ntext ");
  return at == std::string::npos ? "?" : state.substr(at + 6, state.find('\n', at + 1) - at - 6);
}

std::string boxes(uitest::AppRun& app) {
  std::string all;
  for (int i = 0; i < 9; i++) all += boxText(app, i);
  return all;
}

TEST(PassjoinPage, ATypedAndAPastedCodeEachSendOneCall) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  x.useInThisProcess();
  uitest::AppRun app(x, {true, {"_TestRecordCalls=com.tessaly.viewer/passjoinCb:passjoin"}});
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  passStartUpDialogue(app);
  ASSERT_TRUE(waitForControl(app, "sideBarPassjoinButton")) << app.lastControls();
  EXPECT_EQ(app.linkCommand("click sideBarPassjoinButton"), "1\n\n");
  ASSERT_TRUE(waitShown(app, "passjoinCodeBox0")) << app.log();
  EXPECT_EQ(app.linkCommand("calls"), "0\n\n");

  uitest::progress("typing a code");
  ASSERT_TRUE(clickOn(app, x, window, "passjoinCodeBox0"));
  ASSERT_TRUE(uitest::waitForFocus(app, "passjoinCodeBox0"));
  ASSERT_TRUE(uitest::xdotool(x, "type --delay 60 31415926"));
  ASSERT_TRUE(uitest::waitUntil([&] { return boxes(app) == "31415926"; })) << boxes(app);
  EXPECT_EQ(app.linkCommand("state passjoinConnectButton").find("enabled 1"), std::string::npos)
      << "Rezuroz before the ninth digit";
  ASSERT_TRUE(uitest::xdotool(x, "type 5"));
  ASSERT_TRUE(uitest::waitUntil([&] { return boxes(app) == "314159265"; })) << boxes(app);
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  ASSERT_TRUE(uitest::waitUntil([&] { return boxes(app).empty(); })) << boxes(app);
  EXPECT_EQ(app.linkCommand("calls"), "1\npassjoin [passjoin:314159265]\n\n");

  uitest::progress("pasting a code");
  ASSERT_TRUE(uitest::xclipCopy("123-456-789"));
  ASSERT_TRUE(clickOn(app, x, window, "passjoinCodeBox0"));
  ASSERT_TRUE(uitest::waitForFocus(app, "passjoinCodeBox0"));
  ASSERT_TRUE(uitest::xdotool(x, "key ctrl+v"));
  ASSERT_TRUE(waitShown(app, "passjoinInvalidCode")) << "a code with dashes";
  ASSERT_TRUE(uitest::xclipCopy("987654321"));
  ASSERT_TRUE(uitest::xdotool(x, "key ctrl+v"));
  ASSERT_TRUE(waitShown(app, "passjoinInvalidCode", false));
  ASSERT_TRUE(uitest::waitUntil([&] { return boxes(app) == "987654321"; })) << boxes(app);
  uitest::waitForDrawing(x.display(), window);
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                    std::string(QTM_SCREENSHOT_DIR) + "/passjoin-code-entry.png"));
  ASSERT_TRUE(clickOn(app, x, window, "passjoinConnectButton"));
  ASSERT_TRUE(uitest::waitUntil([&] { return boxes(app).empty(); })) << boxes(app);
  EXPECT_EQ(app.linkCommand("calls"),
            "2\npassjoin [passjoin:314159265]\npassjoin [passjoin:987654321]\n\n");
}

}  // namespace
