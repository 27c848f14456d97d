// The Passjoin page's code entry in qtmconnect, driven by real keys: a code
// typed box by box, and one pasted with Ctrl+V after another program copied
// it. Each sends exactly one "passjoin" call, which the address book's
// Passjoin module takes: one connection process per code, whose command
// line and log lines carry the masked name, never the code.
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
  uitest::AppRun app(x, {true});
  // The codes the module has taken so far.
  auto taken = [&] {
    const std::string log = app.log();
    size_t n = 0;
    for (size_t at = 0; (at = log.find("Connecting to server via code.", at)) != std::string::npos;
         ++at)
      n++;
    return n;
  };
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  passStartUpDialogue(app);
  ASSERT_TRUE(waitForControl(app, "sideBarPassjoinButton")) << app.lastControls();
  EXPECT_EQ(app.linkCommand("click sideBarPassjoinButton"), "1\n\n");
  ASSERT_TRUE(waitShown(app, "passjoinCodeBox0")) << app.log();
  EXPECT_EQ(taken(), 0u);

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
  ASSERT_TRUE(uitest::waitUntil([&] { return taken() == 1; })) << "waited for the first code";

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
  ASSERT_TRUE(uitest::waitUntil([&] { return taken() == 2; })) << "waited for the second code";
  const std::string log = app.log();
  EXPECT_EQ(log.find("314159265"), std::string::npos) << "a code reached the log";
  EXPECT_EQ(log.find("987654321"), std::string::npos) << "a code reached the log";
  // Nor one key at a time, through the page's or the process's log of the
  // input it gets.
  for (char d : std::string("0123456789")) {
    EXPECT_EQ(log.find(std::string("keydown ") + d + " on"), std::string::npos)
        << "a code's digit " << d << " reached the log";
    EXPECT_EQ(log.find(std::string("Input: key ") + d + " "), std::string::npos)
        << "a code's digit " << d << " reached the log";
  }
}

}  // namespace
