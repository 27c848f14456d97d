// The My Device page of qtmconnect against the qtmserver double's status
// menu: the server turned on and off from the page, its identity and
// connections shown, a Passjoin code issued, one guest admitted through the
// checklist by pointer clicks and another withdrawn while its question was
// open; the information area's two layouts at their border; and the page's
// looks in both themes and in French.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "LocalServerSteps.h"
#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::clickOn;
using uitesthelp::fileExists;
using uitesthelp::label;
using uitesthelp::LocalServer;
using uitesthelp::passStartUpDialogue;
using uitesthelp::waitForControl;
using uitesthelp::waitShown;

std::string shot(const std::string& name) { return std::string(QTM_SCREENSHOT_DIR) + "/" + name; }

// The keyed control's width as laid out.
double widthOf(uitest::AppRun& app, const std::string& key) {
  const std::string state = app.linkCommand("state " + key);
  const size_t at = state.find("\nsize ");
  double w = -1, h = -1;
  if (at == std::string::npos || std::sscanf(state.c_str() + at, "\nsize %lf, %lf", &w, &h) != 2)
    return -1;
  return w;
}

// The main window of a new user on My Device, with the local server's
// pipes in the run's own folder and a start that reaches no system folder.
// The server program is installed (a stand-in: its status menu is the
// test's LocalServer) unless `installed` is false.
struct AppOnServer {
  AppOnServer(uitest::XServer& x, std::vector<std::string> env = {}, bool installed = true)
      : app(x, {true, {"_ServerMode=user", "_SuiTimeout=8000"}, withMarker(env, installed)}) {}

  std::vector<std::string> withMarker(std::vector<std::string> env, bool installed) {
    env.push_back("QTM_TEST_START_MARKER_DIR=" + marker.path());
    env.push_back("QTM_TEST_SERVER_INSTALL_DIR=" + serverDir.path());
    if (installed) install();
    return env;
  }
  void install() {
    const std::string program = serverDir.path() + "/qtmserver";
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    ::chmod(program.c_str(), 0755);
  }
  std::string startMarker() const { return marker.path() + "/startServer"; }

  uitest::TempDir marker;
  uitest::TempDir serverDir;
  uitest::AppRun app;
};

void openMyDevice(uitest::AppRun& app) {
  passStartUpDialogue(app);
  ASSERT_TRUE(waitForControl(app, "sideBarMyDeviceButton")) << app.lastControls();
  EXPECT_EQ(app.linkCommand("click sideBarMyDeviceButton"), "1\n\n");
  ASSERT_TRUE(waitForControl(app, "myDevicePage")) << app.log();
}

