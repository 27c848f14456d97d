// "qtmconnect -listen PORT Quality=Low": the status item over a session bus
// of the test's own (a StatusNotifierWatcher stands for the panel), two
// scripted servers that connect to it one after the other, each served by a
// child process with its own session window that shows that server's
// picture and ends with 0 when its server closes, and the status menu's
// items chosen over D-Bus as a panel chooses them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DesktopPicture.h"
#include "LaunchParent.h"
#include "RunPlain.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "StatusNotifierHost.h"
#include "TestDaemon.h"
#include "UiSession.h"
#include "XvncServer.h"
#include "plat/Exception.h"
#include "qvutil/PngFile.h"
#include "rfb/ManagedPixelBuffer.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;
using snitest::SessionBus;
using snitest::Watcher;
using uitesthelp::Result;
using uitesthelp::runPlain;

// The desktop size the scripted handshake announces.
constexpr int kW = 640, kH = 480;

SessionBus& bus() {
  // Before anything of this process (or of those it starts) reaches a bus.
  static SessionBus instance;
  return instance;
}

// Server n's picture: blocks of the eight colours whose channels are all 0
// or 255 (exact in every format a session may ask for), laid out per server.
std::array<uint8_t, 3> colourOf(int index) {
  return {uint8_t(index & 1 ? 255 : 0), uint8_t(index & 2 ? 255 : 0), uint8_t(index & 4 ? 255 : 0)};
}
int indexAt(int server, int x, int y) { return (x / 40 + (y / 40) * 3 + server * 5) % 8; }
void bgrAt(int server, int x, int y, uint8_t bgr[3]) {
  const std::array<uint8_t, 3> c = colourOf(indexAt(server, x, y));
  bgr[0] = c[2];
  bgr[1] = c[1];
  bgr[2] = c[0];
}

// The update of the whole picture in the client's format: a colour map and
// indices for a palette format (as Quality=Low asks), else the pixels.
void sendPicture(Peer& peer, int server, const rfb::PixelFormat& pf) {
  const rfb::Rect frame(0, 0, kW, kH);
  if (!pf.trueColour) {
    std::vector<std::array<uint16_t, 3>> map;
    for (int i = 0; i < 8; i++) {
      const std::array<uint8_t, 3> c = colourOf(i);
      map.push_back({uint16_t(c[0] * 257), uint16_t(c[1] * 257), uint16_t(c[2] * 257)});
    }
    peer.colourMapEntries(0, map);
    std::vector<uint8_t> indices;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) indices.push_back(uint8_t(indexAt(server, x, y)));
    peer.rawUpdate({{frame, indices}});
    return;
  }
  peer.rawUpdate({{frame, vwrtest::picture(pf, frame, [server](int x, int y, uint8_t bgr[3]) {
                     bgrAt(server, x, y, bgr);
                   })}});
}

// One server that connects to the listening viewer, shows its picture and,
// when told, closes with a reason.
struct Server {
  int index;
  ScriptedRfbServer scripted{ScriptedRfbServer::Transport::ConnectOut, 120000};
  std::atomic<bool> shown{false};
  std::atomic<bool> closeNow{false};

  Server(int n, int port) : index(n) {
    scripted.setTarget(port);
    scripted.run([this](Peer& peer) {
      vwrtest::serveHandshake(peer, 4, 1);
      rfb::PixelFormat pf = vwrtest::readFormatUntilUpdateRequest(peer);
      sendPicture(peer, index, pf);
      vwrtest::readUntilUpdateRequest(peer);
      shown = true;
      while (!closeNow)
        if (peer.inputReady(100)) peer.readClientMessage();
      peer.closeReason("Server shutting down", 3, "ServerShutdown");
      vwrtest::readUntilClosed(peer);
    });
  }
};

