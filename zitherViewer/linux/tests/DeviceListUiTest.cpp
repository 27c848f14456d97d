// The device page end to end: the user's connection files in the profile
// show as tiles and rows; a double click on one connects to its server
// through a connection process; a rename reaches the file and outlasts a
// restart; a delete removes the file. Its looks in both views, both themes
// and French.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "XvncServer.h"

namespace {

using rfbtest::ScriptedRfbServer;
using uitest::waitForDrawing;
using uitesthelp::waitForControl;
using uitesthelp::waitForControlGone;
using Peer = ScriptedRfbServer::Peer;

const char* const kLab = "00000000-0000-4000-8000-0000000000a1";

// The user's connection files: "lab" reaches the port, the others go
// nowhere; some choose a picture in place of a thumbnail.
void writeRecords(const std::string& folder, int port) {
  std::filesystem::create_directories(folder + "/ViewerStore");
  struct Rec {
    const char* uuid;
    const char* name;
    std::string host;
    const char* preview;
  };
  const Rec recs[] = {
      {kLab, "lab", "127.0.0.1::" + std::to_string(port), nullptr},
      {"00000000-0000-4000-8000-0000000000a2", "design-imac", "design.example", "1"},
      {"00000000-0000-4000-8000-0000000000a3", "field-tablet", "tablet.example", "2"},
      {"00000000-0000-4000-8000-0000000000a4", "home-laptop", "laptop.example", "3"},
      {"00000000-0000-4000-8000-0000000000a5", "render-node-10", "render10.example", nullptr},
      {"00000000-0000-4000-8000-0000000000a6", "render-node-2", "render2.example", nullptr},
  };
  for (const Rec& r : recs) {
    std::string text =
        std::string("Uuid=") + r.uuid + "\nHost=" + r.host + "\nFriendlyName=" + r.name + "\n";
    if (r.preview) text += std::string("selectedPreview=") + r.preview + "\n";
    uitesthelp::writeText(folder + "/ViewerStore/" + r.uuid + ".tolmar", text);
  }
}

bool waitForDevices(uitest::AppRun& app, const std::string& wanted) {
  for (int i = 0; i < 150; i++) {
    if (uitesthelp::label(app, "keepwayDevices") == wanted) return true;
    usleep(100000);
  }
  return false;
}

// From start to the device page: the sign-in dialog closed (and, for a new
// user, the welcome and the tip), then the side bar's device button.
void openDevicePage(uitest::AppRun& app, bool newUser) {
  if (newUser)
    uitesthelp::passStartUpDialogue(app);
  else
    uitesthelp::closeSignIn(app);
  uitesthelp::openDevicePage(app);
}

const char* const kAll =
    "design-imac | field-tablet | home-laptop | lab | render-node-2 | render-node-10";

TEST(DeviceList, ANewUserSeesTheFilesConnectsByDoubleClickRenamesAndDeletes) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  std::atomic<bool> connected{false};
  server.run([&connected](Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1);
    vwrtest::readFormatUntilUpdateRequest(peer);
    connected = true;
    peer.closeReason("Server shutting down", 3, "ServerShutdown");
    vwrtest::readUntilClosed(peer);
  });
  uitest::Profile profile;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  writeRecords(folder, server.port());
  const std::string labFile = folder + "/ViewerStore/" + kLab + ".tolmar";

  {
    uitest::AppRun app(x, {true, {"WarnUnencrypted=0"}, {profile.env()}});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    openDevicePage(app, true);
    // A few devices start as tiles.
    ASSERT_TRUE(waitForDevices(app, kAll)) << "waited for the listed files\n" << app.log();
    ASSERT_TRUE(waitForControl(app, "deviceTile_lab")) << app.lastControls();
    EXPECT_TRUE(waitForControl(app, "deviceTile_render-node-10")) << app.lastControls();

    // Double-clicked as a user does.
    int cx = 0, cy = 0;
    ASSERT_TRUE(uitest::pressPoint(app, "deviceTile_lab", cx, cy));
    ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                       std::to_string(cx) + " " + std::to_string(cy - 20) +
                                       " click --repeat 2 --delay 80 1"));
    ASSERT_TRUE(uitest::iterateUntil([&] { return connected.load(); }, 60000))
        << "waited for the server to see the connection\n"
        << app.log();
    EXPECT_TRUE(server.wait()) << server.error();
    ASSERT_TRUE(app.waitForLog("Session ended: Server shutting down", 60000)) << app.log();
    EXPECT_NE(app.log().find("OrrinAbApp: Connecting to server."), std::string::npos) << app.log();
    uitesthelp::endConnectionProcess(app);
    if (HasFatalFailure()) return;

    // Renamed in place from the tile's menu; each change is stored.
    EXPECT_EQ(app.linkCommand("click deviceTileOptions_lab"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "deviceTileOptions_labMenu_rename")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click deviceTileOptions_labMenu_rename"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "deviceTileName_labField")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("settext deviceTileName_labField lab-bench"), "1\n\n");
    for (int i = 0; i < 100 && uitesthelp::fileText(labFile).find("FriendlyName=lab-bench\n") ==
                                   std::string::npos;
         i++)
      usleep(100000);
    const std::string state = app.linkCommand("state deviceTileName_lab-benchField");
    EXPECT_NE(state.find("\ntext lab-bench\n"), std::string::npos) << state;
    EXPECT_EQ(app.log().find("keepwayChannel failed"), std::string::npos) << app.log();
  }

  // After a restart the file and the page hold the new name.
  const std::string text = uitesthelp::fileText(labFile);
  EXPECT_NE(text.find("FriendlyName=lab-bench\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Password"), std::string::npos) << text;
  uitest::AppRun app(x, {true, {}, {profile.env()}});
  ASSERT_NE(app.waitForWindow(), 0u) << app.log();
  openDevicePage(app, false);
  ASSERT_TRUE(waitForDevices(app,
                             "design-imac | field-tablet | home-laptop | lab-bench | "
                             "render-node-2 | render-node-10"))
      << "waited for the renamed file after the restart\n"
      << app.log();

  // Deleted after the question: the file goes.
  ASSERT_TRUE(waitForControl(app, "deviceTileOptions_field-tablet")) << app.lastControls();
  EXPECT_EQ(app.linkCommand("click deviceTileOptions_field-tablet"), "1\n\n");
  ASSERT_TRUE(waitForControl(app, "deviceTileOptions_field-tabletMenu_delete"))
      << app.lastControls();
  EXPECT_EQ(app.linkCommand("click deviceTileOptions_field-tabletMenu_delete"), "1\n\n");
  ASSERT_TRUE(waitForControl(app, "dialogYesButton")) << app.lastControls();
  EXPECT_EQ(app.linkCommand("click dialogYesButton"), "1\n\n");
  ASSERT_TRUE(waitForDevices(app,
                             "design-imac | home-laptop | lab-bench | render-node-2 | "
                             "render-node-10"))
      << "waited for the list without the deleted device\n"
      << app.log();
  const std::string gone = folder + "/ViewerStore/00000000-0000-4000-8000-0000000000a3.tolmar";
  for (int i = 0; i < 50 && std::filesystem::exists(gone); i++) usleep(100000);
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(labFile));
}