TEST(MyDevice, TheServerOnAndOffWithItsConnectionsAndPassjoinGuests) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  AppOnServer run(x);
  uitest::AppRun& app = run.app;
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  openMyDevice(app);
  ASSERT_TRUE(waitShown(app, "myDeviceOffButton")) << app.log();
  EXPECT_FALSE(uitesthelp::shown(app, "myDeviceSwitch"));

  // On: the page asks, the application starts the server (root: at once),
  // whose status menu then connects.
  uitest::progress("turning the server on");
  LocalServer server(app.runtimeDir());
  ASSERT_TRUE(clickOn(app, x, window, "myDeviceOffButton"));
  ASSERT_TRUE(uitest::waitUntil([&] { return fileExists(run.startMarker()); }, 30000))
      << "waited for the started server's marker\n"
      << app.log();
  ASSERT_TRUE(server.start(uitest::testLogDir() + "/my-device-peer.log"));
  ASSERT_TRUE(waitShown(app, "myDeviceDetails")) << app.log();
  ASSERT_TRUE(waitShown(app, "myDeviceSwitch"));
  EXPECT_EQ(label(app, "myDeviceName"), "ada-workstation");
  EXPECT_EQ(label(app, "myDeviceDetailBold"), "192.0.2.10");
  ASSERT_TRUE(waitShown(app, "myDeviceConnAddress0")) << "waited for the viewer's row";
  EXPECT_EQ(label(app, "myDeviceConnAddress0"), "viewer.example");

  // A code issued by the server.
  uitest::progress("asking for a code");
  ASSERT_TRUE(clickOn(app, x, window, "myDevicePassjoinSwitch"));
  ASSERT_TRUE(waitShown(app, "passjoinCode")) << app.log();
  EXPECT_EQ(label(app, "passjoinCode"), "123 - 456 - 789");
  EXPECT_EQ(server.received("passjoinGenerate").size(), 1u);

  // A guest admitted through the checklist; Confirm first does nothing.
  uitest::progress("admitting a guest");
  ASSERT_TRUE(server.command(uitesthelp::queryCommand("Ann Guest", "ann@example.com")));
  ASSERT_TRUE(waitShown(app, "passjoinQueryConfirm")) << app.log();
  EXPECT_EQ(label(app, "passjoinQueryName"), "Ann Guest");
  ASSERT_TRUE(clickOn(app, x, window, "passjoinQueryConfirm", false));
  ASSERT_TRUE(clickOn(app, x, window, "passjoinQueryAgreeCheckbox"));
  ASSERT_TRUE(clickOn(app, x, window, "passjoinQueryConfirm"));
  ASSERT_TRUE(waitShown(app, "passjoinQueryConfirm", false)) << "the guest's dialog stayed open";
  ASSERT_TRUE(uitest::waitUntil([&] { return server.received("passjoinQueryResult").size() == 1; }))
      << "waited for the admission to reach the server";
  // "d" as a short string, then a zero byte.
  EXPECT_EQ(server.received("passjoinQueryResult")[0], "016400");

  // Another guest withdraws while the question is open: the dialog goes,
  // and no click lets anybody in.
  uitest::progress("a guest who withdraws");
  ASSERT_TRUE(server.command(uitesthelp::queryCommand("Bob Withdrawn", "bob@example.com")));
  ASSERT_TRUE(waitShown(app, "passjoinQueryConfirm")) << app.log();
  EXPECT_EQ(label(app, "passjoinQueryName"), "Bob Withdrawn");
  int agreeX = 0, agreeY = 0, confirmX = 0, confirmY = 0;
  ASSERT_TRUE(uitesthelp::controlCentre(app, "passjoinQueryAgreeCheckbox", agreeX, agreeY));
  ASSERT_TRUE(uitesthelp::controlCentre(app, "passjoinQueryConfirm", confirmX, confirmY));
  ASSERT_TRUE(server.command("raw\tpassjoinQueryCancel\t"));
  ASSERT_TRUE(waitShown(app, "passjoinQueryConfirm", false)) << "the withdrawn guest's dialog";
  for (auto [px, py] : {std::pair{agreeX, agreeY}, std::pair{confirmX, confirmY}})
    ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                       std::to_string(px) + " " + std::to_string(py) + " click 1"));
  // The page answered the withdrawal with its refusal, which the bridge
  // drops: the server's question was no longer open.
  ASSERT_TRUE(waitShown(app, "myDeviceDetails"));
  EXPECT_EQ(server.received("passjoinQueryResult").size(), 1u);

  // Off from the header's switch, after the question.
  uitest::progress("turning the server off");
  ASSERT_TRUE(clickOn(app, x, window, "myDeviceSwitch"));
  ASSERT_TRUE(waitShown(app, "dialogYesButton")) << app.log();
  ASSERT_TRUE(clickOn(app, x, window, "dialogYesButton"));
  ASSERT_TRUE(waitShown(app, "myDeviceOffButton")) << app.log();
  EXPECT_EQ(server.received("quit").size(), 1u);
  EXPECT_EQ(server.received("passjoinQueryResult").size(), 1u) << "nobody else was let in";
  EXPECT_TRUE(uitest::waitUntil([&] { return server.ended(); }, 20000))
      << "the status menu stayed after the quit";
}

