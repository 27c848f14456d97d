// The device list's side panels in a real main window: the offline teams
// come as scopes (the test builds' stand-in for a signed-in account's
// teams), a group narrows the list, and favourite folders made, renamed,
// moved and deleted there are what the next start of qtmconnect on the
// same profile shows. The page's first-run tips come first: the list's,
// then beside "My Organization" and "Favorites".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LaunchParent.h"
#include "MainWindowSteps.h"
#include "UiSession.h"

namespace {

using uitesthelp::controlCentre;
using uitesthelp::label;
using uitesthelp::waitForControl;
using uitesthelp::waitForControlGone;
using uitesthelp::waitShown;

int run(const std::string& command) { return std::system(command.c_str()); }

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::regex kKeepwayTipsDone(R"("showkeepwayTips"\s*:\s*false)");

struct Panels {
  uitest::XServer& x;
  uitest::AppRun app;
  unsigned long window = 0;

  Panels(uitest::XServer& x, const std::string& teams, const std::string& profileEnv,
         std::vector<std::string> env)
      : x(x), app(x, {true, {"OfflineTeams=" + teams, "_TestScopesFromOfflineTeams=1"}, [&] {
                        env.push_back(profileEnv);
                        return env;
                      }()}) {}

  void shot(const char* name) {
    uitest::waitForDrawing(x.display(), window);
    EXPECT_TRUE(
        uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + name));
  }
  void click(const std::string& key) {
    ASSERT_TRUE(waitForControl(app, key)) << "waited for " << key << "\n"
                                          << app.linkCommand("dialogs");
    EXPECT_EQ(app.linkCommand("click " + key), "1\n\n") << key;
  }
  // Types into the name field that has the focus and ends with Enter, as a
  // user does; `replace` first selects the text already there.
  void typeName(const std::string& name, bool replace = false) {
    // "type" and "key" each take the rest of the line: one run apiece.
    const std::string xdo = "DISPLAY=" + x.display() + " xdotool ";
    if (replace) ASSERT_EQ(run(xdo + "key ctrl+a"), 0);
    ASSERT_EQ(run(xdo + "type --delay 20 '" + name + "'"), 0);
    ASSERT_EQ(run(xdo + "key Return"), 0);
  }
  // A click of the pointer's button on the keyed control, as a user chooses
  // a row (whose key is on the whole row, not on the part that takes
  // clicks) or opens a context menu (the page takes the keyboard focus).
  void pointerClick(const std::string& key, int button) {
    // A menu that closes keeps an invisible backdrop over the page until
    // its fade ends (longer on a busy machine): the pointer would hit that.
    std::string shown;
    for (int i = 0; i < 100; i++) {
      shown = app.linkCommand("dialogs");
      if (shown.find("favoritesMenu") == std::string::npos) break;
      usleep(100000);
    }
    ASSERT_EQ(shown.find("favoritesMenu"), std::string::npos) << "waited for the menu to go";
    ASSERT_TRUE(waitForControl(app, key)) << "waited for " << key;
    // A row just added can still move (the name field it came from goes):
    // the click waits until the row stands still.
    int cx = 0, cy = 0;
    ASSERT_TRUE(uitest::pressPoint(app, key, cx, cy)) << key;
    ASSERT_EQ(run("DISPLAY=" + x.display() + " xdotool mousemove --window " +
                  std::to_string(window) + " " + std::to_string(cx) + " " + std::to_string(cy) +
                  " click " + std::to_string(button)),
              0);
  }
  // A folder's menu entry (or, for "", the panel's), chosen from its context menu.
  void menu(const std::string& folder, const std::string& entry) {
    pointerClick(folder.empty() ? "favoritesPanel" : "favoriteItem_" + folder, 3);
    click(entry);
  }
  void openKeepway() {
    ASSERT_NE(window = app.waitForWindow(), 0u) << app.log();
    uitesthelp::closeSignIn(app);
    click("sideBarKeepwayButton");
    ASSERT_TRUE(waitForControl(app, "keepwayPage")) << "waited for the device page\n" << app.log();
    // The panels' tabs come with the scopes.
    ASSERT_TRUE(waitForControl(app, "sideBarMyOrgButton")) << "waited for the scopes to come\n"
                                                           << app.log();
  }
  // The tip's bubble, on top of what lies around it where it is pressed.
  void tipShown(int n) {
    const std::string tip = "kwTip" + std::to_string(n);
    ASSERT_TRUE(waitShown(app, tip)) << app.log();
    const std::string state = app.linkCommand("state " + tip + "Next");
    EXPECT_NE(state.find("\nhit 1\n"), std::string::npos) << state;
  }
  // The three tips, stepped through with a picture of each; the last one's
  // button is left to the caller.
  void walkTips(const std::string& shade) {
    tipShown(1);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_FALSE(uitesthelp::shown(app, "kwTip1Back"));
    shot(("keepway-tip1-" + shade + ".png").c_str());
    click("kwTip1Next");
    tipShown(2);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(waitShown(app, "kwTip1", false));
    shot(("keepway-tip2-" + shade + ".png").c_str());
    click("kwTip2Back");
    tipShown(1);
    click("kwTip1Next");
    tipShown(2);
    click("kwTip2Next");
    tipShown(3);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(waitShown(app, "kwTip2", false));
    shot(("keepway-tip3-" + shade + ".png").c_str());
  }
};

