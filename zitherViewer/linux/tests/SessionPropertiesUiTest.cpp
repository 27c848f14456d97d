// The session's Properties dialog in qtmconnect against TigerVNC's Xvnc:
// opened from the pinned bar's menu with the pointer and with F8 and "o",
// driven by Tab and the arrow keys (the expert page's filter by typing),
// answered with Return and Escape. The picture quality chosen there is the
// one the session then asks Xvnc for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MainWindowSteps.h"
#include "UiSession.h"
#include "XvncServer.h"

// Xlib's macros come after GoogleTest's headers.
#include <X11/Xlib.h>

namespace {

using uitesthelp::clickOn;
using uitesthelp::waitShown;
using xvnctest::waitUntil;
using xvnctest::Xvnc;

constexpr const char* kScreen = "1600x1000x24";
// A colour the low level's 256 colours do not have: shown exactly only in
// full colour.
constexpr uint32_t kColour = 0x123456;

void fillDesktop(const std::string& display, unsigned long rgb) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr) << "no connection to Xvnc's display";
  Window root = DefaultRootWindow(d);
  XSetWindowBackground(d, root, rgb);
  XClearWindow(d, root);
  XSync(d, False);
  XCloseDisplay(d);
}

// One qtmconnect session on the Xvnc desktop, with its Properties dialog.
struct Session {
  Session(const uitest::XServer& x, const Xvnc& server, const std::vector<std::string>& env)
      : x(x),
        // Any measurement of the line is full colour at the automatic level.
        app(x, {true,
                {server.address(), "WarnUnencrypted=0", "_QualMediumZrleSpeed=1",
                 "_QualMediumJrleSpeed=1"},
                env}) {}

  std::string native(const std::string& line) { return app.linkCommand("native " + line, 5000); }
  bool dialogShown(bool wanted = true) {
    const bool ok = waitUntil(
        [&] {
          const std::string state = native("state conOpt");
          return wanted ? state.rfind("shown 1", 0) == 0
                        : state.rfind("shown 0", 0) == 0 || state == "0\n\n";
        },
        60000);
    if (!ok)
      std::printf("waited in vain for the Properties dialog to %s\n", wanted ? "show" : "go");
    return ok;
  }
  // The picture-quality choice on the settings page.
  static constexpr const char* kQuality = "pager.settings.settings.general.general.Quality";
  // The chosen item of the quality choice; -1 when it cannot be read.
  int quality() {
    const std::string state = native(std::string("state conOpt.") + kQuality);
    const size_t at = state.find("\nvalue ");
    return at == std::string::npos ? -1 : std::atoi(state.c_str() + at + 7);
  }
  // Tab until the element (a path in the dialog) has the keyboard focus,
  // each Tab waited for; false when the focus went round without reaching it.
  bool tabTo(const std::string& want) {
    for (int i = 0; i < 30; i++) {
      const std::string now = native("focused conOpt");
      if (now.rfind(want, 0) == 0) return true;
      if (!uitest::xdotool(x, "key --clearmodifiers Tab")) return false;
      if (!waitUntil([&] { return native("focused conOpt") != now; }, 10000)) {
        std::printf("waited in vain for Tab to move the focus from \"%s\"\n", now.c_str());
        return false;
      }
    }
    std::printf("Tab never reached %s\n", want.c_str());
    return false;
  }
  bool tabToQuality() { return tabTo(kQuality); }
  // Arrow keys on the focused choice until it shows the item.
  bool chooseQuality(int item) {
    for (int i = 0; i < 8 && quality() != item; i++) {
      const int before = quality();
      if (before < 0 || !uitest::xdotool(x, before < item ? "key Down" : "key Up")) return false;
      if (!waitUntil([&] { return quality() != before; }, 10000)) break;
    }
    if (quality() != item) std::printf("the arrow keys never chose quality %d\n", item);
    return quality() == item;
  }
  // The dialog's own window once it is the active one.
  unsigned long dialogWindow() {
    const std::string d = "DISPLAY=" + x.display() + " xdotool ";
    unsigned long window = 0;
    const bool ok = waitUntil(
        [&] {
          window = std::strtoul(
              uitesthelp::commandOutput(d + "getactivewindow 2>/dev/null").c_str(), nullptr, 10);
          const std::string title =
              uitesthelp::commandOutput(d + "getwindowname " + std::to_string(window));
          return window && window != app.waitForWindow(1000) &&
                 title.find("Properties") != std::string::npos;
        },
        30000);
    if (!ok) std::printf("waited in vain for the Properties window to be active\n");
    return ok ? window : 0;
  }
  // The desktop in its exact colour once the automatic level measured the
  // line: the test's starting point.
  bool fullColour() {
    if (!app.waitForLog("Requesting full color", 60000)) {
      std::printf("waited in vain for full colour at the automatic level\n");
      return false;
    }
    return exactColour();
  }
  bool exactColour() {
    const bool ok = waitUntil([&] { return exactPixels() > 1024L * 600; }, 30000);
    if (!ok) std::printf("waited in vain for the desktop in its exact colour\n");
    return ok;
  }
  // Pixels of the test colour in the session window; -1 without a grab.
  long exactPixels() {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (!uitest::grabWindow(x.display(), app.waitForWindow(), px, w, h)) return -1;
    long n = 0;
    for (uint32_t p : px) n += (p & 0xFFFFFF) == kColour;
    return n;
  }
  void screenshot(unsigned long window, const std::string& name) {
    ASSERT_NE(window, 0u);
    EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0) << name << " shows nothing";
    EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                      std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
  }
  // F8 held and "o" pressed over the session window.
  bool f8o() {
    const unsigned long session = app.waitForWindow();
    return uitest::xdotool(x, "windowactivate --sync " + std::to_string(session)) &&
           uitest::xdotool(x, "keydown F8 key o keyup F8");
  }

  const uitest::XServer& x;
  uitest::AppRun app;
};

