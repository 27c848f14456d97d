// qtmconnect against the server program's stand-in serving a real desktop:
// its "-serve" role with the built agent on an Xvfb display of the test's
// own (type None on loopback, which only the tests' setting offers). The
// desktop qtmconnect saves equals the served display to the pixel, before
// and after a window there moves and closes, and keys typed into the
// session reach the served display.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopPicture.h"
#include "RunPlain.h"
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
  void SetUp() override {
    ASSERT_TRUE(served_.ok()) << "the served Xvfb did not start";
    ASSERT_TRUE(screen_.ok());
    screen_.paintDesktop();
    log_ = served_.folder() + "/serve.log";
    pid_ = uitest::spawn({sd_.program(), "-serve", "-insecureNone", "-localhost", "-port", "0",
                          "-agent", absolute(QTM_AGENT)},
                         {"DISPLAY=" + served_.display()}, -1, log_);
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
  // Saves qtmconnect's desktop until it equals the served display (the
  // picture goes from a first low-colour view to full colour); the
  // differing pixels of the last one otherwise.
  long savedDiffersFromServed(uitest::AppRun& app) {
    uitest::TempDir dir;
    const std::string file = dir.path() + "/desktop.png";
    long diff = -2;
    uitest::waitUntil(
        [&] {
          const std::vector<uint32_t> want =
              screen_.grab(0, 0, servetest::kWidth, servetest::kHeight);
          const uitesthelp::Result r = uitesthelp::runPlain(
              {"-screenshot", std::to_string(app.pid()), file}, app.sessionEnv());
          if (r.status != 0) return false;
          diff = uitesthelp::pngDifferences(
              file, servetest::kWidth, servetest::kHeight, [&](int x, int y, uint8_t bgr[3]) {
                const uint32_t p = want[size_t(y) * servetest::kWidth + size_t(x)];
                bgr[0] = uint8_t(p);
                bgr[1] = uint8_t(p >> 8);
                bgr[2] = uint8_t(p >> 16);
              });
          return diff == 0;
        },
        20000);
    return diff;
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
  const pid_t xev = uitest::spawn({"xev", "-root", "-event", "keyboard"},
                                  {"DISPLAY=" + served_.display()}, -1, keys);
  ASSERT_GT(xev, 0);
  usleep(300000);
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

}  // namespace
