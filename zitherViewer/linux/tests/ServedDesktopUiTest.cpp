// qtmconnect against the server program's stand-in serving a real desktop:
// its "-serve" role with the built agent on an Xvfb display of the test's
// own (type None on loopback, which only the tests' setting offers). The
// desktop qtmconnect saves equals the served display to the pixel, before
// and after a window there moves and closes, and keys typed into the
// session reach the served display. With the built status menu beside it,
// chat goes both ways; the record button records the served desktop; with
// floor control the session's keys reach the display only while it has
// control.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MainWindowSteps.h"
#include "ServedPicture.h"
#include "ServedScreen.h"
#include "ServerDouble.h"
#include "UiSession.h"

namespace {

std::string absolute(const char* relative) {
  char buf[PATH_MAX];
  return ::realpath(relative, buf) ? std::string(buf) : std::string(relative);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ServedDesktop : public ::testing::Test {
 protected:
  void SetUp() override { start({}, {"DISPLAY=" + served_.display()}); }
  void start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    ASSERT_TRUE(served_.ok()) << "the served Xvfb did not start";
    ASSERT_TRUE(screen_.ok());
    screen_.paintDesktop();
    log_ = served_.folder() + "/serve.log";
    std::vector<std::string> argv{sd_.program(), "-serve", "-insecureNone", "-localhost",
                                  "-port",       "0",      "-agent",        absolute(QTM_AGENT)};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = uitest::spawn(argv, env, -1, log_);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(uitest::waitUntil([&] { return port() > 0; })) << "the stand-in never listened:\n"
                                                               << fileText(log_);
  }
  void TearDown() override {
    if (pid_ > 0) uitest::stopProcess(pid_);
  }
  int port() const {
    for (const auto& r : sd_.received("serve"))
      if (r.size() == 2 && r[0] == "listening") return std::atoi(r[1].c_str());
    return 0;
  }
  bool desktopShown(uitest::AppRun& app) {
    return uitest::waitUntil(
               [&] {
                 return app.linkCommand("state desktopTexture", 5000).rfind("shown 1", 0) == 0;
               },
               60000) &&
           uitest::waitUntil(
               [&] { return app.log().find("requesting initial update") != std::string::npos; },
               30000);
  }
  long savedDiffersFromServed(uitest::AppRun& app) {
    return uitesthelp::savedDiffersFromServed(app, screen_);
  }

  uitest::XServer served_{false, "640x480x24"};
  servetest::Screen screen_{served_.display()};
  qtmtest::ServerDouble sd_;
  std::string log_;
  pid_t pid_ = -1;
};

TEST_F(ServedDesktop, QtmconnectShowsTheServedDisplayExactlyAndTypesIntoIt) {
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, {"127.0.0.1::" + std::to_string(port()), "WarnUnencrypted=0"}});
  ASSERT_TRUE(desktopShown(app)) << app.log() << "\n" << fileText(log_);
  EXPECT_EQ(savedDiffersFromServed(app), 0) << "pixels differ from the served display\n"
                                            << app.log();
  const Window w = screen_.openWindow(40, 50);
  EXPECT_EQ(savedDiffersFromServed(app), 0) << "with a window opened";
  XMoveWindow(screen_.dpy(), w, 380, 300);
  XSync(screen_.dpy(), False);
  EXPECT_EQ(savedDiffersFromServed(app), 0) << "with the window moved";
  XDestroyWindow(screen_.dpy(), w);
  XSync(screen_.dpy(), False);
  EXPECT_EQ(savedDiffersFromServed(app), 0) << "with the window closed";

  // Keys typed into the session window arrive on the served display.
  const std::string keys = served_.folder() + "/keys";
  const pid_t xev = servetest::watchKeys(served_.display(), keys);
  ASSERT_GT(xev, 0) << "waited for xev to listen to the display's keys";
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool windowactivate --sync " +
                         std::to_string(window) + " key q t >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_TRUE(uitest::waitUntil([&] {
    const std::string seen = fileText(keys);
    return seen.find("keysym 0x71, q") != std::string::npos &&
           seen.find("keysym 0x74, t") != std::string::npos;
  })) << "the keys reached the served display\n"
      << fileText(keys);
  uitest::stopProcess(xev);
}

