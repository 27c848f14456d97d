// The device list from the keyboard in a real window, at 10,000 devices:
// the arrow keys and End move the focus across pages, the menu key and
// Shift+F10 open the focused row's menu, Escape brings the focus back,
// Enter connects. And the main window's pages at their default size, with
// no text cut by its box in any language.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::settledScreenshot;
using uitesthelp::waitForControl;
using uitesthelp::waitForControlGone;

// Asks the test link for the control's state and looks for a whole "focus 1" line. The newlines on
// both sides keep a longer value such as "focus 10" from matching.
bool focused(uitest::AppRun& app, const std::string& key) {
  return app.linkCommand("state " + key).find("\nfocus 1\n") != std::string::npos;
}

// Polls because a key sent through X reaches the app some time after xdotool returns. It sleeps at
// most 100 times 50 ms, about 5 s plus the time the link takes to answer.
bool waitFocused(uitest::AppRun& app, const std::string& key) {
  for (int i = 0; i < 100; i++) {
    if (focused(app, key)) return true;
    usleep(50000);
  }
  return false;
}

// Names no window, so the key goes to whichever one holds the X focus. The test's earlier click in
// the app's window must come first.
bool key(const uitest::XServer& x, const std::string& keys) {
  return uitest::xdotool(x, "key " + keys);
}

// dev-00000 ... in name order whatever the sort's rule for digits.
void writeNumberedRecords(const std::string& folder, int count) {
  std::filesystem::create_directories(folder + "/ViewerStore");
  for (int i = 0; i < count; i++) {
    char uuid[40], name[16];
    // Numbered from i + 1 in hex: i = 9999 gives 10000, so the name ends in 000000002710. The 36
    // characters and the terminator fit the 40 bytes.
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012x", i + 1);
    // Five digits keep text order and number order the same up to a count of 100,000; after that
    // dev-100000 would sort as text before dev-99999.
    std::snprintf(name, sizeof name, "dev-%05d", i);
    uitesthelp::writeText(
        folder + "/ViewerStore/" + uuid + ".tolmar",
        std::string("Uuid=") + uuid + "\nHost=127.0.0.1::9\nFriendlyName=" + name + "\n");
  }
}

// Must run before the app starts. Grid view is off because the tests wait for deviceRow_ keys,
// which belong to the list view.
void writePreferences(const std::string& folder) {
  std::filesystem::create_directories(folder + "/config.d");
  uitesthelp::writeText(folder + "/config.d/preferences.json",
                        "{\"showOnboarding\": false, \"showAllTips\": false, "
                        "\"serverUiGridView\": false}");
}

