// qtmconnect itself on an X server of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UiPaths.h"
#include "UiSession.h"

namespace {

TEST(Qtmconnect, MainWindowShowsTheFirstPageOnceStartAppIsAnswered) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x);
  unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u) << app.log();
  ASSERT_TRUE(app.waitForLog("StartApp: Starting the application")) << app.log();
  // The page draws its heading soon after the answer.
  EXPECT_GT(uitest::waitForDrawing(x.display(), window, 0), 0) << "the window shows nothing";
  std::string shot = std::string(QTM_SCREENSHOT_DIR) + "/main-window.png";
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), window, shot));
  EXPECT_TRUE(app.running()) << app.log();
  EXPECT_EQ(app.log().find("Refused"), std::string::npos) << app.log();
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// qtmconnect as a normal user starts it: a home of its own, no XDG folders
// set. Run as root, it is started as nobody (root's log goes to /var/log),
// and the home becomes nobody's.
pid_t startAsNormalUser(const uitest::XServer& x, const uitest::TempDir& home,
                        const std::string& output) {
  std::vector<std::string> argv;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) return -1;
    std::string chown = "chown -R 65534:65534 '" + home.path() + "'";
    if (std::system(chown.c_str()) != 0) return -1;
    argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  argv.push_back(uitest::qtmconnectPath());
  const std::vector<std::string> env = {
      "HOME=" + home.path(),
      "XDG_STATE_HOME=",
      "XDG_CONFIG_HOME=",
      "XDG_DATA_HOME=",
      "XDG_CACHE_HOME=",
      "TOLMAR_PROFILE=",
      "DISPLAY=" + x.display(),
      "GDK_BACKEND=x11",
      "NO_AT_BRIDGE=1",
      "QTM_TEST_FEATURES_DIR=",
      std::string("LSAN_OPTIONS=suppressions=") + uitest::paths::kLsanSuppressions};
  return uitest::spawn(argv, env, -1, output);
}

// The user's log, once it says the application started; "" when it did not.
std::string logOnceStarted(const uitest::TempDir& home, const std::string& output, pid_t pid) {
  const std::string log = home.path() + "/.local/state/tolmar/qtmconnect.log";
  const bool written = uitest::waitUntil(
      [&] { return fileText(log).find("StartApp: Starting the application") != std::string::npos; },
      60000);
  uitest::stopProcess(pid);
  EXPECT_TRUE(written) << "waited for " << log << " to say the application started\n"
                       << fileText(output);
  return written ? fileText(log) : "";
}

// A normal user's first start writes the log where the README says.
TEST(Qtmconnect, ANormalUsersFirstStartWritesTheLogTheReadmeNames) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::TempDir home;
  ASSERT_FALSE(home.path().empty());
  const std::string output = uitest::testLogDir() + "/first-start.out";
  const pid_t pid = startAsNormalUser(x, home, output);
  if (pid == -1 && geteuid() == 0) GTEST_SKIP() << "no setpriv to start a normal user";
  ASSERT_GT(pid, 0);
  logOnceStarted(home, output, pid);
}

// A connection file of the user's that holds no record is a warning of the
// log (the record is lost to the user), not a notice, and names the file.
TEST(Qtmconnect, ARecordFileOfGarbageIsAWarningInTheLog) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  uitest::TempDir home;
  ASSERT_FALSE(home.path().empty());
  std::filesystem::create_directories(home.path() + "/.tolmar/ViewerStore");
  std::ofstream(home.path() + "/.tolmar/ViewerStore/garbage.tolmar", std::ios::binary)
      << std::string("\x7f\x01\x02 not a record\0\xff", 19);
  const std::string output = uitest::testLogDir() + "/garbage-record.out";
  const pid_t pid = startAsNormalUser(x, home, output);
  if (pid == -1 && geteuid() == 0) GTEST_SKIP() << "no setpriv to start a normal user";
  ASSERT_GT(pid, 0);
  const std::string log = logOnceStarted(home, output, pid);
  const size_t at = log.find("Left out garbage.tolmar");
  ASSERT_NE(at, std::string::npos) << "no line names the file:\n" << log;
  const size_t newline = log.rfind('\n', at);
  const size_t begin = newline == std::string::npos ? 0 : newline + 1;
  const std::string line = log.substr(begin, log.find('\n', at) - begin);
  EXPECT_EQ(line.rfind("<12>", 0), 0u) << "not logged as a warning: " << line;
}

TEST(Qtmconnect, TestLinkListensOnlyWithTheGateOpen) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  for (bool open : {false, true}) {
    uitest::AppRun app(x, {open, {}});
    ASSERT_TRUE(app.waitForLog("StartApp: Starting the application")) << app.log();
    if (!open) {
      EXPECT_FALSE(uitest::socketListens(app.linkPath())) << "a test link in a normal run";
      continue;
    }
    EXPECT_EQ(app.linkCommand("version"), "2\n\n") << app.log();
    EXPECT_EQ(app.linkCommand("click"), "0\n\n");
  }
}

