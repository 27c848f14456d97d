// The status-menu process's icon and menu, with the qtmserver double as the
// server: the icon in an XEmbed tray (trayer) for each state, in both
// themes; each menu action, driven through the command link, reaching the
// double or the fake programs placed first on PATH; and the server's
// disconnect actions.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ServerUiRun.h"

namespace {

using namespace serveruitest;

// Programs that record their name and arguments, one line each, in a file
// of the folder, and end with 0.
class FakePrograms {
 public:
  explicit FakePrograms(const std::vector<std::string>& names,
                        const std::string& folder = std::string()) {
    dir_ = folder.empty() ? tmp_.path() : folder;
    record_ = tmp_.path() + "/calls";
    for (const std::string& name : names) {
      const std::string path = dir_ + "/" + name;
      std::ofstream(path) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << record_ << "'\n";
      ::chmod(path.c_str(), 0755);
    }
  }
  const std::string& dir() const { return dir_; }
  std::string calls() const { return readFile(record_); }
  bool called(const std::string& line) const {
    return ("\n" + calls()).find("\n" + line + "\n") != std::string::npos;
  }

 private:
  uitest::TempDir tmp_;
  std::string dir_;
  std::string record_;
};

std::string pathWithFirst(const std::string& dir) {
  const char* path = std::getenv("PATH");
  return "PATH=" + dir + ":" + (path ? path : "/usr/bin:/bin");
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The last "Tray icon: ..." line of the program's log ("" for none).
std::string lastIconLine(const std::string& output) {
  const size_t at = output.rfind("Tray icon: ");
  if (at == std::string::npos) return "";
  const size_t end = output.find('\n', at);
  return output.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
}

// trayer, the XEmbed system tray, tinted after the theme.
class Tray {
 public:
  Tray(const uitest::XServer& x, bool dark) : display_(x.display()) {
    pid_ = uitest::spawn(
        {"trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32",
         "--transparent", "true", "--alpha", "0", "--tint", dark ? "0x303030" : "0xf0f0f0",
         "--SetDockType", "false", "--expand", "false"},
        {"DISPLAY=" + x.display()}, -1,
        uitest::testLogDir() + "/trayer." + std::to_string(::getpid()) + ".log");
  }
  ~Tray() {
    if (pid_ > 0) uitest::stopProcess(pid_);
  }
  unsigned long window() {
    if (!window_ && pid_ > 0) window_ = uitest::findWindowOfPid(display_, pid_);
    if (!window_) window_ = uitest::findWindowNamed(display_, "panel");
    return window_;
  }
  // The tray's pixels; empty when unreadable.
  std::vector<uint32_t> pixels() {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!window() || !uitest::grabWindow(display_, window(), pixels, w, h)) pixels.clear();
    return pixels;
  }
  // Those that are not its background.
  long iconPixels() {
    const std::vector<uint32_t> all = pixels();
    if (all.empty()) return -1;
    long n = 0;
    for (uint32_t p : all) n += (p & 0xffffff) != (all[0] & 0xffffff);
    return n;
  }

 private:
  std::string display_;
  pid_t pid_ = -1;
  unsigned long window_ = 0;
};

struct IconCase {
  const char* state;
  std::vector<std::string> commands;  // of the double, in order
  const char* light;                  // the picture drawn, "" when hidden
  const char* dark;
};

TEST(StatusMenu, TheIconShowsEachStateInAnXEmbedTray) {
  const IconCase cases[] = {
      {"running", {"updateUi\t0\t0"}, "qtmserverTrayL", "qtmserverTrayL"},
      {"connected", {"updateUi\t0\t1"}, "qtmserverConnectedTrayL", "qtmserverConnectedTrayL"},
      {"warning",
       {"event\tdisk\t1\tLow disk"},
       "qtmserverConnectedTrayL+statusWarning",
       "qtmserverConnectedTrayD+statusWarning"},
      // The error's overlay wins over privacy.
      {"error",
       {"privacyStatus\t1", "event\tcert\t2\tNo certificate"},
       "qtmserverConnectedTrayL+statusError",
       "qtmserverConnectedTrayD+statusError"},
      {"private",
       {"remove\tEvent\tcert", "remove\tEvent\tdisk", "updateUi\t0\t0"},
       "qtmserverTrayL+statusPrivate",
       "qtmserverTrayD+statusPrivate"},
      {"hidden", {"updateUi\t0\t2"}, "", ""},
      {"shown again", {"privacyStatus\t0", "updateUi\t0\t0"}, "qtmserverTrayL", "qtmserverTrayL"},
  };
  for (bool dark : {false, true}) {
    const char* theme = dark ? "dark" : "light";
    SCOPED_TRACE(theme);
    uitest::progress("theme %s", theme);
    uitest::XServer x;
    ASSERT_TRUE(x.ok());
    Tray tray(x, dark);
    ServerRun run(x, true, {dark ? "GTK_THEME=Adwaita:dark" : "GTK_THEME=Adwaita"});
    io::FdSelectManager loop(true);
    ASSERT_TRUE(uitest::waitUntil([&] { return tray.window() != 0; }, 20000))
        << "waited in vain for trayer's window";
    run.start("user");
    ASSERT_TRUE(waitFor(
        loop, [&] { return run.received("uiStarted") == 1; }, "\"uiStarted\""));
    // Each shown state's picture differs from the one shown before it.
    std::vector<uint32_t> before;
    for (const IconCase& c : cases) {
      SCOPED_TRACE(c.state);
      uitest::progress("state %s", c.state);
      for (const std::string& command : c.commands) ASSERT_TRUE(run.command(command)) << command;
      const std::string want = dark ? c.dark : c.light;
      const std::string line =
          want.empty() ? "hidden"
                       : want + (want.find('+') == std::string::npos ? " as template" : "");
      EXPECT_TRUE(waitFor(
          loop, [&] { return lastIconLine(run.programOutput()).rfind(line, 0) == 0; },
          ("the icon " + line).c_str()))
          << lastIconLine(run.programOutput());
      if (want.empty()) {
        EXPECT_TRUE(waitFor(
            loop, [&] { return tray.iconPixels() == 0; }, "the icon to leave the tray"));
      } else {
        EXPECT_TRUE(waitFor(
            loop, [&] { return tray.iconPixels() > 20 && tray.pixels() != before; },
            "the new picture in the tray"));
        // The tray redraws the icon after it is embedded.
        io::test::runUntil(
            loop, [] { return false; }, 500);
        before = tray.pixels();
        EXPECT_NE(lastIconLine(run.programOutput()).find("Tessaly Server - User Mode"),
                  std::string::npos);
      }
      std::string name = c.state;
      for (char& ch : name)
        if (ch == ' ') ch = '-';
      EXPECT_TRUE(uitest::saveWindowPng(
          x.display(), tray.window(),
          std::string(QTM_SCREENSHOT_DIR) + "/serverui-tray-" + name + "-" + theme + ".png"));
    }
  }
}

// The status menu through the command link: its items, each action, and
// the stop confirmation declined and accepted.
class MenuRun {
 public:
  MenuRun(uitest::XServer& x, const std::string& mode, FakePrograms& tools)
      : run_(x, true, {pathWithFirst(tools.dir())}) {
    // The application and the server program are looked for in the
    // double's folder, as in an install folder.
    app_ =
        std::make_unique<FakePrograms>(std::vector<std::string>{"qtmconnect"}, run_.server().dir());
    setenv("QTM_TEST_SERVER_DIR", run_.server().dir().c_str(), 1);
    run_.server().set("server.send.1", "setServerName\tqtmserver");
    run_.start(mode);
    unsetenv("QTM_TEST_SERVER_DIR");
    waitFor(
        loop_, [&] { return run_.received("uiStarted") == 1; }, "\"uiStarted\"");
    link_.open(run_.runDir() + "/qtmserverui-" + mode + ".MuiComms");
  }
  ServerRun& run() { return run_; }
  io::FdSelectManager& loop() { return loop_; }
  FakePrograms& app() { return *app_; }
  std::string command(const std::string& line) {
    // The answer may wait on the loop of the test (the double records as
    // the program writes).
    return link_.command(line);
  }
  // The confirmation's button of that name ("yes", "no").
  std::string confirmButton(const std::string& name) {
    const std::string lists = command("lists messagebox");
    std::istringstream in(lists);
    for (std::string line; std::getline(in, line);) {
      const size_t sp = line.find(' ');
      const std::string path = line.substr(0, sp);
      if (path.size() > name.size() &&
          path.compare(path.size() - name.size() - 1, std::string::npos, "." + name) == 0)
        return "messagebox." + path;
    }
    return "";
  }

