// The device page's filters and view options and the app bar's search end
// to end: a filter chosen and a column hidden outlast a restart, a menu
// closes when another window takes the focus; text typed
// into the search lists the matching connection files, and choosing one
// connects to its server. The overlays and the search card in both themes.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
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
using uitest::waitForDrawing;
using uitesthelp::controlCentre;
using uitesthelp::waitForControl;
using uitesthelp::waitForControlGone;
using Peer = ScriptedRfbServer::Peer;

// The user's connection files; "lab" reaches the port.
void writeRecords(const std::string& folder, int port, bool grid) {
  // create_directories makes missing parents too and accepts a folder that already exists, so this
  // works on a profile folder that holds nothing yet.
  std::filesystem::create_directories(folder + "/ViewerStore");
  // The tests count on these names: "render" is in two of them, "e" in all but "lab", and 2
  // against 10 tells order by number from order by character, which would put render-node-10
  // first.
  const char* const names[] = {"lab", "render-node-2", "render-node-10", "design-imac"};
  int n = 1;
  for (const char* name : names) {
    // The counter gives the endings b1 to b4. The last group has its twelve digits only while the
    // counter is a single digit, so a tenth name would break the form.
    const std::string uuid = "00000000-0000-4000-8000-0000000000b" + std::to_string(n++);
    const std::string host = std::string(name) == "lab" ? "127.0.0.1::" + std::to_string(port)
                                                        : std::string(name) + ".example";
    uitesthelp::writeText(folder + "/ViewerStore/" + uuid + ".tolmar",
                          "Uuid=" + uuid + "\nHost=" + host + "\nFriendlyName=" + name + "\n");
  }
  std::filesystem::create_directories(folder + "/config.d");
  // Written before the program starts, as the settings it is to start with. The tests that use the
  // column menu pass false for the grid, since they need the list with its column headers.
  uitesthelp::writeText(folder + "/config.d/preferences.json",
                        std::string("{\"showOnboarding\": false, \"showAllTips\": false, "
                                    "\"serverUiGridView\": ") +
                            (grid ? "true" : "false") + "}");
}

// Compares the whole label, so a missing, extra or misplaced name counts as no match. It looks up
// to 150 times with a tenth of a second between, about 15 seconds plus the time the lookups take.
bool waitForDevices(uitest::AppRun& app, const std::string& wanted) {
  for (int i = 0; i < 150; i++) {
    if (uitesthelp::label(app, "keepwayDevices") == wanted) return true;
    usleep(100000);
  }
  return false;
}

// Clicks a control as a user does (a menu grows into place: once it stands
// still) and types the text (and keys) once the keyboard's input goes there.
bool typeInto(uitest::XServer& x, uitest::AppRun& app, const std::string& key,
              const std::string& typed) {
  // The last argument is an xdotool command, not bare text: "type --delay 60 render" types a word,
  // "key ctrl+a" presses keys.
  return uitest::clickThenType(app, x, key, typed);
}

// A tap beside an open menu (on the page's title, under the menu's backdrop)
// closes it.
bool tapOutside(uitest::XServer& x, uitest::AppRun& app, unsigned long window) {
  // The centre is used relative to the window, hence --window in the command; without it xdotool
  // would take the numbers as screen coordinates.
  int cx = 0, cy = 0;
  if (!controlCentre(app, "keepwayTitle", cx, cy)) return false;
  return uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                std::to_string(cx) + " " + std::to_string(cy) + " click 1");
}

// A window of another program, which takes the focus when activated.
class OtherWindow {
 public:
  // Opens a connection of its own to the test's display. If that fails the window stays 0 and
  // activate() returns false, so the caller sees the failure there.
  explicit OtherWindow(const uitest::XServer& x) : x_(x), d_(XOpenDisplay(x.display().c_str())) {
    if (!d_) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 200, 100, 0, 0, 0x404040);
    XMapWindow(d_, w_);
    // Xlib buffers requests. Without this round trip the window might not exist on the server yet
    // when xdotool, a separate client, is given its number.
    XSync(d_, False);
  }
  ~OtherWindow() {
    // Closing the connection also destroys the window, so the end of the object's scope takes the
    // window off the screen.
    if (d_) XCloseDisplay(d_);
  }
  // A copy would close the same connection a second time.
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;

  // Both steps wait (--sync) until the window is mapped and then active, so on true the focus has
  // already moved. Activation is a request to the window manager, so one must be running on the
  // display.
  bool activate() {
    const std::string id = std::to_string(w_);
    return w_ && uitest::xdotool(x_, "windowmap --sync " + id + " windowactivate --sync " + id);
  }

 private:
  // Held by reference, so the server object must outlive this one.
  const uitest::XServer& x_;
  Display* d_;
  Window w_ = 0;
};

