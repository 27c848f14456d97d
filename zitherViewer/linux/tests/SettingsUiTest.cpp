// The settings area's common pieces in qtmconnect, from the test page that
// builds the viewer's settings over a fake settings bridge (the owners of
// the settings channels come later): the cards, a category page with a
// value fixed by policy, and the advanced page with its name=value search.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::settledScreenshot;
using uitesthelp::shown;
using uitesthelp::waitShown;

// Cards, a category page with its policy banner, and the advanced page, in
// both themes and in French: pictures to look at.
TEST(Settings, CardsCategoryAndAdvancedPagesInBothThemes) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark", "dark,lang=fr"}) {
    const std::string tag = look == "dark,lang=fr" ? "dark-fr" : look;
    SCOPED_TRACE(tag);
    uitest::AppRun app(x, {true, {"_TestPage=controls,settings,theme=" + look}});
    ASSERT_TRUE(waitShown(app, "settingsCard_outAdvanced")) << app.log();
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(shown(app, "policyLockedBanner"));
    settledScreenshot(x, window, "settings-cards-" + tag + ".png");

    EXPECT_EQ(app.linkCommand("click settingsCard_outPrivacy"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "policyLockedBanner")) << app.log();
    EXPECT_TRUE(shown(app, "settingsBreadcrumbHome"));
    settledScreenshot(x, window, "settings-category-locked-" + tag + ".png");

    EXPECT_EQ(app.linkCommand("click settingsBreadcrumbHome"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "settingsCard_outAdvanced")) << app.log();
    EXPECT_EQ(app.linkCommand("click settingsCard_outAdvanced"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "advancedList")) << app.log();
    settledScreenshot(x, window, "settings-advanced-" + tag + ".png");
  }
}

// A name, an equals sign and a value set that parameter from the search
// bar's tick; the list shows only the names that hold the text typed.
TEST(Settings, AdvancedSearchSetsAParameterByName) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, {"_TestPage=controls,settings,theme=light"}});
  ASSERT_TRUE(waitShown(app, "settingsCard_outAdvanced")) << app.log();
  EXPECT_EQ(app.linkCommand("click settingsCard_outAdvanced"), "1\n\n");
  ASSERT_TRUE(waitShown(app, "advancedList")) << app.log();
  EXPECT_TRUE(shown(app, "settingAdvanced_AutoReconnect"));
  EXPECT_EQ(app.linkCommand("settext advancedSearchBarTOLMARTextFieldTextField Log=*:file:100"),
            "1\n\n");
  ASSERT_TRUE(waitShown(app, "advancedSearchApply")) << app.log();
  EXPECT_TRUE(shown(app, "settingAdvanced_LogDir"));
  EXPECT_FALSE(shown(app, "settingAdvanced_AutoReconnect"));
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  settledScreenshot(x, window, "settings-advanced-search-light.png");
  EXPECT_EQ(app.linkCommand("click advancedSearchApply"), "1\n\n");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string log;
  while (std::chrono::steady_clock::now() < end) {
    log = uitesthelp::label(app, "settingsGalleryLog");
    if (!log.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(log, "setParamValue Log=*:file:100") << "waited 30 s for the page's write";
}

}  // namespace