// The stand-in with the built status menu beside the display (qtmchat
// beside it): its logs and chat history in a home of the run's own, the test
// features opening its command link.
class ServedWithMenu : public ServedDesktop {
 protected:
  void SetUp() override {
    logs_ = home_.path() + "/logs";
    std::filesystem::create_directories(logs_);
    const std::string config = uitest::profileFolderFor(home_.path()) + "/config.d";
    std::filesystem::create_directories(config);
    std::ofstream(config + "/qtmserverui-user")
        << "LogDir=" << logs_ << "\nLog=*:file:100\nChatLogFile=" << home_.path()
        << "/chat-history.xml\n";
    std::ofstream(config + "/qtmchat-user") << "LogDir=" << logs_ << "\nLog=*:file:100\n";
    start({"-serverUi", absolute((std::string(QTM_SERVERUI_DIR) + "/qtmserverui").c_str())},
          uitest::appEnvironment(served_.display(), home_.path(), true));
  }
  std::string chatLog() const { return fileText(logs_ + "/qtmchat-user.log"); }
  bool pageShows(const std::string& text) const {
    return servetest::chatPageShows(chatLog(), text);
  }
  std::string diagnostics() const {
    return "qtmserverui:\n" + fileText(logs_ + "/qtmserverui-user.log").substr(0, 3000) +
           "\nqtmchat:\n" + chatLog().substr(0, 3000) + "\nstand-in:\n" +
           fileText(log_).substr(0, 3000);
  }

  uitest::TempDir home_;
  std::string logs_;
};

// What is typed into the session's chat box shows in the chat window at the
// display, and the reply typed there reaches the session: its box opens for
// the answer, and the conversation shows in its window, where the display's
// chat window is.
TEST_F(ServedWithMenu, ChatBothWaysShowsInTheSessionsWindow) {
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, {"127.0.0.1::" + std::to_string(port()), "WarnUnencrypted=0"}});
  ASSERT_TRUE(desktopShown(app)) << app.log() << "\n" << fileText(log_);
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(uitesthelp::waitShown(app, "toolbarChatButton")) << "no chat button\n"
                                                               << diagnostics();
  ASSERT_EQ(app.linkCommand("click toolbarChatButton"), "1\n\n");
  ASSERT_TRUE(uitesthelp::waitShown(app, "chatDialog")) << "no chat box";
  ASSERT_TRUE(uitest::waitForFocus(app, "chatInputTextField"));
  ASSERT_TRUE(uitest::xdotool(x, "type --delay 30 'hello from the session'"));
  ASSERT_TRUE(uitest::xdotool(x, "key Return"));
  EXPECT_TRUE(uitest::waitUntil([&] { return pageShows("hello from the session"); }, 40000))
      << "waited for the session's text in the display's chat window\n"
      << diagnostics();

  // The box closes at a press on the desktop.
  const auto closeBox = [&] {
    int cx = 0, cy = 0;
    ASSERT_TRUE(uitest::pressPoint(app, "desktopKeyboard", cx, cy));
    ASSERT_TRUE(uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                       std::to_string(cx) + " " + std::to_string(cy) + " click 1"));
    ASSERT_TRUE(uitest::waitUntil([&] {
      return app.linkCommand("state chatDialog", 5000).rfind("shown 1", 0) != 0;
    })) << "the chat box stayed open";
  };
  closeBox();
  if (HasFatalFailure()) return;

  unsigned long chat = 0;
  ASSERT_TRUE(uitest::waitUntil([&] {
    return (chat = uitest::findWindowNamed(served_.display(), "Tolmar Server - Chat", true)) != 0;
  })) << "waited for the chat window at the display";
  // A click into its text field, as the person there would.
  ASSERT_TRUE(uitest::xdotool(served_, "windowfocus --sync " + std::to_string(chat) +
                                           " mousemove --window " + std::to_string(chat) +
                                           " 200 396 click 1"));
  ASSERT_TRUE(uitest::xdotool(served_, "type --delay 20 'hello from the display'"));
  ASSERT_TRUE(uitest::xdotool(served_, "key Return"));
  EXPECT_TRUE(uitest::waitUntil([&] { return pageShows("hello from the display"); }, 40000))
      << "waited for the reply in the display's chat window\n"
      << diagnostics();
  EXPECT_TRUE(uitesthelp::waitShown(app, "chatDialog"))
      << "the reply did not open the session's chat box\n"
      << app.log();
  // The conversation is the display's chat window, which the session shows.
  closeBox();
  if (HasFatalFailure()) return;
  EXPECT_EQ(savedDiffersFromServed(app), 0) << "the session's window with the reply";
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                    std::string(QTM_SCREENSHOT_DIR) + "/served-chat-reply.png"));
}