TEST(DeviceListKeys, ArrowsEndMenuKeyAndEnterAtTenThousandRowsInEachThemeAndInFrench) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  const std::string localePath = uitest::testLocales();
  ASSERT_FALSE(localePath.empty()) << "localedef could not make the test locales";
  uitest::Profile profile;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  // Written once for all three cases, which share the profile. Each case expects dev-00000 first
  // and dev-09999 last, so none may rename or delete a record.
  writeNumberedRecords(folder, 10000);
  writePreferences(folder);
  struct Case {
    std::vector<std::string> env;
    std::string name;
  };
  const Case cases[] = {
      {{}, "light"},
      {{"GTK_THEME=Adwaita:dark"}, "dark"},
      {{"LOCPATH=" + localePath, "LANG=fr_FR.UTF-8"}, "fr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    env.push_back(profile.env());
    uitest::AppRun app(x, {true, {}, env});
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::closeSignIn(app);
    uitesthelp::openDevicePage(app);
    // Passes its own limit instead of the default, as 10,000 files have to be listed before the
    // first row can show.
    ASSERT_TRUE(waitForControl(app, "deviceRow_dev-00000", 600)) << "waited for the first row\n"
                                                                 << app.lastControls();

    // The arrow keys start from the focused row, so this click sets the starting point for all the
    // key steps below.
    ASSERT_TRUE(uitesthelp::clickOn(app, x, window, "deviceLastSeen_dev-00000"));
    ASSERT_TRUE(waitFocused(app, "deviceRow_dev-00000")) << "a click focuses its row";
    ASSERT_TRUE(key(x, "Down"));
    // Only an EXPECT: End goes to the last row from anywhere, so the later steps still mean
    // something if Down failed. End and Up are asserted because the menu keys below name
    // dev-09998.
    EXPECT_TRUE(waitFocused(app, "deviceRow_dev-00001")) << "Down to the second row";
    ASSERT_TRUE(key(x, "End"));
    ASSERT_TRUE(waitFocused(app, "deviceRow_dev-09999")) << "End to the last row, on the last page";
    ASSERT_TRUE(key(x, "Up"));
    ASSERT_TRUE(waitFocused(app, "deviceRow_dev-09998")) << "Up to the row before";
    settledScreenshot(x, window, "device-list-row-focus-" + c.name + ".png");

    for (const char* menuKey : {"Menu", "shift+F10"}) {
      SCOPED_TRACE(menuKey);
      ASSERT_TRUE(key(x, menuKey));
      ASSERT_TRUE(waitForControl(app, "deviceOptions_dev-09998Menu_connect"))
          << "waited for the row's menu\n"
          << app.lastControls();
      if (std::string(menuKey) == "Menu")
        settledScreenshot(x, window, "device-list-row-menu-" + c.name + ".png");
      ASSERT_TRUE(key(x, "Escape"));
      // The menu must be gone before the next round, or the wait after shift+F10 could be met by
      // the menu that the Menu key opened.
      ASSERT_TRUE(waitForControlGone(app, "deviceOptions_dev-09998Menu_connect"));
      EXPECT_TRUE(waitFocused(app, "deviceRow_dev-09998")) << "the focus back on the row";
    }

    // One theme is enough for Enter. The log line shows that a process was started; no server has
    // to answer.
    if (c.name == "light") {
      ASSERT_TRUE(key(x, "Return"));
      ASSERT_TRUE(app.waitForLog("Started connection process ", 30000))
          << "waited for Enter to start a connection\n"
          << app.log();
      uitesthelp::endConnectionProcess(app);
    }
    EXPECT_TRUE(app.running()) << app.log();
  }
}

// The lines of the page's "cuttexts" answer, the framing's blank line gone.
std::string cutTexts(uitest::AppRun& app) {
  // An answer of newlines alone becomes "", which the callers compare with. Otherwise the cut
  // texts remain and show up in the failure message.
  std::string cut = app.linkCommand("cuttexts");
  while (!cut.empty() && cut.back() == '\n') cut.pop_back();
  return cut;
}

TEST(DeviceListKeys, NoTextIsCutAtTheDefaultSizeInAnyLanguage) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  const std::string localePath = uitest::testLocales();
  ASSERT_FALSE(localePath.empty()) << "localedef could not make the test locales";
  for (const char* lang :
       {"en_US.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8", "pt_PT.UTF-8"}) {
    SCOPED_TRACE(lang);
    // A new profile for each language, so nothing one run stores reaches the next.
    uitest::Profile profile;
    const std::string folder = uitesthelp::rootProfileFolder(profile);
    writeNumberedRecords(folder, 20);
    writePreferences(folder);
    uitest::AppRun app(
        x, {true, {}, {"LOCPATH=" + localePath, std::string("LANG=") + lang, profile.env()}});
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::closeSignIn(app);
    // The cut-text checks are EXPECTs, so one cut text does not keep the other pages and languages
    // from being checked.
    EXPECT_EQ(cutTexts(app), "") << "on the home page";
    uitesthelp::openDevicePage(app);
    ASSERT_TRUE(waitForControl(app, "deviceRow_dev-00000")) << app.lastControls();
    EXPECT_EQ(cutTexts(app), "") << "on the device list";
    if (std::string(lang).rfind("fr", 0) == 0)
      settledScreenshot(x, window, "device-list-columns-fr.png");
    EXPECT_EQ(app.linkCommand("click sideBarSettingsButton"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "sideBarOutboundSettingsButton")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click sideBarOutboundSettingsButton"), "1\n\n");
    // Wait for a card of the outbound page first; otherwise "cuttexts" could still describe the
    // page before it.
    ASSERT_TRUE(waitForControl(app, "settingsCard_outAdvanced")) << app.lastControls();
    EXPECT_EQ(cutTexts(app), "") << "on the outbound settings";
    EXPECT_TRUE(app.running()) << app.log();
  }
}

}  // namespace