// For tests that work on the device list; those that only search from the app bar close the
// sign-in and stay where they are.
void openPage(uitest::AppRun& app) {
  uitesthelp::closeSignIn(app);
  uitesthelp::openDevicePage(app);
}

// Two runs share one profile, and the second touches no filter or column: what it shows can only
// come from what the first run saved there.
TEST(DeviceSearch, AFilterAndAHiddenColumnOutlastARestart) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  writeRecords(folder, 9, false);
  {
    // The block ends the first run before the second starts; the display and the profile are
    // declared outside it and last through both.
    uitest::AppRun app(x, {true, {}, {profile.env()}});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    openPage(app);
    ASSERT_TRUE(waitForDevices(app, "design-imac | lab | render-node-2 | render-node-10"))
        << app.log();
    EXPECT_EQ(app.linkCommand("click filterSelector"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "filterOption_name")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click filterOption_name"), "1\n\n");
    // The choice leaves the menu open, and no tap closes it here: that is left to the change of
    // focus below.
    ASSERT_TRUE(waitForControl(app, "activeFilter_name")) << app.lastControls();
    {
      // The inner block removes the other window before the main one is activated again.
      OtherWindow other(x);
      ASSERT_TRUE(other.activate()) << "another window did not take the focus";
      ASSERT_TRUE(waitForControlGone(app, "filterOptionsMenu")) << app.lastControls();
    }
    // The typing below goes to whichever window has the keyboard, so the main window must have the
    // focus back first.
    ASSERT_TRUE(uitest::xdotool(x, "windowactivate --sync " + std::to_string(window)));
    EXPECT_EQ(app.linkCommand("click activeFilter_name"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "editableFilterFieldTextField")) << app.lastControls();
    ASSERT_TRUE(typeInto(x, app, "editableFilterFieldTextField", "type --delay 60 render"));
    // Return turns the typed text into a filter value, which the label checked below then shows.
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
    ASSERT_TRUE(waitForDevices(app, "render-node-2 | render-node-10"))
        << "waited for the filtered list\n"
        << app.log();
    EXPECT_EQ(uitesthelp::label(app, "activeFilter_nameValues"), "render");
    ASSERT_TRUE(tapOutside(x, app, window));
    ASSERT_TRUE(waitForControlGone(app, "activeFilter_nameMenu")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click listColumnsSelector"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "listOption_os")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click listOption_os"), "1\n\n");
    EXPECT_TRUE(waitForControlGone(app, "keepwaySort_os")) << app.lastControls();
  }
  uitest::AppRun app(x, {true, {}, {profile.env()}});
  ASSERT_NE(app.waitForWindow(), 0u) << app.log();
  openPage(app);
  ASSERT_TRUE(waitForDevices(app, "render-node-2 | render-node-10"))
      << "waited for the filtered list after the restart\n"
      << app.log();
  // Waits for a header that was not hidden first. Otherwise the missing "os" header could merely
  // mean that the list's header row was not there yet.
  ASSERT_TRUE(waitForControl(app, "keepwaySort_version")) << app.lastControls();
  EXPECT_EQ(app.linkCommand("dialogs").find("keepwaySort_os:"), std::string::npos);
  EXPECT_EQ(uitesthelp::label(app, "activeFilter_nameValues"), "render");
}

