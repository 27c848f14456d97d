// Servers announced on the local network in a real main window: with
// discovery on, the "Local network" scope lists what a private avahi-daemon
// announces, a withdrawn server goes, and opening the other connects to it
// by its service name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AvahiNs.h"
#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "ScriptedRfbServer.h"
#include "UiSession.h"

namespace {

using uitesthelp::label;
using uitesthelp::waitForControl;
using zeroconf::test::AvahiNs;

// The device list's names once they are `want`, else what it showed last.
std::string waitForDevices(uitest::AppRun& app, const std::string& want) {
  std::string devices;
  for (int i = 0; i < 150 && (devices = label(app, "keepwayDevices")) != want; i++) usleep(100000);
  return devices;
}

bool click(uitest::AppRun& app, const std::string& key) {
  return waitForControl(app, key) && app.linkCommand("click " + key) == "1\n\n";
}

// With the pointer, as a person does: the scope's key holds a space, which
// the link's commands do not take.
bool pointer(const uitest::XServer& x, uitest::AppRun& app, unsigned long window,
             const std::string& key, const char* clicks) {
  int cx = 0, cy = 0;
  return waitForControl(app, key) && uitest::pressPoint(app, key, cx, cy) &&
         uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                std::to_string(cx) + " " + std::to_string(cy) + " " + clicks);
}

using LocalNetwork = zeroconf::test::AvahiTest;

TEST_F(LocalNetwork, AnnouncedServersShowWithdrawnOnesGoAndOneConnects) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  std::filesystem::create_directories(folder + "/config.d");
  uitesthelp::writeText(folder + "/config.d/preferences.json",
                        "{\"showOnboarding\": false, \"showAllTips\": false}");

  struct Theme {
    const char* name;
    std::vector<std::string> env;
  };
  for (const Theme& theme : {Theme{"light", {}}, Theme{"dark", {"GTK_THEME=Adwaita:dark"}}}) {
    SCOPED_TRACE(theme.name);
    std::vector<std::string> env = theme.env;
    env.push_back(profile.env());
    EXPECT_EQ(avahi_.run([&](AvahiNs& a) {
      bool reached = false;  // outlives the server's thread, which sets it
      rfbtest::ScriptedRfbServer server{rfbtest::ScriptedRfbServer::Transport::Loopback};
      // The scripted server listens on loopback: a host name of its own
      // points there.
      QTM_CHILD_CHECK(a.publishAddress("rfbsrv.local", "127.0.0.1") > 0);
      QTM_CHILD_CHECK(a.publish("Office", "_rfb._tcp", server.port(), "rfbsrv.local") > 0);
      const pid_t annex = a.publish("Annex", "_rfb._tcp", server.port(), "rfbsrv.local");
      QTM_CHILD_CHECK(annex > 0);
      uitest::AppRun app(x, {true, {"_ZeroconfEnable=1"}, env});
      const unsigned long window = app.waitForWindow();
      QTM_CHILD_CHECK(window != 0);
      uitesthelp::closeSignIn(app);
      QTM_CHILD_CHECK(click(app, "sideBarKeepwayButton"));
      QTM_CHILD_CHECK(waitForControl(app, "keepwayPage"));
      if (!waitForControl(app, "sideBarMyOrgButton")) {
        std::fprintf(stderr, "waited for the scopes to come\n%s\n", app.log().c_str());
        return 1;
      }
      QTM_CHILD_CHECK(click(app, "sideBarMyOrgButton"));

      // The scope's key holds a space, which the link's commands cannot
      // name: its row is looked for in the page's list of controls.
      std::string shown;
      for (int i = 0; i < 150; i++) {
        shown = app.linkCommand("dialogs");
        if (shown.find("scopeItem_Local network:") != std::string::npos) break;
        usleep(100000);
      }
      if (shown.find("scopeItem_Local network:") == std::string::npos) {
        std::fprintf(stderr, "waited for the Local network scope\n%s\n", shown.c_str());
        return 1;
      }
      // All devices: the announced servers are among them.
      std::string devices = waitForDevices(app, "Annex | Office");
      if (devices != "Annex | Office") devices = waitForDevices(app, "Office | Annex");
      if (devices != "Annex | Office" && devices != "Office | Annex") {
        std::fprintf(stderr, "waited for both announced servers, saw '%s'\n", devices.c_str());
        return 1;
      }
      uitest::waitForDrawing(x.display(), window);
      QTM_CHILD_CHECK(uitest::saveWindowPng(
          x.display(), window,
          std::string(QTM_SCREENSHOT_DIR) + "/local-network-" + theme.name + ".png"));

      a.withdraw(annex);
      devices = waitForDevices(app, "Office");
      if (devices != "Office") {
        std::fprintf(stderr, "waited for Annex to go, saw '%s'\n", devices.c_str());
        return 1;
      }

      // The server's wait for its client starts here, not before the page's
      // steps: on a busy machine those alone outlast it.
      server.run([&](rfbtest::ScriptedRfbServer::Peer& peer) {
        peer.sendVersion(3, 8);
        reached = peer.readVersionLine().rfind("RFB 003.008", 0) == 0;
      });
      QTM_CHILD_CHECK(
          pointer(x, app, window, "deviceTileName_Office", "click --repeat 2 --delay 80 1"));
      if (!server.wait(30000) || !reached) {
        std::fprintf(stderr,
                     "waited for the session to reach the server announced as Office: %s\n%s\n",
                     server.error().c_str(), app.log().c_str());
        return 1;
      }
      return 0;
    }),
              0);
  }
}

}  // namespace