TEST(DeviceList, ADoubleClickOnARowShowsAnXvncDesktop) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  xvnctest::Xvnc server("800x600");
  ASSERT_TRUE(server.ok()) << "Xvnc did not start";
  uitest::Profile profile;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  writeRecords(folder, server.port());
  std::filesystem::create_directories(folder + "/config.d");
  uitesthelp::writeText(folder + "/config.d/preferences.json",
                        "{\"showOnboarding\": false, \"showAllTips\": false, "
                        "\"serverUiGridView\": false}");
  // Xvnc has no encryption: the warning about it is switched off.
  uitest::AppRun app(x, {true, {"WarnUnencrypted=0"}, {profile.env()}});
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  openDevicePage(app, false);
  ASSERT_TRUE(waitForControl(app, "deviceName_lab")) << app.lastControls();
  int cx = 0, cy = 0;
  ASSERT_TRUE(uitest::pressPoint(app, "deviceName_lab", cx, cy));
  ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                     std::to_string(cx) + " " + std::to_string(cy) +
                                     " click --repeat 2 --delay 80 1"));
  ASSERT_TRUE(app.waitForLog("requesting initial update", 60000))
      << "waited for the session to ask Xvnc for its desktop\n"
      << app.log();
  int child = 0;
  const std::string log = app.log();
  const size_t at = log.find("Started connection process ");
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "Started connection process %d for", &child), 1);
  unsigned long desktop = 0;
  ASSERT_TRUE(uitest::iterateUntil(
      [&] { return (desktop = uitest::findWindowOfPid(x.display(), child)) != 0; }, 30000))
      << "waited for the session window";
  EXPECT_TRUE(uitest::iterateUntil(
      [&] { return uitest::differentPixels(x.display(), desktop) > 0; }, 30000))
      << "waited for the desktop in the session window";
  uitesthelp::endConnectionProcess(app);
}