TEST(Qtmconnect, ControlsPageRendersInEachThemeAndLanguage) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  struct Case {
    const char* page;
    const char* shot;
  };
  const Case cases[] = {
      {"controls,theme=light,lang=en", "controls-light.png"},
      {"controls,theme=dark,lang=en", "controls-dark.png"},
      {"controls,theme=light,lang=fr", "controls-light-fr.png"},
      {"controls,view=menus,theme=light,lang=en", "gallery-menus-light.png"},
      {"controls,view=menus,theme=dark,lang=en", "gallery-menus-dark.png"},
      {"controls,view=dialogs,theme=light,lang=en", "gallery-dialogs-light.png"},
      {"controls,view=dialogs,theme=dark,lang=de", "gallery-dialogs-dark-de.png"},
      {"controls,view=notResponding,theme=light,lang=en", "session-not-responding-light.png"},
      {"controls,view=notResponding,theme=dark,lang=de", "session-not-responding-dark-de.png"},
      {"controls,view=saveFailed,theme=light,lang=en", "save-failed-light.png"},
      {"controls,view=saveFailed,theme=dark,lang=fr", "save-failed-dark-fr.png"},
  };
  std::vector<uint32_t> firstPixels;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    uitest::AppRun app(x, {true, {std::string("_TestPage=") + c.page}});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0) << "the window shows nothing";
    EXPECT_TRUE(
        uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + c.shot));
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(uitest::grabWindow(x.display(), window, pixels, w, h));
    // Each case looks different from the first: the theme or the texts changed.
    if (firstPixels.empty())
      firstPixels = pixels;
    else
      EXPECT_NE(pixels, firstPixels);
    EXPECT_TRUE(app.running()) << app.log();
    EXPECT_EQ(app.log().find("Start-up:"), std::string::npos) << app.log();
  }
}

// The gallery's controls in their open states: a drop-down's menu, a hover
// tooltip under the real pointer, a message dialog over the page.
TEST(Qtmconnect, GalleryControlsOpenByPointer) {
  uitest::XServer x(true);
  ASSERT_TRUE(x.ok());
  struct Case {
    const char* page;
    const char* key;
    bool hover;          // move the pointer there instead of clicking
    const char* opened;  // a key that shows only once it is open
    const char* shot;
  };
  const Case cases[] = {
      {"controls,view=menus,theme=light,lang=en", "galleryDropDown", false, "galleryDropDownItem3",
       "gallery-menus-open-light.png"},
      {"controls,view=menus,theme=dark,lang=fr", "galleryOverflowText", true, "hoverTooltip",
       "gallery-menus-hover-dark-fr.png"},
      {"controls,view=dialogs,theme=dark,lang=en", "galleryAskQuestion", false, "dialogNoButton",
       "gallery-dialog-open-dark.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    uitest::AppRun app(x, {true, {std::string("_TestPage=") + c.page}});
    unsigned long window = app.waitForWindow();
    ASSERT_NE(window, 0u) << app.log();
    EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0);
    std::vector<uint32_t> before;
    int w = 0, h = 0;
    ASSERT_TRUE(uitest::grabWindow(x.display(), window, before, w, h));
    int px = 0, py = 0;
    ASSERT_TRUE(uitest::pressPoint(app, c.key, px, py)) << app.log();
    if (c.hover) {
      std::string move = "xdotool mousemove --window " + std::to_string(window) + " " +
                         std::to_string(px) + " " + std::to_string(py);
      setenv("DISPLAY", x.display().c_str(), 1);
      ASSERT_EQ(std::system(move.c_str()), 0);
    } else {
      ASSERT_EQ(app.linkCommand("click " + std::string(c.key)), "1\n\n");
    }
    if (c.opened) {
      int ox = 0, oy = 0;
      // A tooltip takes no presses: only its place is asked for.
      EXPECT_TRUE(
          uitest::waitUntil([&] { return uitest::controlCentre(app, c.opened, ox, oy); }, 10000))
          << c.opened;
    }
    // The page draws what opened in its own time (slower on a busy machine).
    std::vector<uint32_t> after;
    for (int waited = 0; waited < 20000; waited += 100) {
      ASSERT_TRUE(uitest::grabWindow(x.display(), window, after, w, h));
      if (after != before) break;
      usleep(100000);
    }
    EXPECT_TRUE(after != before) << "nothing opened";
    usleep(800000);  // the menu's and dialog's fade-in, for the screenshot
    EXPECT_TRUE(
        uitest::saveWindowPng(x.display(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + c.shot));
    EXPECT_TRUE(app.running()) << app.log();
  }
}

TEST(Qtmconnect, TestPageNeedsTheGate) {
  uitest::XServer x(false);
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {false, {"_TestPage=controls"}});
  ASSERT_TRUE(app.waitForLog("_TestPage is ignored")) << app.log();
  EXPECT_TRUE(app.waitForLog("StartApp: Starting the application")) << app.log();
}

}  // namespace