 private:
  ServerRun run_;
  io::FdSelectManager loop_{true};
  std::unique_ptr<FakePrograms> app_;
  uitest::MuiLink link_;
};

TEST(StatusMenu, EachMenuActionReachesItsTarget) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  FakePrograms tools({"xdg-open", "pkexec"});
  MenuRun m(x, "user", tools);
  EXPECT_EQ(m.command("menu"), "statusMenu");
  EXPECT_EQ(m.command("menu statusMenu listitems"),
            "Open...\nTechnical support...\nDisconnect Tolmar Viewers\nStop Tessaly Server");

  // Open...: the application, found in the install folder, started alone.
  EXPECT_EQ(m.command("menu statusMenu invoke Open"), "1");
  EXPECT_TRUE(waitFor(
      m.loop(), [&] { return m.app().called("qtmconnect "); }, "the application to start"))
      << m.app().calls();

  // The support page, through the desktop's handler.
  EXPECT_EQ(m.command("menu statusMenu invoke Technical"), "1");
  EXPECT_TRUE(waitFor(
      m.loop(), [&] { return tools.called("xdg-open https://www.tessaly.com/support"); },
      "xdg-open with the support page"))
      << tools.calls();

  // Disconnect: two empty short strings.
  EXPECT_EQ(m.command("menu statusMenu invoke Disconnect"), "1");
  EXPECT_TRUE(waitFor(
      m.loop(), [&] { return m.run().received("disconnClient") == 1; }, "\"disconnClient\""));
  bool empty = false;
  for (const Fields& f : m.run().records())
    empty |= f.size() == 3 && f[1] == "disconnClient" && f[2] == "0000";
  EXPECT_TRUE(empty) << m.run().output();