bool waitFor(const std::atomic<bool>& flag, int limitMs, const char* what) {
  for (int waited = 0; !flag.load(); waited += 20) {
    if (waited >= limitMs) {
      uitest::progress("gave up after %d ms waiting for %s", limitMs, what);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The processes that this one now reaps (their starter has gone) and whose
// command line the predicate takes.
std::vector<pid_t> adoptedProcesses(
    const std::function<bool(const std::vector<std::string>&)>& take) {
  std::vector<pid_t> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = strtol(e->d_name, &end, 10);
    if (!end || *end || pid <= 0) continue;
    char state = 0;
    pid_t ppid = 0;
    if (!uitest::procState(static_cast<pid_t>(pid), state, ppid) || ppid != getpid() ||
        state == 'Z')
      continue;
    if (take(uitest::procCommandLine(static_cast<pid_t>(pid))))
      out.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return out;
}

bool isListenerChild(const std::vector<std::string>& args) {
  return args.size() >= 3 && args[args.size() - 2] == "-listenerchild";
}

// Waits until there are n listener children: their ids, in no order.
std::vector<pid_t> waitForChildren(size_t n, int limitMs = 60000) {
  std::vector<pid_t> found;
  for (int waited = 0; waited < limitMs; waited += 50) {
    found = adoptedProcesses(isListenerChild);
    if (found.size() >= n) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  uitest::progress("gave up after %d ms waiting for %zu listener children (%zu found)", limitMs, n,
                   found.size());
  return found;
}

// Pixels of the saved desktop that differ from server n's picture; -1 when
// the file is not a picture of its size.
long differences(const std::string& path, int server) {
  return uitesthelp::pngDifferences(
      path, kW, kH, [server](int x, int y, uint8_t bgr[3]) { bgrAt(server, x, y, bgr); });
}

void screenshot(const uitest::XServer& x, unsigned long window, const std::string& name) {
  ASSERT_NE(window, 0u);
  EXPECT_GT(uitest::waitForDrawing(x.display(), window), 0) << name;
  EXPECT_TRUE(uitest::saveWindowPng(x.display(), window,
                                    std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// The listening viewer on a display of its own, with the panel's watcher.
struct Listening {
  uitest::XServer x;
  Watcher watcher{bus().address()};
  int port = io::test::unusedPort();
  std::unique_ptr<uitest::AppRun> app;
  Watcher::Item item;
  std::string menuPath;

  // The servers here have no encryption: their warning is switched off.
  explicit Listening(std::vector<std::string> env = {},
                     std::vector<std::string> params = {"Quality=Low", "WarnUnencrypted=0"},
                     bool windowManager = false, const char* screen = "1280x800x24")
      : x(windowManager, screen) {
    uitest::AppRun::adoptOrphans();
    if (!x.ok() || !bus().ok() || !watcher.ready()) return;
    std::vector<std::string> args = {"-listen", std::to_string(port)};
    args.insert(args.end(), params.begin(), params.end());
    app = std::make_unique<uitest::AppRun>(x, uitest::AppOptions{true, args, std::move(env)});
    if (!uitest::iterateUntil([&] { return !watcher.items().empty(); }, 60000)) {
      uitest::progress("the listening viewer's item never registered with the watcher");
      return;
    }
    item = watcher.items().front();
    menuPath = watcher.property(item, "Menu");
    // The menu's entries come a moment after the item (a panel hears of
    // them by LayoutUpdated): on a busy machine its first layout is empty.
    if (!menuPath.empty() &&
        !uitest::iterateUntil([&] { return !watcher.menuLabels(item, menuPath).empty(); }, 30000)) {
      uitest::progress("the listening viewer's status menu listed no entries within 30 s");
      menuPath.clear();
    }
  }
  bool ok() const { return app && !menuPath.empty(); }

  // Chooses the status menu's item.
  bool choose(const std::string& label) { return watcher.click(item, menuPath, label); }

  // Close ends the listening viewer with 0. It may end before its answer
  // to the click has left.
  void close() {
    const std::string signalled =
        "qtmconnect[" + std::to_string(app->pid()) + "]: ViewerApp: SIGTERM: ending";
    const bool chosen = choose("Close Listening Tessaly Rezuroz");
    ASSERT_TRUE(chosen || watcher.lastCallLostItsItem()) << "Close could not be chosen";
    const int status = app->waitForExit(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << app->log();
    // It was the menu that ended it.
    EXPECT_EQ(app->log().find(signalled), std::string::npos) << app->log();
  }
};

// A child's session window comes, its desktop saved through the control
// channel matches the server's picture exactly, and the window is
// photographed.
void checkChild(Listening& l, uitest::AppRun& child, const Server& server,
                const std::string& shot) {
  uitest::TempDir dir;
  const std::string file = dir.path() + "/desktop.png";
  Result r = runPlain({"-screenshot", std::to_string(child.pid()), file}, child.sessionEnv());
  EXPECT_EQ(r.status, 0) << r.out << l.app->log();
  EXPECT_EQ(differences(file, server.index), 0) << "server " << server.index;
  screenshot(l.x, child.waitForWindow(60000), shot);
}

// The server closes with a reason; the child says why, and ends with 0 once
// that is answered.
void closeServer(Listening& l, uitest::AppRun& child, Server& server) {
  server.closeNow = true;
  std::string text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (text.find("Server shutting down") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    text = child.linkCommand("state msgBoxText", 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(text.find("Server shutting down"), std::string::npos) << text << l.app->log();
  child.linkCommand("click msgBoxFirstButton");
  const int status = child.waitForExit(60000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << l.app->log();
  EXPECT_TRUE(server.scripted.wait()) << server.scripted.error();
}

TEST(ListeningViewer, EachServerGetsAProcessOfItsOwnAndTheMenuWorks) {
  Listening l;
  ASSERT_TRUE(l.ok()) << "no listening viewer with a status item";
  // Its standard output says where servers reach it (the log holds it).
  EXPECT_NE(l.app->log().find("qtmconnect: listening for servers on port " +
                              std::to_string(l.port) + "\n"),
            std::string::npos)
      << l.app->log();
  EXPECT_EQ(l.watcher.property(l.item, "Title"), "Listening Tessaly Rezuroz");
  EXPECT_EQ(l.watcher.menuLabels(l.item, l.menuPath),
            (std::vector<std::string>{"New Connection...", "About Tessaly Rezuroz",
                                      "Close Listening Tessaly Rezuroz"}));
  const std::string icon =
      l.watcher.property(l.item, "IconThemePath") + "/" + l.watcher.property(l.item, "IconName");
  EXPECT_FALSE(uitesthelp::fileText(icon + ".png").empty()) << icon;
  // No window of its own.
  EXPECT_EQ(uitest::findWindowOfPid(l.x.display(), l.app->pid()), 0u);

  // Two servers, one after the other: a child each, with the parameter
  // arguments, its own window and its own server's picture.
  Server first(1, l.port);
  ASSERT_TRUE(waitFor(first.shown, 60000, "the first server's picture")) << l.app->log();
  std::vector<pid_t> pids = waitForChildren(1);
  ASSERT_EQ(pids.size(), 1u) << l.app->log();
  uitest::AppRun firstChild(l.x, pids[0], l.app->logPath());
  Server second(2, l.port);
  ASSERT_TRUE(waitFor(second.shown, 60000, "the second server's picture")) << l.app->log();
  pids = waitForChildren(2);
  ASSERT_EQ(pids.size(), 2u) << l.app->log();
  const pid_t secondPid = pids[0] == firstChild.pid() ? pids[1] : pids[0];
  uitest::AppRun secondChild(l.x, secondPid, l.app->logPath());
  for (pid_t pid : {firstChild.pid(), secondChild.pid()}) {
    const std::vector<std::string> args = uitest::procCommandLine(pid);
    EXPECT_EQ(std::vector<std::string>(args.end() - 6, args.end() - 4),
              (std::vector<std::string>{"Quality=Low", "WarnUnencrypted=0"}));
    EXPECT_EQ(args[args.size() - 4], "-listenerslot");
    EXPECT_EQ(args[args.size() - 3].find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(args[args.size() - 1].find_first_not_of("0123456789"), std::string::npos);
  }
  checkChild(l, firstChild, first, "listening-child-1-light");
  checkChild(l, secondChild, second, "listening-child-2-light");
  closeServer(l, firstChild, first);
  closeServer(l, secondChild, second);
  EXPECT_TRUE(l.app->running()) << "the listening viewer went with its children";

  // New Connection starts a viewer of its own.
  ASSERT_TRUE(l.choose("New Connection..."));
  std::vector<pid_t> viewers;
  for (int waited = 0; viewers.empty() && waited < 60000; waited += 50) {
    viewers = adoptedProcesses([](const std::vector<std::string>& args) {
      return args.size() == 1 && args[0] == uitest::qtmconnectPath();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(viewers.size(), 1u) << l.app->log();
  {
    uitest::AppRun viewer(l.x, viewers[0], l.app->logPath());
    EXPECT_NE(viewer.waitForWindow(60000), 0u) << l.app->log();
  }

  // About opens the About window; Close ends the listening viewer with 0.
  ASSERT_TRUE(l.choose("About Tessaly Rezuroz"));
  screenshot(l.x, l.app->waitForWindow(30000), "listening-about-light");
  l.close();
}

// The same windows in the dark theme; SIGTERM ends the listening viewer.
TEST(ListeningViewer, InTheDarkThemeAndEndedBySigterm) {
  Listening l({"GTK_THEME=Adwaita:dark"});
  ASSERT_TRUE(l.ok()) << "no listening viewer with a status item";
  Server server(3, l.port);
  ASSERT_TRUE(waitFor(server.shown, 60000, "the server's picture")) << l.app->log();
  std::vector<pid_t> pids = waitForChildren(1);
  ASSERT_EQ(pids.size(), 1u) << l.app->log();
  uitest::AppRun child(l.x, pids[0], l.app->logPath());
  checkChild(l, child, server, "listening-child-dark");
  closeServer(l, child, server);
  ASSERT_TRUE(l.choose("About Tessaly Rezuroz"));
  screenshot(l.x, l.app->waitForWindow(30000), "listening-about-dark");
  // SIGTERM is a quit request too: status 0.
  const int status = l.app->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << l.app->log();
  EXPECT_NE(l.app->log().find("The listening viewer ends (0)"), std::string::npos) << l.app->log();
}

// Anyone may connect: twenty connections from three addresses that say
// nothing get no process and no window; beyond the default limit of three
// waiting they are closed at once, and the three at the time-out (20 s
// here, so that all twenty come while the three wait). A server that speaks
// and then closes before its session started leaves no window; a real
// server is served after all that.
TEST(ListeningViewer, IdleConnectionsGetNoProcessAndAreClosed) {
  Listening l({}, {"WarnUnencrypted=0", "ListenIdleTimeout=20"});
  ASSERT_TRUE(l.ok()) << "no listening viewer with a status item";
  // One after the other, each taken before the next: the first three wait,
  // the others are closed at once. From three addresses, since one holds
  // at most two of the three places.
  const char* const sources[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
  std::vector<int> idle;
  for (int i = 0; i < 20; i++) {
    const int fd = io::test::connectLoopback(l.port, sources[i % 3]);
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.push_back(fd);
    sockaddr_in own{};
    socklen_t len = sizeof own;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len), 0);
    const std::string waiting =
        std::string("Waiting for ") + sources[i % 3] + "::" + std::to_string(ntohs(own.sin_port));
    ASSERT_TRUE(uitest::waitUntil(
        [&] {
          return i < 3 ? l.app->log().find(waiting) != std::string::npos
                       : io::test::closedByPeer(fd);
        },
        20000))
        << "waited for connection " << i << (i < 3 ? " to wait" : " to be closed") << l.app->log();
  }
  // The three still wait: every other was closed for the limit.
  for (int i = 0; i < 3; i++) EXPECT_FALSE(io::test::closedByPeer(idle[i])) << "connection " << i;
  EXPECT_TRUE(adoptedProcesses(isListenerChild).empty()) << "a silent connection got a process";
  ASSERT_TRUE(uitest::waitUntil(
      [&] { return std::count_if(idle.begin(), idle.end(), io::test::closedByPeer) == 20; }, 40000))
      << "waited for the time-out to close the last three" << l.app->log();
  EXPECT_TRUE(adoptedProcesses(isListenerChild).empty()) << "a silent connection got a process";
  for (int fd : idle) ::close(fd);
  EXPECT_NE(l.app->log().find("it sent nothing within the time-out"), std::string::npos)
      << l.app->log();
  EXPECT_EQ(uitest::findWindowOfPid(l.x.display(), l.app->pid()), 0u);

  // A server that speaks and goes: its child ends by itself, and its window
  // with it.
  const int brief = io::test::connectLoopback(l.port);
  ASSERT_GE(brief, 0);
  ASSERT_EQ(::send(brief, "RFB 003.008\n", 12, MSG_NOSIGNAL), 12);
  std::vector<pid_t> pids = waitForChildren(1);
  ::close(brief);
  ASSERT_EQ(pids.size(), 1u) << l.app->log();
  {
    uitest::AppRun child(l.x, pids[0], l.app->logPath());
    const int status = child.waitForExit(60000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << l.app->log();
  }
  EXPECT_NE(l.app->log().find("ended before its session started"), std::string::npos)
      << l.app->log();

  Server server(4, l.port);
  ASSERT_TRUE(waitFor(server.shown, 60000, "the server's picture")) << l.app->log();
  pids = waitForChildren(1);
  ASSERT_EQ(pids.size(), 1u) << l.app->log();
  uitest::AppRun child(l.x, pids[0], l.app->logPath());
  closeServer(l, child, server);
  l.close();
}

// With room for one waiting server, a session that has started waits for
// its user no more: a second server is served while the first session runs.
TEST(ListeningViewer, AStartedSessionNoLongerCountsAsWaiting) {
  Listening l({}, {"WarnUnencrypted=0", "ListenMaxWaiting=1"});
  ASSERT_TRUE(l.ok()) << "no listening viewer with a status item";
  Server first(5, l.port);
  ASSERT_TRUE(waitFor(first.shown, 60000, "the first server's picture")) << l.app->log();
  ASSERT_TRUE(uitest::waitUntil(
      [&] {
        return l.app->log().find("no longer waits for its user (0 waiting)") != std::string::npos;
      },
      20000))
      << "waited for the listener to see the first session start" << l.app->log();
  std::vector<pid_t> pids = waitForChildren(1);
  ASSERT_EQ(pids.size(), 1u) << l.app->log();
  uitest::AppRun firstChild(l.x, pids[0], l.app->logPath());
  Server second(6, l.port);
  ASSERT_TRUE(waitFor(second.shown, 60000, "the second server's picture")) << l.app->log();
  pids = waitForChildren(2);
  ASSERT_EQ(pids.size(), 2u) << l.app->log();
  uitest::AppRun secondChild(l.x, pids[0] == firstChild.pid() ? pids[1] : pids[0],
                             l.app->logPath());
  closeServer(l, firstChild, first);
  closeServer(l, secondChild, second);
  l.close();
}

// Xvnc told to connect to the listening viewer (vncconfig -connect): the
// process that serves it once its window has drawn, and that window; null
// (the test failed) when none came.
std::unique_ptr<uitest::AppRun> xvncConnects(Listening& l, const xvnctest::Xvnc& xvnc,
                                             unsigned long& window) {
  EXPECT_EQ(uitest::runProgram({"vncconfig", "-display", xvnc.display(), "-connect",
                                "127.0.0.1::" + std::to_string(l.port)},
                               {}),
            0);
  std::vector<pid_t> pids = waitForChildren(1);
  if (pids.size() != 1u) {
    ADD_FAILURE() << pids.size() << " processes served Xvnc\n" << l.app->log();
    return nullptr;
  }
  auto child = std::make_unique<uitest::AppRun>(l.x, pids[0], l.app->logPath());
  window = child->waitForWindow(60000);
  if (!window) {
    ADD_FAILURE() << "no window for Xvnc\n" << l.app->log();
    return nullptr;
  }
  EXPECT_GT(uitest::waitForDrawing(l.x.display(), window), 0);
  return child;
}

// TigerVNC's Xvnc, told to connect to the listening viewer (vncconfig
// -connect), with the viewer's default settings.
TEST(ListeningViewer, XvncConnectsOutToTheListeningViewer) {
  xvnctest::Xvnc xvnc("800x600");
  ASSERT_TRUE(xvnc.ok()) << "no Xvnc";
  Listening l({}, {"WarnUnencrypted=0"});
  ASSERT_TRUE(l.ok()) << "no listening viewer with a status item";
  unsigned long window = 0;
  std::unique_ptr<uitest::AppRun> served = xvncConnects(l, xvnc, window);
  ASSERT_TRUE(served);
  uitest::AppRun& child = *served;
  // The session holds Xvnc's whole desktop.
  uitest::TempDir dir;
  const std::string file = dir.path() + "/desktop.png";
  ASSERT_TRUE(xvnctest::waitUntil(
      [&] {
        return runPlain({"-screenshot", std::to_string(child.pid()), file}, child.sessionEnv())
                   .status == 0;
      },
      30000))
      << l.app->log();
  const std::string bytes = uitesthelp::fileText(file);
  qvutil::PngFile png(static_cast<uint32_t>(bytes.size()), bytes.data());
  EXPECT_EQ(png.getSize(), plat::Point(800, 600));
  // The user closes the window's process; the listening viewer stays.
  const int status = child.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << l.app->log();
  EXPECT_TRUE(l.app->running());
  l.close();
}

// The session window of a server that connects out, 1280 x 830 with its
// toolbar, on a screen 1000 px high under a window manager: all of it on
// the screen, and back where it was after full screen.
TEST(ListeningViewer, ItsSessionWindowStaysOnTheScreenAndComesBackFromFullScreen) {
  xvnctest::Xvnc xvnc("1280x800");
  ASSERT_TRUE(xvnc.ok()) << "no Xvnc";
  constexpr int kScreenW = 1280, kScreenH = 1000;
  Listening l({}, {"WarnUnencrypted=0"}, true, "1280x1000x24");
  ASSERT_TRUE(l.ok()) << "no listening viewer with a status item";
  unsigned long window = 0;
  std::unique_ptr<uitest::AppRun> served = xvncConnects(l, xvnc, window);
  ASSERT_TRUE(served);
  uitest::AppRun& child = *served;
  // The frame once it has stopped moving.
  auto settled = [&] {
    uitest::Frame last = uitest::frameOf(l.x.display(), window), now;
    for (int still = 0, i = 0; still < 3 && i < 60; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      now = uitest::frameOf(l.x.display(), window);
      still =
          now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height
              ? still + 1
              : 0;
      last = now;
    }
    return last;
  };
  auto text = [](const uitest::Frame& f) {
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " at " + std::to_string(f.x) +
           "," + std::to_string(f.y);
  };
  const uitest::Frame shown = settled();
  EXPECT_TRUE(shown.x >= 0 && shown.y >= 0 && shown.x + shown.width <= kScreenW &&
              shown.y + shown.height <= kScreenH)
      << text(shown) << "\n"
      << l.app->log();

  // The user moves it, then goes to full screen and back.
  const std::string id = std::to_string(window);
  ASSERT_TRUE(uitest::xdotool(l.x, "windowmove " + id + " 150 60"));
  const uitest::Frame moved = settled();
  for (bool on : {true, false}) {
    int bx = 0, by = 0;
    ASSERT_TRUE(uitest::pressPoint(child, "toolbarFullScreenButton", bx, by)) << l.app->log();
    ASSERT_TRUE(uitest::xdotool(l.x, "mousemove --window " + id + " " + std::to_string(bx) + " " +
                                         std::to_string(by) + " click 1"));
    ASSERT_TRUE(xvnctest::waitUntil(
        [&] {
          const uitest::Frame f = uitest::frameOf(l.x.display(), window);
          return (f.width == kScreenW && f.height == kScreenH) == on;
        },
        20000))
        << (on ? "full screen never came" : "full screen never went");
  }
  const uitest::Frame back = settled();
  EXPECT_EQ(text(back), text(moved)) << l.app->log();
  const int status = child.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << l.app->log();
  l.close();
}

}  // namespace