TEST(DeviceList, RowsAndTilesInEachThemeAndInFrench) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  const std::string locales = uitest::testLocales();
  ASSERT_FALSE(locales.empty()) << "localedef could not make the test locales";
  struct Case {
    bool grid;
    std::vector<std::string> env;
    const char* shot;
    const char* title;
  };
  const Case cases[] = {
      {false, {}, "device-list-light.png", "Devices"},
      {false, {"GTK_THEME=Adwaita:dark"}, "device-list-dark.png", "Devices"},
      {true, {}, "device-grid-light.png", "Devices"},
      {true, {"GTK_THEME=Adwaita:dark"}, "device-grid-dark.png", "Devices"},
      {false, {"LOCPATH=" + locales, "LANG=fr_FR.UTF-8"}, "device-list-fr.png", "Appareils"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    uitest::Profile profile;
    const std::string folder = uitesthelp::rootProfileFolder(profile);
    writeRecords(folder, 9);
    std::filesystem::create_directories(folder + "/config.d");
    uitesthelp::writeText(folder + "/config.d/preferences.json",
                          std::string("{\"showOnboarding\": false, \"showAllTips\": false, "
                                      "\"serverUiGridView\": ") +
                              (c.grid ? "true" : "false") + "}");
    std::vector<std::string> env = c.env;
    env.push_back(profile.env());
    uitest::AppRun app(x, {true, {}, env});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    openDevicePage(app, false);
    ASSERT_TRUE(waitForDevices(app, kAll)) << app.log();
    ASSERT_TRUE(waitForControl(app, c.grid ? "deviceTile_lab" : "deviceRow_lab"))
        << app.lastControls();
    EXPECT_NE(app.linkCommand("state keepwayTitle").find(std::string("\nlabel ") + c.title + "\n"),
              std::string::npos);
    waitForDrawing(x.display(), window);
    EXPECT_TRUE(
        uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + c.shot));
    // The options menu of a row or tile, in the light list only.
    if (!c.grid && c.env.empty()) {
      EXPECT_EQ(app.linkCommand("click deviceOptions_lab"), "1\n\n");
      ASSERT_TRUE(waitForControl(app, "deviceOptions_labMenu_delete")) << app.lastControls();
      waitForDrawing(x.display(), window);
      EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                        std::string(QTM_SCREENSHOT_DIR) + "/device-list-menu.png"));
    }
    // The delete question, which names the device, in both themes; No keeps it.
    if (!c.grid && c.title == std::string("Devices")) {
      const std::string look = c.env.empty() ? "light" : "dark";
      if (!c.env.empty()) {
        EXPECT_EQ(app.linkCommand("click deviceOptions_lab"), "1\n\n");
        ASSERT_TRUE(waitForControl(app, "deviceOptions_labMenu_delete")) << app.lastControls();
      }
      EXPECT_EQ(app.linkCommand("click deviceOptions_labMenu_delete"), "1\n\n");
      ASSERT_TRUE(waitForControl(app, "dialogNoButton")) << app.lastControls();
      waitForDrawing(x.display(), window);
      EXPECT_TRUE(uitest::saveWindowPng(
          x.display(), window,
          std::string(QTM_SCREENSHOT_DIR) + "/device-delete-question-" + look + ".png"));
      EXPECT_EQ(app.linkCommand("click dialogNoButton"), "1\n\n");
      ASSERT_TRUE(waitForControlGone(app, "dialogNoButton")) << app.lastControls();
      ASSERT_TRUE(waitForControl(app, "deviceRow_lab")) << app.lastControls();
    }
    EXPECT_TRUE(app.running()) << app.log();
  }
}

