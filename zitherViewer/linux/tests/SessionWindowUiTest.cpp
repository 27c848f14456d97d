// A session window end to end: qtmconnect started with a server on its
// command line, or as a connection process over the launch pipe, connects to a scripted RFB server,
// shows the server's framebuffer in its window through the page's canvas, follows a change, sends
// the pointer and keys made with xdotool, and ends with 0 when the window is closed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LaunchParent.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "entVwr/ConnectionProcess.h"
#include "plat/Exception.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

constexpr int kW = 640, kH = 480;
// The pinned toolbar's strip above the desktop.
constexpr int kTop = 30;
// The rectangle the server changes, and its colour (blue, green, red).
const rfb::Rect kChanged(100, 120, 300, 220);
constexpr uint8_t kChangedBgr[3] = {20, 200, 240};

void colourAt(int x, int y, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>(x * 255 / kW);
  bgr[1] = static_cast<uint8_t>(y * 255 / kH);
  bgr[2] = static_cast<uint8_t>(((x / 8) ^ (y / 8)) & 1 ? 200 : 40);
}

// A rectangle of the picture (or of the plain colour) in the client's format.
std::vector<uint8_t> pixels(const rfb::PixelFormat& pf, const rfb::Rect& r, bool plain) {
  if (!plain) return vwrtest::picture(pf, r, colourAt);
  return vwrtest::picture(pf, r,
                          [](int, int, uint8_t bgr[3]) { std::memcpy(bgr, kChangedBgr, 3); });
}

// What the server saw of the viewer's input, shared with its thread.
struct Seen {
  std::mutex lock;
  std::vector<rfbtest::ClientRecord> input;
  std::atomic<bool> shown{false}, change{false}, changed{false};

  std::vector<rfbtest::ClientRecord> copy() {
    std::lock_guard<std::mutex> g(lock);
    return input;
  }
};

void serve(Peer& peer, Seen& seen) {
  vwrtest::serveHandshake(peer, 4, 1);
  rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
  for (;;) {
    rfbtest::ClientRecord r = peer.readClientMessage();
    if (r.type == 0) pf = r.pf;
    if (r.type == 3) break;
  }
  const rfb::Rect frame(0, 0, kW, kH);
  peer.rawUpdate({{frame, pixels(pf, frame, false)}});
  vwrtest::readUntilUpdateRequest(peer);
  seen.shown = true;
  for (int waited = 0; !seen.change; waited += 10) {
    if (waited > 60000) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  peer.rawUpdate({{kChanged, pixels(pf, kChanged, true)}});
  seen.changed = true;
  try {
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type != 4 && r.type != 5) continue;
      std::lock_guard<std::mutex> g(seen.lock);
      seen.input.push_back(r);
    }
  } catch (const plat::Exception&) {
    // The viewer has gone.
  }
}

bool waitUntil(const std::function<bool()>& done, int limitMs = 30000) {
  for (int waited = 0; !done(); waited += 20) {
    if (waited >= limitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Window pixels that differ from what the desktop should show at kTop; -1
// when the window cannot be read or is too small.
long desktopDifferences(const std::string& display, unsigned long window, bool withChange) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!uitest::grabWindow(display, window, px, w, h) || w < kW || h < kTop + kH) return -1;
  long diff = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      uint8_t want[3];
      if (withChange && x >= kChanged.tl.x && x < kChanged.br.x && y >= kChanged.tl.y &&
          y < kChanged.br.y)
        std::memcpy(want, kChangedBgr, 3);
      else
        colourAt(x, y, want);
      uint32_t v = px[static_cast<size_t>(y + kTop) * w + x];
      uint8_t got[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16)};
      diff += std::memcmp(got, want, 3) != 0;
    }
  return diff;
}