// A session records the served desktop from its record button: the
// stand-in permits it, hears the recording start and stop, and the file's
// last frame is the display as it was last.
TEST_F(ServedDesktop, TheRecordButtonRecordsTheServedDesktop) {
  uitest::TempDir folder;
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  // Full colour from the start: the still desktop may give the line speed
  // nothing to measure for a long while on a busy machine, and 256 colours
  // differ from the served pixels.
  uitest::AppRun app(
      x, {true,
          {"127.0.0.1::" + std::to_string(port()), "WarnUnencrypted=0", "Quality=High",
           "_SessionRecordInitialMinSpace=0", "SessionRecordStorageFolder=" + folder.path()}});
  ASSERT_TRUE(desktopShown(app)) << app.log() << "\n" << fileText(log_);
  ASSERT_TRUE(uitesthelp::waitShown(app, "toolbarRecordButton")) << "no record button\n"
                                                                 << app.log();
  ASSERT_EQ(app.linkCommand("click toolbarRecordButton"), "1\n\n");
  ASSERT_TRUE(uitesthelp::waitShown(app, "screenRecorderStartButton")) << "no start prompt";
  ASSERT_EQ(app.linkCommand("click screenRecorderStartButton"), "1\n\n");
  const auto heard = [&](const char* state) {
    for (const auto& r : sd_.received("serve"))
      if (r.size() == 4 && r[0] == "viewer" && r[2] == "recording" && r[3] == state) return true;
    return false;
  };
  ASSERT_TRUE(uitest::waitUntil([&] { return heard("1"); }))
      << "waited for the stand-in to hear the recording start\n"
      << app.log();
  // The picture changes while it records.
  const Window w = screen_.openWindow(60, 70);
  EXPECT_EQ(savedDiffersFromServed(app), 0) << "with a window opened";
  XMoveWindow(screen_.dpy(), w, 300, 200);
  XSync(screen_.dpy(), False);
  EXPECT_EQ(savedDiffersFromServed(app), 0) << "with the window moved";
  const std::vector<uint32_t> last = screen_.grab(0, 0, servetest::kWidth, servetest::kHeight);
  ASSERT_EQ(app.linkCommand("click toolbarRecordButton"), "1\n\n");
  ASSERT_TRUE(uitest::waitUntil([&] { return heard("0"); }))
      << "waited for the stand-in to hear the recording stop";
  ASSERT_TRUE(uitesthelp::waitShown(app, "screenRecorderOpenFolder")) << "no result box";

  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder.path()))
    files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u) << "not one recording in " << folder.path();
  const std::string probe = uitesthelp::commandOutput(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
      files[0] + "'");
  ASSERT_EQ(probe.rfind("vp9,640,480,", 0), 0u) << probe;
  EXPECT_GE(std::atoi(probe.c_str() + 12), 3) << probe;
  // Every frame as RGB, read as the stream says (full range); the last is
  // the display with the window moved.
  const std::string raw = folder.path() + "/frames.rgb";
  ASSERT_EQ(std::system(("ffmpeg -v error -i '" + files[0] + "' -f rawvideo -pix_fmt rgb24 -y '" +
                         raw + "'")
                            .c_str()),
            0);
  const std::string frames = fileText(raw);
  const size_t frame = size_t(servetest::kWidth) * servetest::kHeight * 3;
  ASSERT_GE(frames.size(), frame);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(frames.data()) + frames.size() - frame;
  // VP9 keeps a quarter of the colour detail, and the desktop's blue is a
  // pattern of single pixels: the pictures are compared in blocks of 16 x
  // 16, each block's mean per channel. The window (its stripes against the
  // gradient) is several times the tolerance away from where it was.
  constexpr int kBlock = 16;
  double worst = 0, total = 0;
  int blocks = 0;
  for (int by = 0; by < servetest::kHeight; by += kBlock)
    for (int bx = 0; bx < servetest::kWidth; bx += kBlock)
      for (int c = 0; c < 3; c++, blocks++) {
        double sum = 0;
        for (int y = by; y < by + kBlock; y++)
          for (int x0 = bx; x0 < bx + kBlock; x0++) {
            const size_t i = size_t(y) * servetest::kWidth + size_t(x0);
            sum += int(p[i * 3 + c]) - int(last[i] >> (16 - 8 * c) & 255);
          }
        const double off = std::abs(sum) / (kBlock * kBlock);
        worst = std::max(worst, off);
        total += off;
      }
  EXPECT_LT(worst, 24) << "the largest difference of a block's mean from the display's";
  EXPECT_LT(total / blocks, 3) << "the mean difference of the blocks' means";
}