// count connection files named device-0 to device-(count - 1).
void writeManyRecords(const std::string& folder, int count) {
  std::filesystem::create_directories(folder + "/ViewerStore");
  for (int i = 0; i < count; i++) {
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012x", i + 1);
    uitesthelp::writeText(folder + "/ViewerStore/" + uuid + ".tolmar",
                          std::string("Uuid=") + uuid + "\nHost=h" + std::to_string(i) +
                              ".example\nFriendlyName=device-" + std::to_string(i) + "\n");
  }
}

// What the device page showed while it was watched: its content's keys
// seen, and the first device list it showed.
struct Watched {
  bool empty = false, loading = false, grid = false, list = false, busy = false;
  std::string firstShown;
};

// Presses a control as a user does, through X: the test link's own press
// answers only once the page has settled, when a list of thousands may
// have come already.
void pressByMouse(uitest::XServer& x, unsigned long window, uitest::AppRun& app,
                  const std::string& key) {
  int cx = 0, cy = 0;
  ASSERT_TRUE(uitest::pressPoint(app, key, cx, cy)) << app.lastControls();
  ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                     std::to_string(cx) + " " + std::to_string(cy) + " click 1"));
}

// Watches the page until its list view shows (or 60 s pass): every few
// milliseconds its controls, and at the first list the devices shown. While
// the page first says it loads, shot (when given) is taken: the window may
// still show what came before while the address book lists.
Watched watchDevicePage(uitest::XServer& x, unsigned long window, uitest::AppRun& app,
                        const std::string& shot = "") {
  Watched w;
  for (int i = 0; i < 3000; i++) {
    const std::string shown = app.linkCommand("dialogs");
    const auto has = [&](const char* key) {
      return shown.find(std::string(key) + ":") != std::string::npos;
    };
    w.empty |= has("keepwayEmpty");
    w.grid |= has("keepwayGridView");
    if (has("keepwayLoading") && !w.loading && !shot.empty())
      EXPECT_TRUE(
          uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + shot));
    w.loading |= has("keepwayLoading");
    if (has("keepwayListView")) {
      w.list = true;
      w.busy = has("keepwayBusy");
      w.firstShown = uitesthelp::label(app, "keepwayDevices");
      return w;
    }
    usleep(20000);
  }
  return w;
}