TEST(SessionProperties, FromTheMenuAndF8TheChosenQualityIsTheOneTheSessionUses) {
  Xvnc server("1024x640");
  ASSERT_TRUE(server.ok());
  fillDesktop(server.display(), kColour);
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  Session run(x, server, {});
  ASSERT_TRUE(run.fullColour()) << run.app.log();
  const unsigned long window = run.app.waitForWindow();
  ASSERT_NE(window, 0u) << run.app.log();

  uitest::progress("Properties from the pinned bar's menu, Low with the keyboard, Return");
  ASSERT_TRUE(waitShown(run.app, "toolbarMenuButton")) << run.app.log();
  ASSERT_TRUE(clickOn(run.app, x, window, "toolbarMenuButton"));
  ASSERT_TRUE(waitShown(run.app, "toolbarMenu_options")) << run.app.log();
  EXPECT_TRUE(uitesthelp::shown(run.app, "toolbarMenu_settings"))
      << "the page's own settings stay beside the native Properties";
  ASSERT_TRUE(clickOn(run.app, x, window, "toolbarMenu_options"));
  ASSERT_TRUE(run.dialogShown()) << run.app.log();
  EXPECT_EQ(run.quality(), 0) << "the session's automatic quality";
  ASSERT_TRUE(run.tabToQuality());
  ASSERT_TRUE(run.chooseQuality(3));  // Low
  run.screenshot(run.dialogWindow(), "session-properties-light");
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  ASSERT_TRUE(run.dialogShown(false)) << run.app.log();
  // 256 colours: the exact colour is gone from the whole desktop.
  EXPECT_TRUE(waitUntil([&] { return run.exactPixels() == 0; }, 30000))
      << "waited for the desktop in the low level's colours\n"
      << run.app.log();

  uitest::progress("F8 o: the dialog shows Low; High chosen, then Escape");
  ASSERT_TRUE(run.f8o());
  ASSERT_TRUE(run.dialogShown()) << run.app.log();
  EXPECT_EQ(run.quality(), 3) << "OK committed Low to the session";
  ASSERT_TRUE(run.tabToQuality());
  ASSERT_TRUE(run.chooseQuality(1));  // High
  ASSERT_TRUE(uitest::xdotool(x, "key Escape"));
  ASSERT_TRUE(run.dialogShown(false)) << run.app.log();

  uitest::progress("F8 o again: still Low; High and Return bring full colour back");
  ASSERT_TRUE(run.f8o());
  ASSERT_TRUE(run.dialogShown()) << run.app.log();
  EXPECT_EQ(run.quality(), 3) << "Escape committed nothing";
  ASSERT_TRUE(run.tabToQuality());
  ASSERT_TRUE(run.chooseQuality(1));
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  ASSERT_TRUE(run.dialogShown(false)) << run.app.log();
  EXPECT_TRUE(run.exactColour()) << "full colour again\n" << run.app.log();
  EXPECT_TRUE(run.app.running()) << run.app.log();
}

// The dark theme, and the expert page by the keyboard alone: the tabs
// reached with Tab and switched with the arrow keys, "Quality=Low" typed
// into the filter and set with Return, then OK.
TEST(SessionProperties, InTheDarkThemeTheExpertPageTakesANameAndValue) {
  Xvnc server("1024x640");
  ASSERT_TRUE(server.ok());
  fillDesktop(server.display(), kColour);
  uitest::XServer x(true, kScreen);
  ASSERT_TRUE(x.ok());
  Session run(x, server, {"GTK_THEME=Adwaita:dark"});
  ASSERT_TRUE(run.fullColour()) << run.app.log();
  ASSERT_TRUE(run.f8o());
  ASSERT_TRUE(run.dialogShown()) << run.app.log();
  const unsigned long dialog = run.dialogWindow();
  run.screenshot(dialog, "session-properties-dark");

  ASSERT_TRUE(run.tabTo("pager")) << "the page tabs take the focus";
  ASSERT_TRUE(uitest::xdotool(x, "key Right"));
  ASSERT_TRUE(waitUntil(
      [&] { return run.native("state conOpt.pager.expert").rfind("shown 1", 0) == 0; }, 10000))
      << "the arrow key never showed the expert page";
  ASSERT_TRUE(run.tabTo("pager.expert.expert.filter"));
  ASSERT_TRUE(uitest::xdotool(x, "type --delay 40 Quality=Low"));
  ASSERT_TRUE(waitUntil(
      [&] {
        return run.native("state conOpt.pager.expert.expert.filter").find("value Quality=Low") !=
               std::string::npos;
      },
      10000))
      << "waited for the typed setting in the filter";
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  // The page says what it set; the settings page shows it too.
  ASSERT_TRUE(waitUntil(
      [&] {
        return run.native("state conOpt.pager.expert.expert.desc")
                   .find("label Set parameter Quality=Low") != std::string::npos;
      },
      10000))
      << "Return in the filter never set Low: "
      << run.native("state conOpt.pager.expert.expert.desc");
  run.screenshot(dialog, "session-properties-expert-dark");
  EXPECT_GT(run.exactPixels(), 1024L * 600) << "nothing reaches the session before OK";
  // Return in the filter sets what it holds; OK is a Tab or two away.
  ASSERT_TRUE(run.tabTo("buttons.ok"));
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  ASSERT_TRUE(run.dialogShown(false)) << run.app.log();
  EXPECT_TRUE(waitUntil([&] { return run.exactPixels() == 0; }, 30000))
      << "waited for the desktop in the low level's colours\n"
      << run.app.log();
}

}  // namespace
