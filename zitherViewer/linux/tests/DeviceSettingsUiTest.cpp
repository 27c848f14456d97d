// The page's device settings dialog in qtmconnect, in both themes (the dark
// run in French, whose texts are longer). In a real session window the
// pinned bar's menu opens it for the running connection, beside the native
// Properties item, and a change of scaling and of picture quality made with
// the pointer reaches the session at once (the desktop drawn at half size, a
// new encoding list at the server). From the main window's device list a
// saved device's Properties opens it, and the same choices are saved in the
// device's record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DesktopPicture.h"
#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using uitesthelp::clickOn;
using uitesthelp::settledScreenshot;
using uitesthelp::waitShown;

const char kRecord[] = "00000000-0000-4000-8000-0000000000c2";

constexpr int kW = 640, kH = 480;
constexpr int kTop = 30;  // the pinned toolbar above the desktop
// The desktop: one orange, so where it is drawn shows at a glance.
constexpr uint8_t kBgr[3] = {0x20, 0x90, 0xF0};

std::vector<uint8_t> picture(const rfb::PixelFormat& pf) {
  return uitesthelp::desktopBytes(pf, kW, kH, [](int, int, uint8_t bgr[3]) {
    for (int c = 0; c < 3; c++) bgr[c] = kBgr[c];
  });
}

// What the server saw, shared with its thread.
struct Seen {
  std::mutex lock;
  std::vector<std::vector<int32_t>> encodings;
  std::atomic<bool> shown{false};

  size_t lists() {
    std::lock_guard<std::mutex> g(lock);
    return encodings.size();
  }
  std::vector<int32_t> last() {
    std::lock_guard<std::mutex> g(lock);
    return encodings.empty() ? std::vector<int32_t>{} : encodings.back();
  }
};

// Sends the whole desktop for every full update request and for the first
// one after a new pixel format, in the format the viewer asked for last,
// and keeps each encoding list.
void serve(Peer& peer, Seen& seen) {
  try {
    vwrtest::serveHandshake(peer, 4, 1);
    rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
    bool resend = false;  // a new pixel format: the next request gets the desktop again
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type == 0) {
        pf = r.pf;
        resend = true;
      }
      if (r.type == 2) {
        std::lock_guard<std::mutex> g(seen.lock);
        seen.encodings.push_back(r.encodings);
      }
      if (r.type == 3 && (!r.incremental || !seen.shown || resend)) {
        resend = false;
        peer.rawUpdate({{rfb::Rect(0, 0, kW, kH), picture(pf)}});
        seen.shown = true;
      }
    }
  } catch (const plat::Exception&) {
    // The viewer has gone.
  }
}

// Whether the window shows the desktop's colour at a point of the canvas.
bool desktopAt(const std::string& display, unsigned long window, int x, int y) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!uitest::grabWindow(display, window, px, w, h) || x >= w || kTop + y >= h) return false;
  const uint32_t v = px[static_cast<size_t>(kTop + y) * w + x];
  const uint8_t got[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
  for (int c = 0; c < 3; c++)
    if (std::abs(int(got[c]) - int(kBgr[c])) > 24) return false;
  return true;
}

// Chooses an item of one of the dialog's drop-downs with the pointer.
bool choose(uitest::AppRun& app, const uitest::XServer& x, unsigned long window,
            const std::string& dropDown, int item) {
  const std::string key = dropDown + "Item" + std::to_string(item);
  return clickOn(app, x, window, dropDown) && clickOn(app, x, window, key) &&
         waitShown(app, key, false);
}

