// A saved device's settings from the device list in qtmconnect's main
// window: its menu's Properties opens the dialog over the address book's
// settings module, and a friendly name typed there is saved in the
// record's file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::clickOn;
using uitesthelp::waitForControl;
using uitesthelp::waitShown;

const char kRecord[] = "00000000-0000-4000-8000-0000000000b1";

// Every record file of the store, joined (the store names a file after the
// record's identifier as it writes it).
std::string storeText(const std::string& folder) {
  std::string all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all += entry.path().filename().string() + ":\n" + text.str();
  }
  return all;
}

TEST(DeviceProperties, AFriendlyNameTypedInPropertiesIsSavedInTheRecord) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true, "1400x900x24");
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  const std::string record = uitesthelp::profileWithDevice(profile, kRecord, "lab.example");
  const std::string store = std::filesystem::path(record).parent_path().string();
  uitest::AppRun app(x, {true, {}, {profile.env()}});
  const unsigned long window = app.waitForWindow(60000);
  ASSERT_NE(window, 0u) << app.log();
  uitesthelp::closeSignIn(app);
  uitesthelp::openDevicePage(app);
  ASSERT_TRUE(waitForControl(app, "deviceOptions_lab.example")) << app.lastControls();

  uitest::progress("Properties from the row's menu");
  ASSERT_TRUE(clickOn(app, x, window, "deviceOptions_lab.example"));
  ASSERT_TRUE(waitShown(app, "deviceOptions_lab.exampleMenu_properties")) << app.log();
  ASSERT_TRUE(clickOn(app, x, window, "deviceOptions_lab.exampleMenu_properties"));
  ASSERT_TRUE(waitShown(app, "deviceFriendlyNamePencil")) << app.log();
  uitesthelp::settledScreenshot(x, window, "device-properties-light.png");

  uitest::progress("a friendly name typed and saved");
  ASSERT_TRUE(clickOn(app, x, window, "deviceFriendlyNamePencil"));
  ASSERT_TRUE(
      uitest::clickThenType(app, x, "deviceFriendlyNameTextField", "type --delay 40 Bench-lab"));
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  EXPECT_TRUE(uitest::waitUntil(
      [&] { return storeText(store).find("FriendlyName=Bench-lab") != std::string::npos; }, 30000))
      << "waited for the record file to hold the name:\n"
      << storeText(store);
}

}  // namespace