// A user with 10,000 saved computers and no stored choice: the page says it
// loads (never that there are no devices), shows the list, on every visit,
// and the spinner beside the title stops with it, no cloud directory being
// fetched. After a restart with a stored name filter the first list shown
// is the filtered one; the page loading under that filter in both themes.
TEST(DeviceList, TenThousandDevicesLoadAsAListOnEveryVisit) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  constexpr int kCount = 10000;
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  writeManyRecords(folder, kCount);
  std::filesystem::create_directories(folder + "/config.d");
  uitesthelp::writeText(folder + "/config.d/preferences.json",
                        "{\"showOnboarding\": false, \"showAllTips\": false}");
  {
    uitest::AppRun app(x, {true, {}, {profile.env()}});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::closeSignIn(app);
    for (int visit = 0; visit < 3; visit++) {
      SCOPED_TRACE("visit " + std::to_string(visit + 1));
      if (visit > 0) {
        EXPECT_EQ(app.linkCommand("click sideBarHomeButton"), "1\n\n");
        ASSERT_TRUE(uitesthelp::waitForControlGone(app, "keepwayPage"))
            << "waited for the home page";
      }
      ASSERT_TRUE(waitForControl(app, "sideBarKeepwayButton")) << app.log();
      pressByMouse(x, window, app, "sideBarKeepwayButton");
      if (HasFatalFailure()) return;
      const Watched w = watchDevicePage(x, window, app);
      ASSERT_TRUE(w.list) << "waited for the list view\n" << app.lastControls();
      EXPECT_FALSE(w.empty) << "the page said there were no devices";
      EXPECT_FALSE(w.grid) << "the page showed the grid";
      EXPECT_FALSE(w.busy) << "the spinner still turned beside the title";
      if (visit == 0) EXPECT_TRUE(w.loading) << "the page never said it loads";
      EXPECT_EQ(w.firstShown.rfind("device-0 | device-1 | device-2 | ", 0), 0u)
          << w.firstShown.substr(0, 200);
    }
    // A name filter stored as a user leaves it: typed and applied.
    uitesthelp::writeText(folder + "/config.d/preferences.json",
                          "{\"showOnboarding\": false, \"showAllTips\": false, "
                          "\"serverUiGridView\": false, \"serverUiFilterOptions\": [\"name\"], "
                          "\"serverUiFilterBynameInput\": [\"device-42\"], "
                          "\"serverUiFilterBynameEditableInput\": [\"device-42\"]}");
  }
  {
    uitest::AppRun app(x, {true, {}, {profile.env()}});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::closeSignIn(app);
    pressByMouse(x, window, app, "sideBarKeepwayButton");
    if (HasFatalFailure()) return;
    const Watched w = watchDevicePage(x, window, app, "device-list-loading-light.png");
    ASSERT_TRUE(w.list) << "waited for the list view\n" << app.lastControls();
    // Digits sort as numbers: 42, 420 to 429, 4200 to 4299.
    std::string filtered = "device-42";
    for (int i = 420; i < 430; i++) filtered += " | device-" + std::to_string(i);
    for (int i = 4200; i < 4300; i++) filtered += " | device-" + std::to_string(i);
    EXPECT_EQ(w.firstShown, filtered);
  }
  // The loading page in the dark theme.
  uitest::AppRun app(x, {true, {}, {profile.env(), "GTK_THEME=Adwaita:dark"}});
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  uitesthelp::closeSignIn(app);
  pressByMouse(x, window, app, "sideBarKeepwayButton");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(watchDevicePage(x, window, app, "device-list-loading-dark.png").loading);
}

// The rows of the page shown, as "dialogs" lists them.
int rowsShown(uitest::AppRun& app) {
  const std::string shown = app.linkCommand("dialogs");
  int n = 0;
  for (size_t at = shown.find("deviceRow_"); at != std::string::npos;
       at = shown.find("deviceRow_", at + 1))
    n++;
  return n;
}

// The top and bottom the test link reports for a shown control.
bool verticalBox(uitest::AppRun& app, const std::string& key, double& top, double& bottom) {
  const std::string state = app.linkCommand("state " + key);
  double cx = 0, cy = 0, w = 0, h = 0;
  const size_t pos = state.find("\npos "), size = state.find("\nsize ");
  if (pos == std::string::npos || size == std::string::npos ||
      std::sscanf(state.c_str() + pos, "\npos %lf, %lf", &cx, &cy) != 2 ||
      std::sscanf(state.c_str() + size, "\nsize %lf, %lf", &w, &h) != 2)
    return false;
  top = cy - h / 2;
  bottom = cy + h / 2;
  return true;
}