TEST(DeviceSettings, FromTheSessionMenuScalingAndQualityReachTheSessionInBothThemes) {
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  const std::string locales = uitest::testLocales();
  ASSERT_FALSE(locales.empty()) << "localedef could not make the test locales";
  // The dark run is in French, whose texts are longer.
  for (const std::string look : {"light", "dark-fr"}) {
    SCOPED_TRACE(look);
    ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 120000);
    Seen seen;
    server.run([&seen](Peer& peer) { serve(peer, seen); });
    std::vector<std::string> env;
    if (look == "dark-fr")
      env = {"GTK_THEME=Adwaita:dark", "LOCPATH=" + locales, "LANG=fr_FR.UTF-8"};
    uitest::AppRun app(
        x, {true,
            {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0", "Quality=High"},
            env});
    ASSERT_TRUE(uitest::waitUntil([&] { return seen.shown.load(); }, 60000))
        << "waited for the viewer to ask for the desktop\n"
        << app.log();
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    ASSERT_TRUE(waitShown(app, "toolbarMenuButton")) << app.log();
    // Automatic scaling in a window of the desktop's size: all of it, 1:1.
    if (!uitest::waitUntil([&] { return desktopAt(x.display(), window, 20, 20); })) {
      uitest::saveWindowPng(x.display(), window,
                            std::string(QTM_SCREENSHOT_DIR) + "/device-settings-failed-start.png");
      FAIL() << "waited for the desktop to be drawn";
    }

    uitest::progress("opening the settings from the menu");
    ASSERT_TRUE(clickOn(app, x, window, "toolbarMenuButton"));
    // The native Properties item comes after the page's own entries.
    ASSERT_TRUE(waitShown(app, "toolbarMenu_options")) << app.log();
    ASSERT_TRUE(waitShown(app, "toolbarMenu_settings")) << app.log();
    settledScreenshot(x, window, "device-settings-menu-" + look + ".png");
    ASSERT_TRUE(clickOn(app, x, window, "toolbarMenu_settings"));
    ASSERT_TRUE(waitShown(app, "deviceSettings")) << app.log();
    ASSERT_TRUE(waitShown(app, "deviceHostNameValue"))
        << "the running session's address, read-only";
    EXPECT_FALSE(uitesthelp::shown(app, "previewSelectorOptions"));
    settledScreenshot(x, window, "device-settings-general-" + look + ".png");

    ASSERT_TRUE(clickOn(app, x, window, "deviceSettingsTab_security"));
    ASSERT_TRUE(waitShown(app, "deviceEncryptionRow")) << app.log();
    EXPECT_FALSE(uitesthelp::shown(app, "deviceForgetSensitiveData"));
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
    const size_t before = seen.lists();
    const std::vector<int32_t> highList = seen.last();
    ASSERT_TRUE(choose(app, x, window, "deviceScaling", 5)) << app.log();
    ASSERT_TRUE(choose(app, x, window, "deviceQuality", 2)) << app.log();
    ASSERT_TRUE(waitShown(app, "deviceScaling")) << app.log();
    settledScreenshot(x, window, "device-settings-options-changed-" + look + ".png");
    ASSERT_TRUE(clickOn(app, x, window, "deviceSettingsClose_options"));
    ASSERT_TRUE(waitShown(app, "deviceSettings", false)) << app.log();

    // The running session follows at once: the server gets the encodings of
    // medium quality, and the desktop is drawn at half size in the middle.
    EXPECT_TRUE(uitest::waitUntil([&] { return seen.lists() > before && seen.last() != highList; }))
        << "waited for the viewer to send the encodings of medium quality";
    EXPECT_TRUE(uitest::waitUntil([&] {
      return !desktopAt(x.display(), window, 20, 20) &&
             desktopAt(x.display(), window, kW / 2, kH / 2);
    })) << "waited for the desktop at 50 %";
    settledScreenshot(x, window, "device-settings-session-half-" + look + ".png");
    EXPECT_TRUE(app.running()) << app.log();
    app.stop();
    server.wait();
  }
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
    settledScreenshot(x, window, "device-list-settings-general-" + look + ".png");

    ASSERT_TRUE(clickOn(app, x, window, "deviceSettingsTab_security"));
    ASSERT_TRUE(waitShown(app, "deviceEncryptionRow")) << app.log();
    // The encryption choice reads whole.
    EXPECT_EQ(app.linkCommand("cuttexts").find("settingsDropDown_Encryption"), std::string::npos);
    settledScreenshot(x, window, "device-list-settings-security-" + look + ".png");

    ASSERT_TRUE(clickOn(app, x, window, "deviceSettingsTab_advanced"));
    ASSERT_TRUE(waitShown(app, "advancedList")) << app.log();
    settledScreenshot(x, window, "device-list-settings-advanced-" + look + ".png");

    ASSERT_TRUE(clickOn(app, x, window, "deviceSettingsTab_options"));
    ASSERT_TRUE(waitShown(app, "deviceScaling")) << app.log();
    settledScreenshot(x, window, "device-list-settings-options-" + look + ".png");

    uitest::progress("half size and medium picture quality");
    ASSERT_TRUE(choose(app, x, window, "deviceScaling", 5)) << app.log();
    ASSERT_TRUE(choose(app, x, window, "deviceQuality", 2)) << app.log();
    ASSERT_TRUE(waitShown(app, "deviceScaling")) << app.log();
    settledScreenshot(x, window, "device-list-settings-options-changed-" + look + ".png");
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

// Properties as a user drives it from the keyboard: a new name typed and
// ended with Enter, then Escape closes the dialog (after Enter the
// keyboard's input went nowhere, and Escape did nothing); the name is
// saved in the record.
TEST(DeviceSettings, EscapeClosesPropertiesAfterEnterEndedAField) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  const std::string record = uitesthelp::profileWithDevice(profile, kRecord, "lab.example");
  uitest::AppRun app(x, {true, {}, {profile.env()}});
  const unsigned long window = app.waitForWindow(60000);
  ASSERT_NE(window, 0u) << app.log();
  uitesthelp::closeSignIn(app);
  uitesthelp::openDevicePage(app);
  ASSERT_TRUE(clickOn(app, x, window, "deviceOptions_lab.example"));
  ASSERT_TRUE(clickOn(app, x, window, "deviceOptions_lab.exampleMenu_properties"));
  ASSERT_TRUE(waitShown(app, "deviceSettings")) << app.log();
  ASSERT_TRUE(uitest::clickThenType(app, x, "deviceFriendlyNamePencil", "type --delay 40 Lab",
                                    "deviceFriendlyNameTextField"));
  ASSERT_TRUE(uitest::waitUntil([&] {
    return app.linkCommand("state deviceFriendlyNameTextField").find("\ntext Lab\n") !=
           std::string::npos;
  })) << "waited for the typed name in its field";
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  ASSERT_TRUE(waitShown(app, "deviceFriendlyNameTextField", false)) << "waited for Enter to end it";
  ASSERT_TRUE(uitest::xdotool(x, "key Escape"));
  EXPECT_TRUE(waitShown(app, "deviceSettings", false, 10000)) << "Escape left Properties open";
  EXPECT_TRUE(uitest::waitUntil([&] {
    return uitesthelp::fileText(record).find("FriendlyName=Lab") != std::string::npos;
  })) << uitesthelp::fileText(record);
}