  // Stop, declined: nothing goes to the server.
  EXPECT_EQ(m.command("menu statusMenu invoke Stop"), "1");
  const std::string dialogs = m.command("dialogs");
  EXPECT_EQ(dialogs.substr(dialogs.find(' ') + 1), "messagebox");
  EXPECT_NE(m.command("state messagebox").find("shown 1"), std::string::npos);
  const std::string no = m.confirmButton("no");
  ASSERT_FALSE(no.empty()) << m.command("lists messagebox");
  EXPECT_EQ(m.command("click " + no), "1");
  EXPECT_NE(m.command("state messagebox").find("shown 0"), std::string::npos);
  io::test::runUntil(
      m.loop(), [] { return false; }, 500);
  EXPECT_EQ(m.run().received("quit"), 0);

  // Closed by its close control: declined too.
  EXPECT_EQ(m.command("menu statusMenu invoke Stop"), "1");
  EXPECT_EQ(m.command("close messagebox"), "1");
  io::test::runUntil(
      m.loop(), [] { return false; }, 500);
  EXPECT_EQ(m.run().received("quit"), 0);

  // Accepted: "quit" in user mode, and no elevation.
  EXPECT_EQ(m.command("menu statusMenu invoke Stop"), "1");
  const std::string yes = m.confirmButton("yes");
  ASSERT_FALSE(yes.empty());
  EXPECT_EQ(m.command("click " + yes), "1");
  EXPECT_TRUE(waitFor(
      m.loop(), [&] { return m.run().received("quit") == 1; }, "\"quit\""));
  EXPECT_FALSE(tools.called("pkexec")) << tools.calls();
}