// Tabs up to 1280 wide, one page from 1281.
TEST(MyDevice, TheInformationAreaTurnsIntoOnePageAbove1280) {
  uitest::XServer x(true, "2400x1000x24");
  ASSERT_TRUE(x.ok());
  AppOnServer run(x);
  uitest::AppRun& app = run.app;
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  openMyDevice(app);
  LocalServer server(app.runtimeDir());
  ASSERT_TRUE(uitest::waitUntil([&] {
    return uitest::socketListens(app.runtimeDir() + "/app.ServerUiBridge");
  })) << "waited for the address book's pipe to the status menu";
  ASSERT_TRUE(server.start(uitest::testLogDir() + "/my-device-layout-peer.log"));
  ASSERT_TRUE(waitShown(app, "myDeviceInformation")) << app.log();
  const auto windowWidth = [&] {
    const std::string state = app.linkCommand("state viewerScreen");
    const size_t at = state.find("\nsize ");
    double w = -1, h = -1;
    std::sscanf(state.c_str() + at, "\nsize %lf, %lf", &w, &h);
    return static_cast<int>(w);
  };
  ASSERT_TRUE(uitest::xdotool(x, "windowsize " + std::to_string(window) + " 1900 900"));
  ASSERT_TRUE(uitest::waitUntil([&] { return windowWidth() == 1900; })) << windowWidth();
  const double info = widthOf(app, "myDeviceInformation");
  ASSERT_GT(info, 0);
  const int base = 1900 - static_cast<int>(info);
  for (const auto& [width, tabbed] : {std::pair{1280, true}, std::pair{1281, false}}) {
    SCOPED_TRACE(width);
    const int w = base + width;
    ASSERT_TRUE(uitest::xdotool(
        x, "windowsize " + std::to_string(window) + " " + std::to_string(w) + " 900"));
    ASSERT_TRUE(uitest::waitUntil([&] { return windowWidth() == w; })) << windowWidth();
    ASSERT_TRUE(
        waitShown(app, tabbed ? "myDeviceInformationTabbed" : "myDeviceInformationSinglePage"))
        << widthOf(app, "myDeviceInformation");
    EXPECT_EQ(widthOf(app, "myDeviceInformation"), width);
    EXPECT_FALSE(uitesthelp::shown(
        app, tabbed ? "myDeviceInformationSinglePage" : "myDeviceInformationTabbed"));
  }
  uitest::waitForDrawing(x.display(), window);
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), window, shot("my-device-single-page.png")));
}

TEST(MyDevice, LooksInEachThemeAndInFrench) {
  uitest::XServer x(true, "1600x1000x24");
  ASSERT_TRUE(x.ok());
  const std::string locales = uitest::testLocales();
  ASSERT_FALSE(locales.empty()) << "localedef could not make the test locales";
  struct Case {
    std::vector<std::string> env;
    const char* suffix;
  };
  const Case cases[] = {
      {{}, "light"},
      {{"GTK_THEME=Adwaita:dark"}, "dark"},
      {{"LOCPATH=" + locales, "LANG=fr_FR.UTF-8"}, "fr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    AppOnServer run(x, c.env, false);
    uitest::AppRun& app = run.app;
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    openMyDevice(app);
    ASSERT_TRUE(waitShown(app, "myDeviceOffButton"));
    ASSERT_TRUE(uitest::xdotool(x, "windowsize " + std::to_string(window) + " 1400 860"));
    uitest::waitForDrawing(x.display(), window);
    EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                      shot(std::string("my-device-off-") + c.suffix + ".png")));
    // With no server program, Enable says so, and asks for no rights.
    ASSERT_TRUE(clickOn(app, x, window, "myDeviceOffButton"));
    ASSERT_TRUE(waitShown(app, "dialogYesButton")) << app.log();
    EXPECT_NE(
        app.log().find("Not enabling inbound connections: Server program qtmserver not found"),
        std::string::npos)
        << app.log();
    EXPECT_FALSE(fileExists(run.startMarker()));
    uitest::waitForDrawing(x.display(), window);
    EXPECT_TRUE(uitest::saveWindowPng(
        x.display(), window, shot(std::string("my-device-not-installed-") + c.suffix + ".png")));
    EXPECT_EQ(app.linkCommand("click dialogYesButton"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "myDeviceOffButton"));
    run.install();
    LocalServer server(app.runtimeDir());
    ASSERT_TRUE(server.start(uitest::testLogDir() + "/my-device-looks-peer.log"));
    ASSERT_TRUE(waitShown(app, "myDeviceDetails")) << app.log();
    EXPECT_EQ(app.linkCommand("click myDevicePassjoinSwitch"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "passjoinCode")) << app.log();
    EXPECT_EQ(app.linkCommand("click otherWaysToConnectHeader"), "1\n\n");
    EXPECT_EQ(app.linkCommand("click identityCheckHeader"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "myDeviceConnAddress0"));
    uitest::waitForDrawing(x.display(), window);
    EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                      shot(std::string("my-device-") + c.suffix + ".png")));
    // The same server on the Passjoin page, its code beside the code entry.
    EXPECT_EQ(app.linkCommand("click sideBarPassjoinButton"), "1\n\n");
    ASSERT_TRUE(waitShown(app, "passjoinCodeBox0")) << app.log();
    ASSERT_TRUE(waitShown(app, "passjoinCode")) << app.log();
    uitest::waitForDrawing(x.display(), window);
    EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                      shot(std::string("passjoin-page-") + c.suffix + ".png")));
  }
}

}  // namespace