TEST(SidePanels, ScopesNarrowTheListAndFoldersSurviveARestart) {
  if (geteuid() != 0) GTEST_SKIP() << "the profile folder is known before the start only as root";
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::Profile profile;
  uitest::TempDir teams;
  const std::string folder = uitesthelp::rootProfileFolder(profile);
  std::filesystem::create_directories(folder + "/config.d");
  const std::string preferences = folder + "/config.d/preferences.json";
  // The device list's tips are due; the home page's are not.
  uitesthelp::writeText(preferences, "{\"showOnboarding\": false, \"showhomeTips\": false}");
  const std::string support = teams.path() + "/Support";
  const std::string branch = teams.path() + "/Branch";
  std::filesystem::create_directories(support + "/Lab");
  std::filesystem::create_directories(support + "/Desks");
  std::filesystem::create_directories(branch);
  uitesthelp::writeText(support + "/frontdesk.tolmar", "Host=frontdesk.example\n");
  uitesthelp::writeText(support + "/Lab/bench.tolmar", "Host=bench.example\n");
  uitesthelp::writeText(support + "/Desks/desk1.tolmar", "Host=desk1.example\n");
  uitesthelp::writeText(branch + "/till.tolmar", "Host=till.example\n");
  const std::string offline = support + "," + branch;

  {
    SCOPED_TRACE("first run, light");
    Panels p(x, offline, profile.env(), {});
    p.openKeepway();
    if (HasFatalFailure()) return;
    p.walkTips("light");
    if (HasFatalFailure()) return;
    p.click("kwTip3Next");
    EXPECT_TRUE(waitShown(p.app, "kwTip3", false)) << p.app.log();

    // My Organization: both teams; choosing one narrows the list.
    p.click("sideBarMyOrgButton");
    ASSERT_TRUE(waitForControl(p.app, "scopeItem_Support")) << p.app.linkCommand("dialogs");
    EXPECT_TRUE(waitForControl(p.app, "scopeItem_Branch"));
    p.pointerClick("scopeItem_Branch", 1);
    std::string devices;
    for (int i = 0; i < 100 && (devices = label(p.app, "keepwayDevices")) != "till"; i++)
      usleep(100000);
    EXPECT_EQ(devices, "till") << "waited for the Branch team's devices\n" << p.app.log();
    p.shot("side-panel-org-light.png");

    // Groups: the Support team opened, its Lab group chosen.
    p.click("sideBarGroupsButton");
    p.click("scopeArrow_dir:" + support);
    p.pointerClick("groupItem_Lab", 1);
    for (int i = 0; i < 100 && (devices = label(p.app, "keepwayDevices")) != "bench"; i++)
      usleep(100000);
    EXPECT_EQ(devices, "bench") << "waited for the Lab group's devices\n" << p.app.log();
    p.shot("side-panel-groups-light.png");

    // Favourites: made, nested, renamed, moved and deleted in the window.
    p.click("sideBarFavoritesButton");
    ASSERT_TRUE(waitForControl(p.app, "favoritesPanel"));
    p.menu("", "favoritesMenuAdd");
    p.typeName("Projects");
    ASSERT_TRUE(waitForControl(p.app, "favoriteItem_Projects")) << p.app.log();
    p.menu("Projects", "favoritesMenuAddNested");
    p.typeName("Alpha");
    ASSERT_TRUE(waitForControl(p.app, "favoriteItem_Alpha")) << p.app.log();
    p.menu("Alpha", "favoritesMenuRename");
    p.typeName("Beta", true);
    ASSERT_TRUE(waitForControl(p.app, "favoriteItem_Beta")) << p.app.log();
    for (const char* name : {"Archive", "Old"}) {
      p.menu("", "favoritesMenuAdd");
      p.typeName(name);
      ASSERT_TRUE(waitForControl(p.app, std::string("favoriteItem_") + name)) << p.app.log();
    }
    p.menu("Old", "favoritesMenuDelete");
    p.click("dialogYesButton");
    EXPECT_TRUE(waitForControlGone(p.app, "favoriteItem_Old")) << p.app.log();

    // Archive held, carried onto Projects and let go: it moves under it.
    int ax = 0, ay = 0, px = 0, py = 0;
    // Held once the delete question's backdrop has gone from over it.
    ASSERT_TRUE(uitest::pressPoint(p.app, "favoriteItem_Archive", ax, ay));
    ASSERT_TRUE(controlCentre(p.app, "favoriteItem_Projects", px, py));
    const std::string xdo = "DISPLAY=" + x.display() + " xdotool ";
    const std::string w = std::to_string(p.window);
    const auto moveTo = [&](int tx, int ty) {
      return run(xdo + "mousemove --window " + w + " " + std::to_string(tx) + " " +
                 std::to_string(ty)) == 0;
    };
    ASSERT_TRUE(moveTo(ax, ay));
    ASSERT_EQ(run(xdo + "mousedown 1"), 0);
    // Carried onto Projects until the page lights it as where Archive goes:
    // a busy page may lift the row only after the pointer came, so the
    // pointer goes off and back on until then.
    bool lit = false;
    for (int i = 0; i < 60 && !lit; i++) {
      ASSERT_TRUE(moveTo(px, (ay + py) / 2));
      ASSERT_TRUE(moveTo(px, py));
      for (int look = 0; look < 5 && !lit; look++) {
        lit = p.app.linkCommand("state favoriteItem_Projects").find("\nhighlighted 1\n") !=
              std::string::npos;
        if (!lit) usleep(100000);
      }
    }
    EXPECT_TRUE(lit) << "waited for Projects to light up under the held Archive\n" << p.app.log();
    ASSERT_EQ(run(xdo + "mouseup 1"), 0);
    // Moved folders show inside their opened new parent, one level in.
    int mx = 0, my = 0;
    for (int i = 0; i < 50; i++) {
      if (controlCentre(p.app, "favoriteItem_Archive", mx, my) && my > py && mx > px) break;
      usleep(100000);
    }
    EXPECT_GT(my, py) << "Archive is not below Projects\n" << p.app.log();
    EXPECT_GT(mx, px) << "Archive is not inside Projects\n" << p.app.log();
    EXPECT_TRUE(waitForControl(p.app, "favoriteItem_Beta"));
    p.shot("side-panel-favorites-light.png");
    EXPECT_EQ(p.app.log().find("Failed to"), std::string::npos) << p.app.log();
    // Ended as a user's session ends it; the folders are already stored.
    const int status = p.app.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Finish ended the tips for good; they are made due again for the dark run.
  std::string stored = readText(preferences);
  EXPECT_TRUE(std::regex_search(stored, kKeepwayTipsDone)) << stored;
  stored = std::regex_replace(stored, kKeepwayTipsDone, R"("showkeepwayTips": true)");
  uitesthelp::writeText(preferences, stored);

  {
    SCOPED_TRACE("second run, dark");
    Panels p(x, offline, profile.env(), {"GTK_THEME=Adwaita:dark"});
    p.openKeepway();
    if (HasFatalFailure()) return;
    p.walkTips("dark");
    if (HasFatalFailure()) return;
    // A press outside the bubble ends the tips and still opens the panel.
    p.pointerClick("sideBarFavoritesButton", 1);
    EXPECT_TRUE(waitShown(p.app, "kwTip3", false)) << p.app.log();
    ASSERT_TRUE(waitForControl(p.app, "favoriteItem_Projects")) << p.app.log();
    p.click("favoriteArrow_Projects");
    EXPECT_TRUE(waitForControl(p.app, "favoriteItem_Beta")) << p.app.linkCommand("dialogs");
    EXPECT_TRUE(waitForControl(p.app, "favoriteItem_Archive")) << p.app.linkCommand("dialogs");
    const std::string shown = p.app.linkCommand("dialogs");
    for (const char* gone : {"favoriteItem_Alpha:", "favoriteItem_Old:"})
      EXPECT_EQ(shown.find(gone), std::string::npos) << gone << "\n" << shown;
    p.pointerClick("favoriteItem_Beta", 1);
    p.shot("side-panel-favorites-dark.png");

    p.click("sideBarMyOrgButton");
    p.pointerClick("scopeItem_Support", 1);
    p.shot("side-panel-org-dark.png");
    p.click("sideBarGroupsButton");
    p.click("scopeArrow_dir:" + support);
    p.shot("side-panel-groups-dark.png");
  }
}

}  // namespace