class ServedWithFloorControl : public ServedDesktop {
 protected:
  void SetUp() override { start({"-floorControl"}, {"DISPLAY=" + served_.display()}); }
};

// With floor control the session's keys reach the display only once the
// toolbar's menu took control, and giving it back holds them again.
TEST_F(ServedWithFloorControl, KeysReachTheDisplayOnlyWithControlTakenFromTheToolbar) {
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  uitest::AppRun app(x, {true, {"127.0.0.1::" + std::to_string(port()), "WarnUnencrypted=0"}});
  ASSERT_TRUE(desktopShown(app)) << app.log() << "\n" << fileText(log_);
  const unsigned long window = app.waitForWindow();
  ASSERT_NE(window, 0u);
  const std::string keys = served_.folder() + "/keys";
  const pid_t xev = servetest::watchKeys(served_.display(), keys);
  ASSERT_GT(xev, 0) << "waited for xev to listen to the display's keys";
  const auto typeInSession = [&](const char* key) {
    return std::system(("DISPLAY=" + x.display() + " xdotool windowactivate --sync " +
                        std::to_string(window) + " key " + key + " >/dev/null 2>&1")
                           .c_str()) == 0;
  };
  const auto held = [&] {
    int n = 0;
    for (const auto& r : sd_.received("serve"))
      n += r.size() == 4 && r[0] == "viewer" && r[2] == "input" && r[3] == "held";
    return n;
  };
  ASSERT_TRUE(typeInSession("q"));
  ASSERT_TRUE(uitest::waitUntil([&] { return held() == 1; }))
      << "waited for the stand-in to hold back the session's key";

  const auto press = [&](const std::string& key) {
    int cx = 0, cy = 0;
    return uitest::pressPoint(app, key, cx, cy) &&
           uitest::xdotool(x, "mousemove --window " + std::to_string(window) + " " +
                                  std::to_string(cx) + " " + std::to_string(cy) + " click 1");
  };
  const auto reads = [&](const std::string& key, const std::string& line) {
    return uitest::waitUntil([&] {
      return app.linkCommand("state " + key, 5000).find("\n" + line + "\n") != std::string::npos;
    });
  };
  ASSERT_TRUE(press("toolbarMenuButton"));
  ASSERT_TRUE(reads("toolbarMenu_fcTakeControl", "label Take control"))
      << app.linkCommand("state toolbarMenu_fcTakeControl");
  ASSERT_TRUE(press("toolbarMenu_fcTakeControl"));
  ASSERT_TRUE(uitest::waitUntil([&] {
    for (const auto& r : sd_.received("serve"))
      if (r == std::vector<std::string>{"viewer", "viewer1", "control", "1"}) return true;
    return false;
  })) << "waited for the stand-in to give the session control";
  ASSERT_TRUE(typeInSession("w"));
  EXPECT_TRUE(uitest::waitUntil([&] {
    return fileText(keys).find("keysym 0x77, w") != std::string::npos;
  })) << "waited for the key typed with control";
  EXPECT_EQ(fileText(keys).find("keysym 0x71, q"), std::string::npos)
      << "the key typed without control reached the display";

  ASSERT_TRUE(press("toolbarMenuButton"));
  ASSERT_TRUE(reads("toolbarMenu_fcReleaseControl", "label Relinquish control"));
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                    std::string(QTM_SCREENSHOT_DIR) + "/served-floor-control.png"));
  ASSERT_TRUE(press("toolbarMenu_fcReleaseControl"));
  ASSERT_TRUE(typeInSession("e"));
  EXPECT_TRUE(uitest::waitUntil([&] { return held() == 2; }))
      << "waited for the key typed after control was given back to be held";
  uitest::stopProcess(xev);
}

}  // namespace
