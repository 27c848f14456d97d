// The address book end to end: an address typed into the main window
// starts a connection process through the address book, and what its
// session sends back lands in the profile's record folder and makes the
// page list the devices again; the page lists the user's records and an
// offline team, through the filters it keeps.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"

namespace {

using rfbtest::ScriptedRfbServer;
using uitesthelp::label;
using uitesthelp::passStartUpDialogue;
using uitesthelp::waitForControl;
using Peer = ScriptedRfbServer::Peer;

// The profile folder of a run given that profile name: run as root the
// program keeps its profiles in root's home, whatever HOME says.
std::string profileFolder(const uitest::AppRun& app, const uitest::Profile& profile) {
  std::string base = app.home();
  if (geteuid() == 0)
    if (const passwd* pw = getpwuid(0)) base = pw->pw_dir;
  return base + "/.tolmar/profiles/" + profile.name();
}

// The page's count of device-list reloads; -1 when it shows none.
int reloads(uitest::AppRun& app) {
  const std::string count = label(app, "keepwayReloads");
  return count.empty() ? -1 : std::atoi(count.c_str());
}

// What the page holds of the device list: the names joined with " | ".
std::string devices(uitest::AppRun& app) { return label(app, "keepwayDevices"); }

TEST(AddressBook, ATypedAddressConnectsThroughTheAddressBookAndComesBackAsARecord) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  std::atomic<bool> connected{false};
  server.run([&connected](Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1);
    const rfb::PixelFormat pf = vwrtest::readFormatUntilUpdateRequest(peer);
    std::vector<uint8_t> picture(size_t(320) * 200 * (pf.bpp / 8), 0x5a);
    peer.rawUpdate({{rfb::Rect(0, 0, 320, 200), picture}});
    vwrtest::readUntilUpdateRequest(peer);
    connected = true;
    peer.closeReason("Server shutting down", 3, "ServerShutdown");
    vwrtest::readUntilClosed(peer);
  });
  uitest::Profile profile;
  uitest::AppRun app(x, {true, {"WarnUnencrypted=0"}, {profile.env()}});
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  passStartUpDialogue(app);

  // Typed through the test link, entered with the keyboard.
  const std::string field = "appBarDeviceSearchBarTOLMARTextFieldTextField";
  const std::string address = "127.0.0.1::" + std::to_string(server.port());
  ASSERT_EQ(app.linkCommand("settext " + field + " " + address), "1\n\n");
  // Text in the app bar's field opens the search card, whose own field then
  // lies over it and takes the press.
  ASSERT_TRUE(uitest::clickThenType(app, x, uitesthelp::kSearchCardField, "key End Return"));
  ASSERT_TRUE(waitForControl(app, "keepwayPage")) << app.log();

  ASSERT_TRUE(uitest::iterateUntil([&] { return connected.load(); }, 60000)) << app.log();
  EXPECT_TRUE(server.wait()) << server.error();
  // The session window says why it ended until it is closed.
  ASSERT_TRUE(app.waitForLog("Session ended: Server shutting down", 60000)) << app.log();
  uitesthelp::endConnectionProcess(app);
  if (HasFatalFailure()) return;
  const std::string log = app.log();
  EXPECT_NE(log.find("OrrinAbApp: Connecting to server."), std::string::npos) << log;
  EXPECT_NE(log.find("Started connection process"), std::string::npos) << log;
  // The child's own lines come through the address book's log.
  EXPECT_NE(log.find("Child: "), std::string::npos) << log;

  // The record and its picture are in the record folder.
  const std::string folder = profileFolder(app, profile) + "/ViewerStore";
  std::string record, thumb;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().extension() == ".tolmar") record = e.path().string();
    if (e.path().extension() == ".jrle") thumb = e.path().string();
  }
  ASSERT_FALSE(record.empty()) << log;
  const std::string text = uitesthelp::fileText(record);
  EXPECT_NE(text.find("Host=" + address + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ConnTime="), std::string::npos) << text;
  EXPECT_EQ(text.find("Password"), std::string::npos) << text;
  ASSERT_FALSE(thumb.empty()) << log;
  EXPECT_EQ(std::filesystem::path(thumb).stem(), std::filesystem::path(record).stem());

  // The page was told twice: the record, then its picture.
  int told = -1;
  for (int i = 0; i < 100 && (told = reloads(app)) < 2; i++) usleep(100000);
  EXPECT_EQ(told, 2) << app.linkCommand("state keepwayReloads");
  // The main window stays for the next connection.
  EXPECT_TRUE(app.running()) << log;
}

TEST(AddressBook, ThePageListsRecordsAndAnOfflineTeamThroughItsStoredFilter) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  uitest::TempDir teams;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  std::filesystem::create_directories(folder + "/ViewerStore");
  std::filesystem::create_directories(folder + "/config.d");
  const char* users[][2] = {{"00000000-0000-4000-8000-000000000001", "alpha"},
                            {"00000000-0000-4000-8000-000000000002", "host10"},
                            {"00000000-0000-4000-8000-000000000003", "host2"}};
  for (const auto& u : users)
    uitesthelp::writeText(
        folder + "/ViewerStore/" + u[0] + ".tolmar",
        std::string("Uuid=") + u[0] + "\nHost=" + u[1] + ".example\nFriendlyName=" + u[1] + "\n");
  // Kept from an earlier run: the name filter "host".
  uitesthelp::writeText(folder + "/config.d/preferences.json",
                        "{\"showOnboarding\": false, \"serverUiFilterOptions\": [\"name\"], "
                        "\"serverUiFilterBynameInput\": [\"host\"]}");
  const std::string team = teams.path() + "/Night shift";
  std::filesystem::create_directories(team + "/Lab");
  uitesthelp::writeText(team + "/hostess.tolmar", "Host=hostess.example\n");
  uitesthelp::writeText(team + "/Lab/bench.TOLMAR", "Host=bench.example\n");

  uitest::AppRun app(x, {true, {"OfflineTeams=" + team}, {profile.env()}});
  ASSERT_NE(app.waitForWindow(), 0u) << app.log();
  uitesthelp::closeSignIn(app);
  uitesthelp::openDevicePage(app);
  if (HasFatalFailure()) return;

  // The filter went to the address book, which pushed what it leaves,
  // sorted by name with digits as numbers; the offline team is among them.
  const std::string wanted = "host2 | host10 | hostess";
  for (int i = 0; i < 100 && devices(app) != wanted; i++) usleep(100000);
  EXPECT_EQ(devices(app), wanted) << "waited for the filtered list\n" << app.log();
  const std::string log = app.log();
  EXPECT_EQ(log.find("keepwayChannel failed"), std::string::npos) << log;
}

}  // namespace