// 10,001 saved computers at the window's default size, as a new user has
// them: a page of the list fills the window (a fixed 7 rows left most of it
// empty and made 1,429 pages), and pressing a column's name, not only its
// small arrow, sorts by it. Both themes.
TEST(DeviceList, APageFillsTheWindowAndAColumnsNameSorts) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  constexpr int kCount = 10001;
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  writeManyRecords(folder, kCount);
  std::filesystem::create_directories(folder + "/config.d");
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    uitesthelp::writeText(folder + "/config.d/preferences.json",
                          "{\"showOnboarding\": false, \"showAllTips\": false, "
                          "\"serverUiGridView\": false}");
    std::vector<std::string> env = {profile.env()};
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    uitest::AppRun app(x, {true, {}, env});
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::closeSignIn(app);
    pressByMouse(x, window, app, "sideBarKeepwayButton");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(watchDevicePage(x, window, app).list) << app.lastControls();
    ASSERT_TRUE(waitForControl(app, "listViewBottomBar")) << app.lastControls();
    // The rows reach down to the page controls, less than a row short.
    int rows = 0;
    double lastBottom = 0, barTop = 0, top = 0, bottom = 0;
    ASSERT_TRUE(uitest::waitUntil(
        [&] {
          rows = rowsShown(app);
          return rows > 0 && verticalBox(app, "listViewBottomBar", barTop, bottom) &&
                 verticalBox(app, "deviceRow_device-" + std::to_string(rows - 1), top,
                             lastBottom) &&
                 barTop - lastBottom < 31;
        },
        30000))
        << rows << " rows, the last ending at " << lastBottom << ", the page controls at "
        << barTop;
    EXPECT_GT(rows, 7);
    const int pages = (kCount + rows - 1) / rows;
    EXPECT_EQ(uitesthelp::label(app, "keepwayPagerCount"), std::to_string(pages));
    uitesthelp::settledScreenshot(x, window, "device-list-page-fits-" + look + ".png");
    // The name "Device", at the left of its title, away from the arrow.
    int cx = 0, cy = 0;
    ASSERT_TRUE(uitest::pressPoint(app, "keepwaySort_name", cx, cy));
    const std::string state = app.linkCommand("state keepwaySort_name");
    const size_t at = state.find("\nsize ");
    double w = 0, h = 0;
    ASSERT_TRUE(at != std::string::npos &&
                std::sscanf(state.c_str() + at, "\nsize %lf, %lf", &w, &h) == 2)
        << state;
    ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                       std::to_string(int(cx - w / 2) + 8) + " " +
                                       std::to_string(cy) + " click 1"));
    EXPECT_TRUE(
        uitest::waitUntil([&] { return waitForControl(app, "deviceRow_device-10000", 1); }, 30000))
        << "waited for the press on the column's name to sort the list the other way\n"
        << app.lastControls();
  }
}

// The address book on a folder that cannot be written (a read-only mount,
// where root may make one), unmounted at the end.
struct ReadOnlyStore {
  std::string dir;
  bool mounted = false;
  std::string why;
  explicit ReadOnlyStore(std::string folder) : dir(std::move(folder)) {
    std::filesystem::create_directories(dir);
    if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0)
      why = std::string("mounting a tmpfs needs root: ") + std::strerror(errno);
    else
      mounted = true;
  }
  bool makeReadOnly() const {
    return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  ~ReadOnlyStore() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
  }
};

// A rename the address book cannot save because its folder is read-only is
// told as that, not as a full disk (which it said), in both themes; the
// tile keeps the saved name.
TEST(DeviceList, ARenameInAReadOnlyAddressBookSaysItsFolderCannotBeWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  for (const std::string look : {"light", "dark"}) {
    SCOPED_TRACE(look);
    uitest::Profile profile;
    const std::string folder = uitesthelp::rootProfileFolder(profile);
    ReadOnlyStore store(folder + "/ViewerStore");
    if (!store.mounted) GTEST_SKIP() << store.why;
    writeRecords(folder, 9);
    ASSERT_TRUE(store.makeReadOnly()) << std::strerror(errno);
    std::filesystem::create_directories(folder + "/config.d");
    uitesthelp::writeText(folder + "/config.d/preferences.json",
                          "{\"showOnboarding\": false, \"showAllTips\": false, "
                          "\"serverUiGridView\": true}");
    std::vector<std::string> env = {profile.env()};
    if (look == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    uitest::AppRun app(x, {true, {}, env});
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::closeSignIn(app);
    uitesthelp::openDevicePage(app);
    ASSERT_TRUE(waitForControl(app, "deviceTileOptions_lab")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click deviceTileOptions_lab"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "deviceTileOptions_labMenu_rename")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click deviceTileOptions_labMenu_rename"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "deviceTileName_labField")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("pressenter deviceTileName_labField lab-bench"), "1\n\n");
    ASSERT_TRUE(uitesthelp::waitShown(app, "saveFailureBanner")) << app.log();
    EXPECT_NE(uitesthelp::label(app, "saveFailureText").find("cannot be written to"),
              std::string::npos)
        << uitesthelp::label(app, "saveFailureText");
    EXPECT_EQ(uitesthelp::label(app, "saveFailureText").find("disk is full"), std::string::npos);
    uitesthelp::settledScreenshot(x, window, "device-list-read-only-" + look + ".png");
    app.stop();
  }
}

}  // namespace