// The centre and size the test link reports for a shown control; false when
// it reports none.
struct Box {
  double top = 0, bottom = 0;
};
bool boxOf(uitest::AppRun& app, const std::string& key, Box& box) {
  const std::string state = app.linkCommand("state " + key);
  double cx = 0, cy = 0, w = 0, h = 0;
  const size_t pos = state.find("\npos "), size = state.find("\nsize ");
  if (state.rfind("shown 1", 0) != 0 || pos == std::string::npos || size == std::string::npos ||
      std::sscanf(state.c_str() + pos, "\npos %lf, %lf", &cx, &cy) != 2 ||
      std::sscanf(state.c_str() + size, "\nsize %lf, %lf", &w, &h) != 2)
    return false;
  box.top = cy - h / 2;
  box.bottom = cy + h / 2;
  return true;
}

// Run as root, settings the administrator's policy fixes show the strip
// "Some settings are controlled by your system administrator" under the
// page. The Options list, longer than the page, fades out above the strip
// instead of ending in a line cut against it (which read as the strip
// covering the line); scrolled to its end it shows its last line whole,
// above the strip. Both themes.
TEST(DeviceSettings, TheOptionsListEndsAboveTheAdministratorsStrip) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    uitest::Profile profile;
    uitesthelp::profileWithDevice(profile, kRecord, "lab.example");
    std::vector<std::string> env = {profile.env()};
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    uitest::AppRun app(x, {true, {}, env});
    const unsigned long window = app.waitForWindow(60000);
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::closeSignIn(app);
    uitesthelp::openDevicePage(app);
    ASSERT_TRUE(clickOn(app, x, window, "deviceOptions_lab.example"));
    ASSERT_TRUE(clickOn(app, x, window, "deviceOptions_lab.exampleMenu_properties"));
    ASSERT_TRUE(waitShown(app, "deviceSettings")) << app.log();
    ASSERT_TRUE(clickOn(app, x, window, "deviceSettingsTab_options"));
    ASSERT_TRUE(waitShown(app, "deviceSendSpecialKeys")) << app.log();
    Box strip, last;
    if (!boxOf(app, "policyLockedBanner", strip))
      GTEST_SKIP() << "no setting is fixed by policy here: no strip to cover the list";
    // Unscrolled, the list's last shown line fades out above the strip.
    ASSERT_TRUE(waitShown(app, "deviceOptionsMore", true, 10000))
        << "the list ends cut against the strip";
    settledScreenshot(x, window, "device-settings-options-strip-" + look + ".png");
    // The wheel over the list, until its last line stops moving.
    int px = 0, py = 0;
    ASSERT_TRUE(uitest::pressPoint(app, "deviceScaling", px, py));
    double was = -1;
    for (int i = 0; i < 20; i++) {
      ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                         std::to_string(px - 150) + " " + std::to_string(py) +
                                         " click --repeat 5 5"));
      ASSERT_TRUE(boxOf(app, "deviceSendSpecialKeys", last));
      if (last.bottom == was) break;
      was = last.bottom;
    }
    settledScreenshot(x, window, "device-settings-options-end-" + look + ".png");
    ASSERT_TRUE(boxOf(app, "deviceSendSpecialKeys", last));
    ASSERT_TRUE(boxOf(app, "policyLockedBanner", strip));
    EXPECT_LE(last.bottom, strip.top)
        << "the list's last line reaches " << last.bottom << ", under the strip from " << strip.top;
    EXPECT_TRUE(waitShown(app, "deviceOptionsMore", false, 10000))
        << "the fade stayed over the list's end";
  }
}

}  // namespace
