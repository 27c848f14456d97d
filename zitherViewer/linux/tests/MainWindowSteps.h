#pragma once

// Steps through the main window that interface tests share: waiting for a
// control, finding it, and leaving the start-up dialogue as a new user does.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "UiSession.h"

namespace uitesthelp {

// What a shell command prints on its standard output.
inline std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[512];
  for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

// Whether the keyed control is shown now.
inline bool shown(uitest::AppRun& app, const std::string& key) {
  return app.linkCommand("state " + key, 5000).rfind("shown 1", 0) == 0;
}

// Waits until the keyed control is shown (or hidden); a page that stops
// answering ends the wait at the limit too.
inline bool waitShown(uitest::AppRun& app, const std::string& key, bool want = true,
                      int limitMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (shown(app, key) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::printf("waited in vain for %s to be %s\n", key.c_str(), want ? "shown" : "hidden");
  return false;
}

// Waits until the page has the pointer over the keyed control (it took the
// pointer's last move there).
inline bool waitHovered(uitest::AppRun& app, const std::string& key, int limitMs = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (app.linkCommand("state " + key, 5000).find("\nhover 1\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::printf("waited in vain for the pointer to be over %s\n", key.c_str());
  return false;
}

// Waits until the page lists the control; false after the limit.
inline bool waitForControl(uitest::AppRun& app, const std::string& key, int tries = 150) {
  for (int i = 0; i < tries; i++) {
    if (app.linkCommand("dialogs").find(key + ":") != std::string::npos) return true;
    usleep(100000);
  }
  return false;
}

inline bool waitForControlGone(uitest::AppRun& app, const std::string& key, int tries = 100) {
  for (int i = 0; i < tries; i++) {
    if (app.linkCommand("dialogs").find(key + ":") == std::string::npos) return true;
    usleep(100000);
  }
  return false;
}

using uitest::controlCentre;

// The search card's field, which lies over the app bar's once the card is open.
inline constexpr const char* kSearchCardField =
    "searchOverlayDeviceSearchBarTOLMARTextFieldTextField";
using uitest::pressPoint;

// A click of the pointer on a keyed control, as a person makes it: once it
// takes presses, or (disabled, when presses go through it) where it shows.
inline bool clickOn(uitest::AppRun& app, const uitest::XServer& x, unsigned long window,
                    const std::string& key, bool enabled = true) {
  int cx = 0, cy = 0;
  if (!(enabled ? pressPoint(app, key, cx, cy) : controlCentre(app, key, cx, cy))) return false;
  // Where the user sees the control: a window another process brings up
  // (a connection's own) may lie over it for a while, and takes the press.
  if (!uitest::waitUntil([&] { return uitest::windowOnTopAt(x.display(), window, cx, cy); })) {
    uitest::progress("gave up waiting for %s at %d,%d to be clear of other windows", key.c_str(),
                     cx, cy);
    return false;
  }
  return uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                std::to_string(cx) + " " + std::to_string(cy) + " click 1");
}

// The text a hidden element of the page holds; "" when there is none.
inline std::string label(uitest::AppRun& app, const std::string& key) {
  std::string state = app.linkCommand("state " + key);
  size_t pos = state.find("\nlabel ");
  return pos == std::string::npos ? "" : state.substr(pos + 7, state.find('\n', pos + 1) - pos - 7);
}

// The folder of a profile, known before the start only as root: run as
// root the program keeps its profiles in root's home, whatever HOME says.
// "" for another user.
inline std::string rootProfileFolder(const uitest::Profile& profile) {
  const passwd* pw = geteuid() == 0 ? getpwuid(0) : nullptr;
  return pw ? std::string(pw->pw_dir) + "/.tolmar/profiles/" + profile.name() : "";
}

// A root-run profile whose address book holds one device (its record file,
// answered) and whose start shows neither the onboarding nor the tips, the
// devices as a list.
inline std::string profileWithDevice(const uitest::Profile& profile, const std::string& uuid,
                                     const std::string& host) {
  const std::string folder = rootProfileFolder(profile);
  const std::string record = folder + "/ViewerStore/" + uuid + ".tolmar";
  std::filesystem::create_directories(folder + "/ViewerStore");
  std::filesystem::create_directories(folder + "/config.d");
  std::ofstream(record, std::ios::trunc) << "Uuid=" << uuid << "\nHost=" << host << "\n";
  std::ofstream(folder + "/config.d/preferences.json", std::ios::trunc)
      << R"({"showOnboarding": false, "showAllTips": false, "serverUiGridView": false})";
  return record;
}

// Waits for the main window's frame at start. A start asks nobody to sign
// in (the app bar's "Sign in" opens the dialog), and the dialog has no
// button that closes it unsigned: only Escape, which the link cannot send.
inline void closeSignIn(uitest::AppRun& app) {
  std::string shown;
  for (int i = 0; i < 150; i++) {
    shown = app.linkCommand("dialogs");
    if (shown.find("signInDialog:") != std::string::npos ||
        shown.find("sideBarHomeButton:") != std::string::npos)
      break;
    usleep(100000);
  }
  EXPECT_EQ(shown.find("signInDialog:"), std::string::npos) << "a start asked to sign in";
}

// Leaves the start-up dialogue the way a new user does: the welcome closed,
// the home tip finished.
inline void passStartUpDialogue(uitest::AppRun& app) {
  std::string shown;
  for (int i = 0; i < 150; i++) {
    shown = app.linkCommand("dialogs");
    if (shown.find("signInDialog:") != std::string::npos ||
        shown.find("onboardingDialog:") != std::string::npos)
      break;
    usleep(100000);
  }
  EXPECT_EQ(shown.find("signInDialog:"), std::string::npos) << "nobody is asked to sign in";
  ASSERT_TRUE(waitForControl(app, "onboardingDialog")) << app.log();
  EXPECT_EQ(app.linkCommand("click onboardingCloseButton"), "1\n\n");
  ASSERT_TRUE(waitForControl(app, "homeTip1Next")) << app.log();
  EXPECT_EQ(app.linkCommand("click homeTip1Next"), "1\n\n");
  ASSERT_TRUE(waitForControlGone(app, "homeTipsOverlay")) << app.log();
  ASSERT_TRUE(waitForControlGone(app, "onboardingDialog")) << app.log();
}

// The side bar's device button, then the device page.
inline void openDevicePage(uitest::AppRun& app) {
  ASSERT_TRUE(waitForControl(app, "sideBarKeepwayButton"))
      << "waited for the side bar's device button\n"
      << app.log();
  EXPECT_EQ(app.linkCommand("click sideBarKeepwayButton"), "1\n\n");
  ASSERT_TRUE(waitForControl(app, "keepwayPage")) << "waited for the device page\n" << app.log();
}

// Ends the connection process that the address book started (its process
// id from the log) and waits until the address book has seen it go.
inline void endConnectionProcess(uitest::AppRun& app) {
  int child = 0;
  const std::string log = app.log();
  const size_t at = log.find("Started connection process ");
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "Started connection process %d for", &child), 1);
  ASSERT_EQ(kill(child, SIGTERM), 0);
  ASSERT_TRUE(app.waitForLog("has ended", 60000)) << app.log();
}

// A picture of the window, in the screenshots folder, once the page's
// transitions (a hover shadow, a fade) have settled.
// The mean brightness (0 to 255) of the window's pixels; -1 when none.
inline double brightness(const uitest::XServer& x, unsigned long window) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!uitest::grabWindow(x.display(), window, pixels, w, h) || pixels.empty()) return -1;
  double sum = 0;
  for (uint32_t p : pixels)
    sum += 0.299 * ((p >> 16) & 0xff) + 0.587 * ((p >> 8) & 0xff) + 0.114 * (p & 0xff);
  return sum / static_cast<double>(pixels.size());
}

inline void settledScreenshot(uitest::XServer& x, unsigned long window, const std::string& name) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0) << "the window shows nothing";
  EXPECT_TRUE(
      uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + name));
}

}  // namespace uitesthelp