TEST(DeviceSearch, TypedTextListsMatchesAndAChosenOneConnects) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  // Set by the server's script while the test goes on in its own thread, hence atomic.
  std::atomic<bool> connected{false};
  server.run([&connected](Peer& peer) {
    vwrtest::serveHandshake(peer, 4, 1);
    // The flag is set only after the viewer has asked for an update, so it means a finished
    // handshake and not just an open socket.
    vwrtest::readFormatUntilUpdateRequest(peer);
    connected = true;
    // The reason given here is the text the test later looks for in the program's log after
    // "Session ended: ".
    peer.closeReason("Server shutting down", 3, "ServerShutdown");
    vwrtest::readUntilClosed(peer);
  });
  uitest::Profile profile;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  // The port is known only once the server object exists, so the records are written after it.
  writeRecords(folder, server.port(), true);
  uitest::AppRun app(x, {true, {"WarnUnencrypted=0"}, {profile.env()}});
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  uitesthelp::closeSignIn(app);
  ASSERT_TRUE(waitForControl(app, "appBarDeviceSearchBarTOLMARTextFieldTextField"))
      << app.lastControls();
  ASSERT_TRUE(
      typeInto(x, app, "appBarDeviceSearchBarTOLMARTextFieldTextField", "type --delay 80 render"));
  // Results count from 0, so searchResult1 is the second of the two "render" names, and the short
  // wait for searchResult2 is expected to run out.
  ASSERT_TRUE(waitForControl(app, "searchResult1")) << app.lastControls();
  EXPECT_FALSE(waitForControl(app, "searchResult2", 5)) << app.lastControls();
  // The text was typed into the app bar's field but is read from the overlay's. The line breaks
  // around it make the match exact: "renderx" would not pass.
  const std::string field =
      app.linkCommand("state searchOverlayDeviceSearchBarTOLMARTextFieldTextField");
  EXPECT_NE(field.find("\ntext render\n"), std::string::npos) << field;
  // Back to one match, chosen.
  ASSERT_TRUE(typeInto(x, app, uitesthelp::kSearchCardField, "key ctrl+a"));
  // Replaces the text selected by ctrl+a; without the selection the field would read "renderlab".
  ASSERT_TRUE(uitest::xdotool(x, "type --delay 80 lab"));
  // The result is chosen through the test link, which no key waits for:
  // chosen after "l", it would leave "ab" to open the card again.
  ASSERT_TRUE(uitest::waitForText(app, uitesthelp::kSearchCardField, "lab"));
  // searchResult0 was already there for "render", so its presence proves nothing. Once the second
  // result is gone the list is the one for "lab", and the click cannot land on a render node.
  ASSERT_TRUE(waitForControlGone(app, "searchResult1")) << app.lastControls();
  ASSERT_TRUE(waitForControl(app, "searchResult0")) << app.lastControls();
  EXPECT_EQ(app.linkCommand("click searchResult0"), "1\n\n");
  ASSERT_TRUE(uitest::iterateUntil([&] { return connected.load(); }, 60000))
      << "waited for the server to see the connection\n"
      << app.log();
  EXPECT_TRUE(server.wait()) << server.error();
  ASSERT_TRUE(waitForControl(app, "keepwayPage")) << app.lastControls();
  EXPECT_TRUE(waitForControlGone(app, "searchOverlay")) << app.lastControls();
  ASSERT_TRUE(app.waitForLog("Session ended: Server shutting down", 60000)) << app.log();
  uitesthelp::endConnectionProcess(app);
}

