// The main window's account control in qtmconnect: the signed-in icon and
// its card with the account's issue, from the test page that signs in on a
// fake hosted-account end (the cloud account's native end comes later).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::shown;
using uitesthelp::waitHovered;
using uitesthelp::waitShown;

using uitest::controlCentre;

// Moves the pointer in small steps, as a hand does, so the page sees every
// region on the way: one xdotool run, so the steps are 20 ms apart.
bool glide(const uitest::XServer& x, unsigned long window, int x0, int y0, int x1, int y1) {
  const int steps = 12;
  std::string chain;
  for (int i = 1; i <= steps; i++) {
    const int px = x0 + (x1 - x0) * i / steps;
    const int py = y0 + (y1 - y0) * i / steps;
    chain += " mousemove --window " + std::to_string(window) + " " + std::to_string(px) + " " +
             std::to_string(py) + " sleep 0.02";
  }
  return uitest::xdotool(x, chain.substr(1));
}

// Puts the pointer on the keyed control at (px, py) and waits until the page
// has it there (the control hovered), as a hand that rests a moment: the
// test page opens the card with the pointer elsewhere, and a glide's first
// steps may reach the page merged with the later ones.
bool restOn(const uitest::XServer& x, uitest::AppRun& app, unsigned long window,
            const std::string& key, int px, int py) {
  if (!uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                              std::to_string(px) + " " + std::to_string(py)))
    return false;
  return waitHovered(app, key);
}

// The card with and without an issue, in both themes: pictures to look at.
TEST(Account, CardAndIssueFrameInBothThemes) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  for (const char* theme : {"light", "dark"}) {
    for (const char* view : {"issue", "plain"}) {
      const std::string name = std::string("account-card-") + view + "-" + theme;
      SCOPED_TRACE(name);
      uitest::AppRun app(
          x, {true, {std::string("_TestPage=controls,account=") + view + ",theme=" + theme}});
      ASSERT_TRUE(waitShown(app, "signInPopoverName")) << app.log();
      EXPECT_EQ(uitesthelp::label(app, "signInPopoverName"), "Ada Lovelace");
      EXPECT_EQ(shown(app, "signInPopoverConditionText"), std::string(view) == "issue");
      unsigned long window = app.waitForWindow();
      ASSERT_NE(window, 0u);
      // Fonts and transitions settle before the picture.
      EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0) << "the window shows nothing";
      EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                        std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
      if (std::string(view) != "plain") continue;
      // This computer's identity, unfolded.
      EXPECT_EQ(app.linkCommand("click identityCheckHeader"), "1\n\n");
      ASSERT_TRUE(waitShown(app, "identityCheckCatchphraseValue")) << app.log();
      EXPECT_EQ(uitesthelp::label(app, "identityCheckCatchphraseValue"),
                "Nepal Sonata quarter. Salad Harvard Fiesta.");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_TRUE(uitest::saveWindowPng(
          x.display(), window,
          std::string(QTM_SCREENSHOT_DIR) + "/account-identity-check-" + theme + ".png"));
    }
  }
}

// The pointer moves from the icon down onto the card, which stays; leaving
// it closes the card; Sign Out closes it and the fake end signs out.
TEST(Account, CardFollowsThePointerAndSignsOut) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, {"_TestPage=controls,account=issue,theme=light"}});
  ASSERT_TRUE(waitShown(app, "signInPopoverName")) << app.log();
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  int ix = 0, iy = 0, cx = 0, cy = 0;
  ASSERT_TRUE(controlCentre(app, "signedInIcon", ix, iy)) << app.log();
  ASSERT_TRUE(controlCentre(app, "signInPopoverName", cx, cy)) << app.log();
  ASSERT_LT(iy, cy);

  // Onto the card, then off it and the icon: the card goes.
  ASSERT_TRUE(restOn(x, app, window, "signInPopoverName", cx, cy)) << app.log();
  ASSERT_TRUE(glide(x, window, cx, cy, 40, 300));
  ASSERT_TRUE(waitShown(app, "signInPopover", false)) << app.log();
  // Onto the icon: it comes; straight down across the gap onto the card,
  // then along the card: it stays, never left. (A pointer that cuts the
  // corner is given a moment; the interface's tests time that.)
  ASSERT_TRUE(glide(x, window, 40, 300, ix, iy));
  ASSERT_TRUE(waitShown(app, "signInPopover")) << app.log();
  ASSERT_TRUE(glide(x, window, ix, iy, ix, cy));
  ASSERT_TRUE(glide(x, window, ix, cy, cx, cy));
  // Once the page has the pointer on the card, a leave on the way would
  // close it within its hide delay: it is still there well after.
  ASSERT_TRUE(waitHovered(app, "signInPopoverName")) << app.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(shown(app, "signInPopover"));

  // An issue action the native side carries out, then Sign Out.
  EXPECT_EQ(app.linkCommand("click signInPopoverActions_2"), "1\n\n");
  EXPECT_EQ(app.linkCommand("click signInPopoverSignOut"), "1\n\n");
  EXPECT_TRUE(waitShown(app, "signInPopUpButton")) << app.log();
  EXPECT_FALSE(shown(app, "signInPopover"));
  EXPECT_EQ(uitesthelp::label(app, "accountGalleryLog"),
            "issueClicked https://support.example.com/account | signOut");
  EXPECT_EQ(uitesthelp::label(app, "accountGalleryPage"), "page home · signed out · form emailPwd");
}

}  // namespace
