// A saved device's settings dialog in qtmconnect's main window: the device
// row's Properties opens it, its four tabs are shot in both themes (the
// dark run in French, whose texts are longer), and a scaling and a picture
// quality chosen with the pointer are saved in the device's record.
// (A running session's settings are its Properties dialog:
// SessionPropertiesUiTest.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::clickOn;
using uitesthelp::settledScreenshot;
using uitesthelp::waitShown;

const char kRecord[] = "00000000-0000-4000-8000-0000000000c2";

// Chooses an item of one of the dialog's drop-downs with the pointer.
bool choose(uitest::AppRun& app, const uitest::XServer& x, unsigned long window,
            const std::string& dropDown, int item) {
  const std::string key = dropDown + "Item" + std::to_string(item);
  return clickOn(app, x, window, dropDown) && clickOn(app, x, window, key) &&
         waitShown(app, key, false);
}

TEST(DeviceSettings, FromTheDeviceListTheTabsInBothThemesAndAChoiceSavedInTheRecord) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  const std::string locales = uitest::testLocales();
  ASSERT_FALSE(locales.empty()) << "localedef could not make the test locales";
  for (const std::string look : {"light", "dark-fr"}) {
    SCOPED_TRACE(look);
    uitest::Profile profile;
    const std::string record = uitesthelp::profileWithDevice(profile, kRecord, "lab.example");
    std::vector<std::string> env = {profile.env()};
    if (look == "dark-fr")
      env.insert(env.end(), {"GTK_THEME=Adwaita:dark", "LOCPATH=" + locales, "LANG=fr_FR.UTF-8"});
    uitest::AppRun app(x, {true, {}, env});
    const unsigned long window = app.waitForWindow(60000);
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::closeSignIn(app);
    uitesthelp::openDevicePage(app);
    ASSERT_TRUE(uitesthelp::waitForControl(app, "deviceOptions_lab.example")) << app.lastControls();

    uitest::progress("Properties from the row's menu");
    ASSERT_TRUE(clickOn(app, x, window, "deviceOptions_lab.example"));
    ASSERT_TRUE(waitShown(app, "deviceOptions_lab.exampleMenu_properties")) << app.log();
    ASSERT_TRUE(clickOn(app, x, window, "deviceOptions_lab.exampleMenu_properties"));
    ASSERT_TRUE(waitShown(app, "deviceSettings")) << app.log();
    settledScreenshot(x, window, "device-settings-general-" + look + ".png");

    ASSERT_TRUE(clickOn(app, x, window, "deviceSettingsTab_security"));
    ASSERT_TRUE(waitShown(app, "deviceEncryptionRow")) << app.log();
    // The encryption choice reads whole.
    EXPECT_EQ(app.linkCommand("cuttexts").find("settingsDropDown_Encryption"), std::string::npos);
    settledScreenshot(x, window, "device-settings-security-" + look + ".png");

    ASSERT_TRUE(clickOn(app, x, window, "deviceSettingsTab_advanced"));
    ASSERT_TRUE(waitShown(app, "advancedList")) << app.log();
    settledScreenshot(x, window, "device-settings-advanced-" + look + ".png");

    ASSERT_TRUE(clickOn(app, x, window, "deviceSettingsTab_options"));
    ASSERT_TRUE(waitShown(app, "deviceScaling")) << app.log();
    settledScreenshot(x, window, "device-settings-options-" + look + ".png");

    uitest::progress("half size and medium picture quality");
    ASSERT_TRUE(choose(app, x, window, "deviceScaling", 5)) << app.log();
    ASSERT_TRUE(choose(app, x, window, "deviceQuality", 2)) << app.log();
    ASSERT_TRUE(waitShown(app, "deviceScaling")) << app.log();
    settledScreenshot(x, window, "device-settings-options-changed-" + look + ".png");
    EXPECT_TRUE(uitest::waitUntil(
        [&] {
          const std::string text = uitesthelp::fileText(record);
          return text.find("Scaling=50%") != std::string::npos &&
                 text.find("Quality=Medium") != std::string::npos;
        },
        30000))
        << "waited for the record to hold the choices:\n"
        << uitesthelp::fileText(record);
    ASSERT_TRUE(clickOn(app, x, window, "deviceSettingsClose_options"));
    ASSERT_TRUE(waitShown(app, "deviceSettings", false)) << app.log();
    EXPECT_TRUE(app.running()) << app.log();
    app.stop();
  }
}

}  // namespace