// Each theme gets a new profile, so the filters chosen in the light run are not there in the dark
// one.
TEST(DeviceSearch, OverlaysAndTheSearchCardInEachTheme) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  struct Case {
    std::vector<std::string> env;
    std::string suffix;
  };
  const Case cases[] = {{{}, "light"}, {{"GTK_THEME=Adwaita:dark"}, "dark"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    uitest::Profile profile;
    const std::string folder = uitesthelp::rootProfileFolder(profile);
    writeRecords(folder, 9, false);
    std::vector<std::string> env = c.env;
    env.push_back(profile.env());
    uitest::AppRun app(x, {true, {}, env});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    openPage(app);
    ASSERT_TRUE(waitForDevices(app, "design-imac | lab | render-node-2 | render-node-10"));
    // Waits for the drawing before saving; a call with "device-filter-kinds" in the light case
    // writes device-filter-kinds-light.png. A failed save is reported but does not stop the
    // remaining shots.
    const auto shot = [&](const std::string& name) {
      waitForDrawing(x.display(), window);
      EXPECT_TRUE(uitest::saveWindowPng(
          x.display(), window,
          std::string(QTM_SCREENSHOT_DIR) + "/" + name + "-" + c.suffix + ".png"));
    };
    EXPECT_EQ(app.linkCommand("click filterSelector"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "filterOption_status")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click filterOption_name"), "1\n\n");
    // Chosen from the same open menu as the name filter, so the picture shows the menu with two
    // kinds taken.
    EXPECT_EQ(app.linkCommand("click filterOption_status"), "1\n\n");
    shot("device-filter-kinds");
    ASSERT_TRUE(tapOutside(x, app, window));
    ASSERT_TRUE(waitForControlGone(app, "filterOptionsMenu")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click activeFilter_name"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "editableFilterFieldTextField")) << app.lastControls();
    ASSERT_TRUE(typeInto(x, app, "editableFilterFieldTextField", "type --delay 60 render"));
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
    // Typed without another click: after Return the keyboard is still in the field, ready for a
    // second value.
    ASSERT_TRUE(uitest::xdotool(x, "type --delay 60 lab"));
    ASSERT_TRUE(uitest::xdotool(x, "key Return"));
    ASSERT_TRUE(waitForControl(app, "editableFilter_lab")) << app.lastControls();
    shot("device-filter-name");
    ASSERT_TRUE(tapOutside(x, app, window));
    ASSERT_TRUE(waitForControlGone(app, "activeFilter_nameMenu")) << app.lastControls();
    EXPECT_EQ(app.linkCommand("click listColumnsSelector"), "1\n\n");
    ASSERT_TRUE(waitForControl(app, "listOptionsMenu")) << app.lastControls();
    shot("device-list-columns");
    ASSERT_TRUE(tapOutside(x, app, window));
    ASSERT_TRUE(waitForControlGone(app, "listOptionsMenu")) << app.lastControls();
    ASSERT_TRUE(
        typeInto(x, app, "appBarDeviceSearchBarTOLMARTextFieldTextField", "type --delay 80 e"));
    // "e" is in three of the four names, so the third result is the last to expect and the card is
    // full when pictured.
    ASSERT_TRUE(waitForControl(app, "searchResult2")) << app.lastControls();
    shot("device-search-card");
    EXPECT_TRUE(app.running()) << app.log();
  }
}

// A saved computer's address typed into the search, which Enter would
// connect to that computer, lists the computer (no "We couldn't find
// anything..."); Escape then empties the field and closes the card.
TEST(DeviceSearch, ASavedComputersAddressListsItAndEscapeClosesTheCard) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  struct Case {
    std::vector<std::string> env;
    const char* shot;
  };
  const Case cases[] = {{{}, "device-search-saved-address-light.png"},
                        {{"GTK_THEME=Adwaita:dark"}, "device-search-saved-address-dark.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    uitest::Profile profile;
    // No server is started here; port 9 only forms the address saved for "lab".
    writeRecords(uitesthelp::rootProfileFolder(profile), 9, false);
    std::vector<std::string> env = c.env;
    env.push_back(profile.env());
    uitest::AppRun app(x, {true, {}, env});
    const unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    uitesthelp::closeSignIn(app);
    ASSERT_TRUE(waitForControl(app, "appBarDeviceSearchBarTOLMARTextFieldTextField"))
        << app.lastControls();
    ASSERT_TRUE(typeInto(x, app, "appBarDeviceSearchBarTOLMARTextFieldTextField",
                         "type --delay 80 127.0.0.1::9"));
    // The keys arrive one by one, 80 ms apart, so the results are looked at only once the card's
    // field holds the whole address.
    ASSERT_TRUE(uitest::waitUntil(
        [&] {
          return app.linkCommand("state " + std::string(uitesthelp::kSearchCardField))
                     .find("\ntext 127.0.0.1::9\n") != std::string::npos;
        },
        30000))
        << "waited for the card's field to show the typed address";
    // No name holds the address: the one cell is the computer saved at it.
    ASSERT_TRUE(waitForControl(app, "searchResult0")) << app.lastControls();
    EXPECT_FALSE(waitForControl(app, "searchResult1", 5)) << app.lastControls();
    EXPECT_EQ(app.linkCommand("dialogs").find("searchMenuNothingFound:"), std::string::npos)
        << "the card said it found nothing under a saved computer's address";
    // The entry for connecting to the typed address stays on the card beside the computer found.
    EXPECT_NE(app.linkCommand("dialogs").find("searchMenuConnect:"), std::string::npos);
    // Taken before Escape, which removes the card.
    uitesthelp::settledScreenshot(x, window, c.shot);
    ASSERT_TRUE(uitest::xdotool(x, "key Escape"));
    ASSERT_TRUE(waitForControlGone(app, "searchOverlay")) << "waited for Escape to close the card";
    // Read from the app bar's field, where the typing began, since the card's own field goes with
    // the card.
    EXPECT_EQ(app.linkCommand("state appBarDeviceSearchBarTOLMARTextFieldTextField")
                  .find("\ntext 127.0.0.1::9\n"),
              std::string::npos)
        << "Escape left the text in the field";
  }
}

}  // namespace