bool xdo(const std::string& display, const std::string& args) {
  return std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// The pointer records at a point, in order of their buttons.
std::vector<uint32_t> buttonsAt(const std::vector<rfbtest::ClientRecord>& input, int x, int y) {
  std::vector<uint32_t> buttons;
  for (const rfbtest::ClientRecord& r : input)
    if (r.type == 5 && r.position == rfb::Point(x, y)) buttons.push_back(r.buttons);
  return buttons;
}

std::string described(const std::vector<rfbtest::ClientRecord>& input) {
  std::string all;
  for (const rfbtest::ClientRecord& r : input) all += r.describe() + "\n";
  return all;
}

bool hasKey(const std::vector<rfbtest::ClientRecord>& input, uint32_t key, bool down) {
  for (const rfbtest::ClientRecord& r : input)
    if (r.type == 4 && r.key == key && r.down == down) return true;
  return false;
}

// What differs between the ways a session window's process starts.
struct Process {
  // Turns whatever the test must keep turning until done() or the limit.
  std::function<bool(const std::function<bool()>&, int)> waitUntil;
  std::function<std::string()> log;
  // After the window was closed: the exit code, -1 while it still runs.
  std::function<int()> exitCode;
  pid_t pid;
};

// The window shows the desktop and follows it, its input reaches the server,
// and closing it ends the process with 0.
void exercise(const uitest::XServer& x, ScriptedRfbServer& server, Seen& seen, Process& p,
              const char* shot) {
  auto wait = [&p](const std::function<bool()>& done, int limitMs = 30000) {
    return p.waitUntil(done, limitMs);
  };
  ASSERT_TRUE(wait([&] { return seen.shown.load(); }, 60000)) << p.log();
  unsigned long window = 0;
  wait([&] { return (window = uitest::findWindowOfPid(x.display(), p.pid)) != 0; }, 30000);
  ASSERT_NE(window, 0u) << p.log();
  const std::string& d = x.display();

  // The server's picture, pixel for pixel below the pinned strip.
  EXPECT_TRUE(wait([&] { return desktopDifferences(d, window, false) == 0; }))
      << desktopDifferences(d, window, false) << " pixels differ\n"
      << p.log();

  // A change on the server shows.
  seen.change = true;
  EXPECT_TRUE(wait([&] { return desktopDifferences(d, window, true) == 0; }))
      << desktopDifferences(d, window, true) << " pixels differ\n"
      << p.log();

  // The pointer: a move, a left click, a right click and a wheel step down,
  // at desktop (50, 60); then a key.
  const std::string w = std::to_string(window);
  ASSERT_TRUE(xdo(d, "mousemove --window " + w + " 50 " + std::to_string(60 + kTop)));
  EXPECT_TRUE(wait([&] { return !buttonsAt(seen.copy(), 50, 60).empty(); })) << p.log();
  // Real input events where the pointer is (with --window xdotool would
  // send synthetic ones, which the toolkit ignores).
  auto clicks = [&] {
    std::vector<uint32_t> b = buttonsAt(seen.copy(), 50, 60);
    std::vector<uint32_t> pressed;
    // Hovers at the point send 0 too; what matters is each press followed
    // by its release.
    for (uint32_t v : b)
      if (v != 0 || (!pressed.empty() && pressed.back() != 0)) pressed.push_back(v);
    return pressed;
  };
  // Each click is seen whole at the server before the next is made.
  std::vector<uint32_t> wanted;
  const std::pair<int, uint32_t> steps[] = {{1, 1}, {3, 4}, {5, 16}};
  for (auto [button, mask] : steps) {
    ASSERT_TRUE(xdo(d, "click " + std::to_string(button)));
    wanted.insert(wanted.end(), {mask, 0u});
    EXPECT_TRUE(wait([&] { return clicks() == wanted; }))
        << "button " << button << ": " << ::testing::PrintToString(clicks()) << "\n"
        << described(seen.copy());
  }
  ASSERT_TRUE(xdo(d, "key b"));
  EXPECT_TRUE(wait([&] {
    std::vector<rfbtest::ClientRecord> in = seen.copy();
    return hasKey(in, 'b', true) && hasKey(in, 'b', false);
  })) << described(seen.copy());

  if (shot) {
    // The picture for people once the page's strip is painted too (WebKit
    // may paint it after the desktop shows).
    wait(
        [&] {
          std::vector<uint32_t> px;
          int pw = 0, ph = 0;
          return uitest::grabWindow(d, window, px, pw, ph) &&
                 (px[2 * pw + 2] & 0xffffff) != 0xffffff;
        },
        5000);
    uitest::saveWindowPng(d, window, std::string(QTM_SCREENSHOT_DIR) + "/" + shot);
  }
  // Closing the window ends the process with 0.
  ASSERT_EQ(std::system(("DISPLAY=" + d + " wmctrl -i -c " + w).c_str()), 0);
  EXPECT_EQ(p.exitCode(), 0) << p.log();
  EXPECT_TRUE(server.wait()) << server.error();
}

TEST(SessionWindow, ShowsTheServersDesktopTakesInputAndEndsWhenClosed) {
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  Seen seen;
  server.run([&seen](Peer& peer) { serve(peer, seen); });
  uitest::AppRun app(
      x, {false,
          {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0", "Quality=High"}});
  Process p;
  p.pid = app.pid();
  p.waitUntil = [](const std::function<bool()>& done, int limitMs) {
    return waitUntil(done, limitMs);
  };
  p.log = [&app] { return app.log(); };
  p.exitCode = [&app] {
    int status = app.waitForExit(30000);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  exercise(x, server, seen, p, "session-window.png");
}

// The same window in a connection process that a parent playing the
// address book started over the launch pipe; the parent's loop turns while
// the test waits, so the child's reports over the pipe never stall it.
TEST(SessionWindow, AConnectionProcessOverTheLaunchPipeShowsItsWindow) {
  uitest::XServer x(true, "1280x800x24");
  ASSERT_TRUE(x.ok());
  uitest::TempDir home;
  ScriptedRfbServer server(ScriptedRfbServer::Transport::Loopback, 60000);
  Seen seen;
  server.run([&seen](Peer& peer) { serve(peer, seen); });
  uitesthelp::Parent parent;
  plat::SharedPtr<vwr::ServerRec> rec = uitesthelp::recordFor(server.port());
  rec->setField("Quality", "High");
  std::unique_ptr<entVwr::ConnectionProcess> child =
      entVwr::launchConnectionProcess(*rec, &parent, uitesthelp::childOptions(x, home.path()));
  ASSERT_GT(child->pid(), 0);
  Process p;
  p.pid = child->pid();
  p.waitUntil = [&parent](const std::function<bool()>& done, int limitMs) {
    return vwrtest::runUntil(parent.loop, done, limitMs);
  };
  p.log = [&] { return parent.allLog() + uitesthelp::fileText(home.path() + "/child.out"); };
  p.exitCode = [&] {
    int status = -1;
    if (!vwrtest::runUntil(
            parent.loop, [&] { return parent.gone; }, 30000))
      return -1;
    return child->wait(&status, 20000) ? status : -1;
  };
  exercise(x, server, seen, p, nullptr);
  EXPECT_TRUE(parent.logged("Session for Scripted server")) << parent.allLog();
}

}  // namespace