TEST(StatusMenu, StoppingAServiceModeServerRunsItsStopCommand) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  FakePrograms tools({"pkexec"});
  MenuRun m(x, "service", tools);
  EXPECT_EQ(m.command("menu statusMenu invoke Stop"), "1");
  const std::string yes = m.confirmButton("yes");
  ASSERT_FALSE(yes.empty());
  EXPECT_EQ(m.command("click " + yes), "1");
  if (::geteuid() == 0) {
    // Root needs no elevation: the server program runs at once.
    EXPECT_TRUE(waitFor(
        m.loop(),
        [&] {
          for (const auto& s : m.run().server().starts()) {
            const auto& a = s.args;
            if (a.size() >= 3 && a[a.size() - 2] == "-service" && a.back() == "-stop") return true;
            for (size_t i = 1; i + 1 < a.size(); i++)
              if (a[i] == "-service" && a[i + 1] == "-stop") return true;
          }
          return false;
        },
        "the server program with -service -stop"));
    EXPECT_FALSE(tools.called("pkexec")) << tools.calls();
  } else {
    // Another user's stop goes through the elevation command.
    EXPECT_TRUE(waitFor(
        m.loop(), [&] { return tools.calls().find("pkexec ") != std::string::npos; }, "pkexec"));
    EXPECT_NE(tools.calls().find("-service -stop"), std::string::npos) << tools.calls();
  }
  EXPECT_EQ(m.run().received("quit"), 0);
  // The menu stays usable.
  EXPECT_EQ(m.command("menu statusMenu state Disconnect"), "1 0");
}

// XScreenSaverQueryInfo's state of the display.
int screenSaverState(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return -1;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  int state = -1;
  if (info && XScreenSaverQueryInfo(d, DefaultRootWindow(d), info)) state = info->state;
  if (info) XFree(info);
  XCloseDisplay(d);
  return state;
}

TEST(StatusMenu, DisconnectActionsLockOrStartTheScreenSaver) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  FakePrograms tools({"loginctl"});
  ServerRun run(x, false, {pathWithFirst(tools.dir())});
  io::FdSelectManager loop(true);
  run.start("user");
  ASSERT_TRUE(waitFor(
      loop, [&] { return run.received("uiStarted") == 1; }, "\"uiStarted\""));
  EXPECT_EQ(screenSaverState(x.display()), ScreenSaverOff);

  // "disconnectAction" carries a short string: hex of its length and text.
  const auto action = [&](const std::string& text) {
    return run.command("raw\tdisconnectAction\t" + hex(std::string(1, char(text.size())) + text));
  };
  ASSERT_TRUE(action("lOCK"));
  EXPECT_TRUE(waitFor(
      loop, [&] { return tools.called("loginctl lock-session"); }, "loginctl lock-session"))
      << tools.calls();

  ASSERT_TRUE(action("Frobnicate"));
  EXPECT_TRUE(waitFor(
      loop,
      [&] {
        return run.programOutput().find("Unknown disconnect action Frobnicate") !=
               std::string::npos;
      },
      "the unknown action in the log"));

  ASSERT_TRUE(action("StartScreensaver"));
  EXPECT_TRUE(waitFor(
      loop, [&] { return screenSaverState(x.display()) == ScreenSaverOn; },
      "the screen saver to run"));
  EXPECT_EQ(countOf(tools.calls(), "loginctl"), 1) << tools.calls();
  // The process went on after each.
  EXPECT_FALSE(run.ended());
}

// What a folder holds, below it too, one path a line.
std::string contentsOf(const std::string& dir) {
  std::string out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    out += e.path().string() + "\n";
  return out;
}

// The session's end (SIGTERM, as a logout or a stopper sends) ends the
// process as the server's channel does: the status item's image folder in
// the temporary folder goes with it.
TEST(StatusMenu, TheSessionsEndLeavesNoImageFolder) {
  uitest::XServer x;
  ASSERT_TRUE(x.ok());
  uitest::TempDir tmp;
  ServerRun run(x, false, {"TMPDIR=" + tmp.path()});
  io::FdSelectManager loop(true);
  run.start("user");
  ASSERT_TRUE(waitFor(
      loop, [&] { return run.received("uiStarted") == 1; }, "\"uiStarted\""));
  ASSERT_TRUE(waitFor(
      loop, [&] { return contentsOf(tmp.path()).find(".png") != std::string::npos; },
      "the status item's image in the temporary folder"))
      << run.output();
  run.stop();
  EXPECT_EQ(contentsOf(tmp.path()), "") << run.output();
}

}  // namespace
