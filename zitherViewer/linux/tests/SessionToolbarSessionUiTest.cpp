// The session toolbar in a real session window: qtmconnect connects to a
// scripted RFB server and the toolbar's buttons are pressed through the test
// link: each scaling choice shows the desktop at its size, full screen and
// back, Ctrl+Alt+Del reaches the server, the session information is saved to
// a file, and a two-monitor server's monitors are chosen from thumbnails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DesktopPicture.h"
#include "FilePanel.h"
#include "ScriptedRfbServer.h"
#include "SessionFixture.h"
#include "UiSession.h"
#include "plat/Exception.h"
#include "rfb/MsgTypes.h"
#include "vwr/ScalingOptions.h"

namespace {

using rfbtest::ScriptedRfbServer;
using Peer = ScriptedRfbServer::Peer;

constexpr int kW = 640, kH = 480;
// The pinned toolbar above the desktop.
constexpr int kTop = 30;

// A gradient under a checker of 80-pixel squares: a picture shown at the
// wrong size or place differs in many pixels, a smoothed edge in few.
void colourAt(int x, int y, uint8_t bgr[3]) {
  bgr[0] = static_cast<uint8_t>(x * 255 / kW);
  bgr[1] = static_cast<uint8_t>(y * 255 / kH);
  bgr[2] = static_cast<uint8_t>(((x / 80) + (y / 80)) & 1 ? 230 : 20);
}

std::vector<uint8_t> picture(const rfb::PixelFormat& pf) {
  return uitesthelp::desktopBytes(pf, kW, kH, colourAt);
}

void s32(std::vector<uint8_t>& out, int32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(uint32_t(v) >> shift));
}

void text8(std::vector<uint8_t>& out, const std::string& text) {
  out.push_back(uint8_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Two monitors side by side, "left" and "right", the whole desktop sent.
std::vector<uint8_t> monitorList() {
  std::vector<uint8_t> m{0, 2};
  int n = 0;
  for (const char* id : {"left", "right"}) {
    m.insert(m.end(), {1, 0, 0, 1});
    s32(m, n);
    for (int32_t v : {n * kW / 2, 0, (n + 1) * kW / 2, kH}) s32(m, v);
    text8(m, id);
    text8(m, std::string("Display ") + id);
    text8(m, "");
    n++;
  }
  text8(m, "");
  m.push_back(1);
  return m;
}

// What the server saw, shared with its thread.
struct Seen {
  std::mutex lock;
  std::vector<uint32_t> keys;  // keysym | 0x80000000 when down
  std::vector<std::string> selected;
  std::atomic<bool> shown{false};

  std::vector<uint32_t> keyCopy() {
    std::lock_guard<std::mutex> g(lock);
    return keys;
  }
  std::vector<std::string> selectedCopy() {
    std::lock_guard<std::mutex> g(lock);
    return selected;
  }
};

// A 640 x 480 server that sends its picture for the first update request,
// keeps every key, and with monitors offers "MonitorSelect" and notes each
// monitor the viewer asks for ("" for the whole desktop).
void serve(Peer& peer, Seen& seen, bool monitors) {
  try {
    vwrtest::serveHandshake(peer, 4, 1);
    if (monitors) peer.enableExtension("MonitorSelect", true);
    rfb::PixelFormat pf = rfb::PixelFormat::rgb888();
    for (;;) {
      rfbtest::ClientRecord r = peer.readClientMessage();
      if (r.type == 0) pf = r.pf;
      // A non-incremental request must be answered: the viewer asks one after
      // a second of silence to learn whether the server is still there.
      if (r.type == 3 && (!seen.shown || !r.incremental)) {
        peer.rawUpdate({{rfb::Rect(0, 0, kW, kH), picture(pf)}});
        seen.shown = true;
      }
      if (r.type == 4) {
        std::lock_guard<std::mutex> g(seen.lock);
        seen.keys.push_back(r.key | (r.down ? 0x80000000u : 0));
      }
      if (r.type == rfb::msgTypeExtensionMsg && r.text == "MonitorSelect" && !r.data.empty()) {
        if (r.data[0] == 1) peer.extensionMsg("MonitorSelect", monitorList());
        if (r.data[0] == 0 && r.data.size() >= 2) {
          std::lock_guard<std::mutex> g(seen.lock);
          seen.selected.emplace_back(r.data.begin() + 2, r.data.end());
        }
      }
    }
  } catch (const plat::Exception&) {
    // The viewer has gone.
  }
}

bool waitUntil(const std::function<bool()>& done, int limitMs = 30000) {
  for (int waited = 0; !done(); waited += 50) {
    if (waited >= limitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

int xdo(const std::string& display, const std::string& args) {
  return std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str());
}

// The window's size as the X server has it; (0, 0) when unreadable.
std::pair<int, int> windowSize(const std::string& display, unsigned long window) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!uitest::grabWindow(display, window, px, w, h)) return {0, 0};
  return {w, h};
}

// A session of qtmconnect with the test link against its own server.
// Each run has a fresh profile of its own (AppRun) unless the test names
// one in the environment, as a test of what lasts between sessions does.
struct Session {
  uitest::XServer x{true, "1280x800x24"};
  ScriptedRfbServer server{ScriptedRfbServer::Transport::Loopback, 120000};
  Seen seen;
  std::unique_ptr<uitest::AppRun> app;
  unsigned long window = 0;

  explicit Session(bool monitors = false, std::vector<std::string> env = {}) {
    if (!x.ok()) return;
    server.run([this, monitors](Peer& peer) { serve(peer, seen, monitors); });
    app = std::make_unique<uitest::AppRun>(
        x, uitest::AppOptions{
               true,
               {"127.0.0.1::" + std::to_string(server.port()), "WarnUnencrypted=0", "Quality=High"},
               std::move(env)});
  }
  // The picture arrived and the toolbar (pinned, or its floating button)
  // is there.
  bool start(const std::string& shownKey = "toolbarScalingButton") {
    if (!app || !waitUntil([&] { return seen.shown.load(); }, 60000)) return false;
    window = app->waitForWindow();
    if (window != 0 && control(shownKey)) return true;
    // What the window showed instead, for the failure's report.
    uitest::saveWindowPng(d(), window, std::string(QTM_SCREENSHOT_DIR) + "/failed-start.png");
    return false;
  }
  // A control's centre in the window, from the test link.
  bool centre(const std::string& key, int& cx, int& cy) {
    return uitest::controlCentre(*app, key, cx, cy);
  }
  const std::string& d() const { return x.display(); }
  bool control(const std::string& key, int limitMs = 30000) {
    return waitUntil([&] { return app->linkCommand("state " + key).rfind("shown 1", 0) == 0; },
                     limitMs);
  }
  bool gone(const std::string& key, int limitMs = 10000) {
    return waitUntil([&] { return app->linkCommand("state " + key).rfind("shown 1", 0) != 0; },
                     limitMs);
  }
  bool click(const std::string& key) {
    return control(key) && app->linkCommand("click " + key) == "1\n\n";
  }
  void shot(const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(
        uitest::saveWindowPng(d(), window, std::string(QTM_SCREENSHOT_DIR) + "/" + name + ".png"));
  }
  ~Session() {
    if (app) app->stop();
    server.wait();
  }
};

// Pixels of the canvas (below the toolbar) that differ from the picture
// shown at shown size in an area of the given size: centred on a side where
// it is smaller, from the top-left where it is larger (scrolled to the
// start). A strip along the right and bottom edges is left out for the
// scroll bars. Answers the share of differing pixels, 1 when unreadable.
double scaledDifference(const std::string& display, unsigned long window, int areaW, int areaH,
                        int shownW, int shownH) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!uitest::grabWindow(display, window, px, w, h) || w < areaW || h < kTop + areaH) return 1;
  const int offX = shownW < areaW ? (areaW - shownW) / 2 : 0;
  const int offY = shownH < areaH ? (areaH - shownH) / 2 : 0;
  const int visW = std::min(shownW, areaW) - 16, visH = std::min(shownH, areaH) - 16;
  if (visW <= 0 || visH <= 0) return 1;
  double best = 1;
  // The centring may round either way.
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      long diff = 0;
      for (int y = 2; y < visH; y++)
        for (int x = 2; x < visW; x++) {
          const int sx = std::min(kW - 1, int((x + 0.5) * kW / shownW));
          const int sy = std::min(kH - 1, int((y + 0.5) * kH / shownH));
          uint8_t want[3];
          colourAt(sx, sy, want);
          const uint32_t v = px[size_t(kTop + offY + dy + y) * w + size_t(offX + dx + x)];
          const uint8_t got[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
          for (int c = 0; c < 3; c++)
            if (std::abs(int(got[c]) - int(want[c])) > 40) {
              diff++;
              break;
            }
        }
      best = std::min(best, double(diff) / double((visW - 2) * (visH - 2)));
    }
  return best;
}

// Each of the four choices, in a canvas smaller than the desktop: actual
// size, fill width, fit, and automatic (the largest size of the desktop's
// proportions).
TEST(SessionToolbarSession, EachScalingChoiceShowsTheDesktopAtItsSize) {
  Session s;
  ASSERT_TRUE(s.x.ok());
  ASSERT_TRUE(s.start()) << (s.app ? s.app->log() : "");
  const int areaW = 480, areaH = 300;
  ASSERT_EQ(xdo(s.d(), "windowsize --sync " + std::to_string(s.window) + " " +
                           std::to_string(areaW) + " " + std::to_string(areaH + kTop)),
            0);
  struct Case {
    int index;
    const char* scaling;
    const char* shot;
  } cases[] = {
      {1, "100%", "session-scaling-actual"},
      {2, "FitWidth", "session-scaling-fill-width"},
      {3, "Fit", "session-scaling-fit"},
      {0, "FitAutoAspect", "session-scaling-auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scaling);
    ASSERT_TRUE(s.click("toolbarScalingButton")) << s.app->log();
    const std::string item = "scalingItem" + std::to_string(c.index);
    ASSERT_TRUE(s.click(item)) << s.app->log();
    s.gone(item);
    vwr::ScalingOptions options(c.scaling);
    options.setDesktopSize(kW, kH);
    const plat::Point shown = options.shownSize(areaW, areaH);
    double diff = 1;
    EXPECT_TRUE(waitUntil(
        [&] {
          diff = scaledDifference(s.d(), s.window, areaW, areaH, shown.x, shown.y);
          return diff < 0.03;
        },
        20000))
        << diff << " of the pixels differ at " << shown.x << "x" << shown.y;
    s.shot(c.shot);
  }
  EXPECT_TRUE(s.app->running()) << s.app->log();
}

TEST(SessionToolbarSession, FullScreenAndBack) {
  Session s;
  ASSERT_TRUE(s.x.ok());
  ASSERT_TRUE(s.start()) << (s.app ? s.app->log() : "");
  const std::pair<int, int> before = windowSize(s.d(), s.window);
  ASSERT_EQ(before, std::make_pair(kW, kH + kTop));
  ASSERT_TRUE(s.click("toolbarFullScreenButton"));
  EXPECT_TRUE(waitUntil([&] { return windowSize(s.d(), s.window) == std::make_pair(1280, 800); }))
      << windowSize(s.d(), s.window).first << "x" << windowSize(s.d(), s.window).second;
  s.shot("session-full-screen");
  ASSERT_TRUE(s.click("toolbarFullScreenButton"));
  EXPECT_TRUE(waitUntil([&] { return windowSize(s.d(), s.window) == before; }))
      << windowSize(s.d(), s.window).first << "x" << windowSize(s.d(), s.window).second;
}

TEST(SessionToolbarSession, CtrlAltDelReachesTheServer) {
  Session s;
  ASSERT_TRUE(s.x.ok());
  ASSERT_TRUE(s.start()) << (s.app ? s.app->log() : "");
  ASSERT_TRUE(s.click("toolbarKeyComboButton"));
  const uint32_t down = 0x80000000u;
  const std::vector<uint32_t> want{0xffe3 | down, 0xffe9 | down, 0xffff | down,
                                   0xffff,        0xffe9,        0xffe3};
  EXPECT_TRUE(waitUntil([&] { return s.seen.keyCopy() == want; })) << s.seen.keyCopy().size();
}

// The session information's "Save as..." pressed and `path` typed into the
// desktop's save panel, whose name field takes a whole path, each step once
// the panel shows what the last one did; Return last.
testing::AssertionResult saveInfoAs(Session& s, const std::string& path) {
  if (!s.click("sessionInfoSaveAs")) return testing::AssertionFailure() << "no Save as... button";
  // Found by the harness, not by xdotool's search, which ends with an X
  // error when any window goes while it walks the tree.
  unsigned long panel = 0;
  if (!waitUntil([&] { return (panel = uitest::findWindowNamed(s.d(), "Save as", true)); }))
    return testing::AssertionFailure() << "no panel titled \"Save as...\" showed";
  const std::string focus = "windowfocus --sync " + std::to_string(panel);
  if (xdo(s.d(), focus) != 0) return testing::AssertionFailure() << focus;
  uitesthelp::FilePanel seen;
  if (!uitesthelp::waitForPanel(
          *s.app, [](const uitesthelp::FilePanel& p) { return p.entry; }, seen))
    return testing::AssertionFailure()
           << "waited for the save panel to hold the keyboard in its name field: " << seen.said;
  // Apart from the Return: type takes every word after it as text.
  const std::string keys = "key --clearmodifiers ctrl+a type --delay 20 '" + path + "'";
  if (xdo(s.d(), keys) != 0) return testing::AssertionFailure() << keys;
  if (!uitesthelp::waitForPanel(
          *s.app, [&](const uitesthelp::FilePanel& p) { return p.text == path; }, seen))
    return testing::AssertionFailure()
           << "waited for the typed path in the panel's name field: " << seen.said;
  if (xdo(s.d(), "key --clearmodifiers Return") != 0)
    return testing::AssertionFailure() << "xdotool's Return";
  return testing::AssertionSuccess();
}

TEST(SessionToolbarSession, SessionInformationIsSavedToAFile) {
  Session s;
  ASSERT_TRUE(s.x.ok());
  ASSERT_TRUE(s.start()) << (s.app ? s.app->log() : "");
  ASSERT_TRUE(s.click("toolbarMenuButton"));
  ASSERT_TRUE(s.click("toolbarMenu_sessionInfo"));
  ASSERT_TRUE(s.control("sessionInfoRow5")) << s.app->log();
  s.shot("session-info-in-session");
  const std::string path = s.app->home() + "/info.txt";
  ASSERT_TRUE(saveInfoAs(s, path));
  std::string text;
  EXPECT_TRUE(waitUntil(
      [&] {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
        return !text.empty();
      },
      30000))
      << s.app->log();
  EXPECT_NE(text.find("scripted"), std::string::npos) << text;
  EXPECT_NE(text.find("640 x 480"), std::string::npos) << text;
  EXPECT_NE(text.find("None (no encryption)"), std::string::npos) << text;
  EXPECT_NE(text.find("4.1"), std::string::npos) << text;
}

// A file the system will not let be written (a new file in /proc, which
// refuses it even to root): the window says the save failed, and the dialog
// stays open; in both themes.
TEST(SessionToolbarSession, ASaveThatFailsSaysSoInTheWindow) {
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    std::vector<std::string> env;
    if (std::string(theme) == "dark") env.push_back("GTK_THEME=Adwaita:dark");
    Session s(false, env);
    ASSERT_TRUE(s.x.ok());
    ASSERT_TRUE(s.start()) << (s.app ? s.app->log() : "");
    ASSERT_TRUE(s.click("toolbarMenuButton"));
    ASSERT_TRUE(s.click("toolbarMenu_sessionInfo"));
    ASSERT_TRUE(s.control("sessionInfoRow5")) << s.app->log();
    ASSERT_TRUE(saveInfoAs(s, "/proc/qtm-session-info.txt"));
    ASSERT_TRUE(s.control("sessionInfoSaveFailure")) << s.app->log();
    const std::string text = s.app->linkCommand("state sessionInfoSaveFailure");
    EXPECT_NE(text.find("could not be saved"), std::string::npos) << text;
    EXPECT_TRUE(s.app->linkCommand("state sessionInfoDialog").rfind("shown 1", 0) == 0);
    s.shot(std::string("session-info-save-failed-") + theme);
  }
}

// Pixels of the window that differ from the part of the picture at srcX.
long monitorDifferences(const std::string& display, unsigned long window, int srcX, int width) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!uitest::grabWindow(display, window, px, w, h) || w < width || h < kTop + kH) return -1;
  long diff = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < width; x++) {
      uint8_t want[3];
      colourAt(srcX + x, y, want);
      const uint32_t v = px[size_t(kTop + y) * w + size_t(x)];
      const uint8_t got[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
      diff += std::memcmp(got, want, 3) != 0;
    }
  return diff;
}

// Pixels of the whole picture that differ from what the window shows from
// the given row down; -1 when unreadable. The floating button covers a few;
// a picture out of place by a row differs in most.
long canvasDifferences(const std::string& display, unsigned long window, int top) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  if (!uitest::grabWindow(display, window, px, w, h) || w < kW || h < top + kH) return -1;
  long diff = 0;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      uint8_t want[3];
      colourAt(x, y, want);
      const uint32_t v = px[size_t(top + y) * w + size_t(x)];
      const uint8_t got[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
      diff += std::memcmp(got, want, 3) != 0;
    }
  return diff;
}

bool inRange(long diff) { return diff >= 0 && diff < kW * kH / 50; }

TEST(SessionToolbarSession, MonitorsOfATwoMonitorServerAreChosenFromThumbnails) {
  Session s(true, {"GTK_THEME=Adwaita:dark"});
  ASSERT_TRUE(s.x.ok());
  ASSERT_TRUE(s.start()) << (s.app ? s.app->log() : "");
  ASSERT_TRUE(s.click("toolbarMonitorButton")) << s.app->log();
  ASSERT_TRUE(s.control("monitorTile1")) << s.app->log();
  s.shot("session-monitor-thumbnails");
  ASSERT_TRUE(s.click("monitorTile1"));
  EXPECT_TRUE(waitUntil([&] { return s.seen.selectedCopy() == std::vector<std::string>{"right"}; }))
      << s.app->log();
  // The window shows the right monitor alone.
  long diff = -1;
  EXPECT_TRUE(waitUntil([&] {
    diff = monitorDifferences(s.d(), s.window, kW / 2, kW / 2);
    return diff == 0 && windowSize(s.d(), s.window).first == kW / 2;
  })) << diff
      << " pixels differ, width " << windowSize(s.d(), s.window).first;
  s.shot("session-monitor-right");
  // And back to the whole desktop.
  ASSERT_TRUE(s.click("toolbarMonitorButton"));
  ASSERT_TRUE(s.click("monitorTile-1"));
  EXPECT_TRUE(waitUntil([&] {
    return s.seen.selectedCopy() == std::vector<std::string>{"right", ""};
  }));
  EXPECT_TRUE(waitUntil([&] { return monitorDifferences(s.d(), s.window, 0, kW) == 0; }));
}

// Drags the floating toolbar's button to (tx, ty) in the window with the
// real pointer: pressed, moved until the button lifts (the page hides it
// while its ghost follows the pointer), carried there and let go; true once
// the button's centre is there after the release. The drop takes the
// release's own place, which comes after the last move.
bool dragFab(Session& s, int tx, int ty, int& x, int& y) {
  int cx = 0, cy = 0;
  if (!uitest::pressPoint(*s.app, "unpinnedDraggableFabKey", cx, cy)) return false;
  const std::string w = "--window " + std::to_string(s.window) + " ";
  const auto to = [&](int px, int py) {
    return xdo(s.d(), "mousemove " + w + std::to_string(px) + " " + std::to_string(py)) == 0;
  };
  const bool held = to(cx, cy) && xdo(s.d(), "mousedown 1") == 0;
  const bool lifted = held && to(cx + 40, cy + 30) && s.gone("unpinnedTappableFabKey");
  const bool carried = lifted && to(tx, ty);
  // Let go in any case, so that a failed drag leaves no press held.
  const bool released = xdo(s.d(), "mouseup 1") == 0;
  if (!lifted) ADD_FAILURE() << "waited for the floating button to lift at the drag";
  return carried && released && waitUntil([&] {
           return s.centre("unpinnedDraggableFabKey", x, y) && std::abs(x - tx) <= 30 &&
                  std::abs(y - ty) <= 30;
         });
}

// Unpinned, the toolbar is a floating button that the user drags and
// opens; its buttons work as the pinned bar's do, and pinning brings the bar
// back. The desktop has the whole window while the toolbar floats.
TEST(SessionToolbarSession, FloatingToolbarIsDraggedOpenedAndPinnedAgain) {
  Session s;
  ASSERT_TRUE(s.x.ok());
  ASSERT_TRUE(s.start()) << (s.app ? s.app->log() : "");
  EXPECT_EQ(windowSize(s.d(), s.window), (std::pair<int, int>{kW, kH + kTop}));
  ASSERT_TRUE(s.click("pinToolbar"));
  ASSERT_TRUE(s.control("unpinnedTappableFabKey")) << s.app->log();
  EXPECT_TRUE(s.gone("pinnedToolbar"));
  // The window loses the strip's height; the picture starts at its top.
  EXPECT_TRUE(waitUntil([&] { return windowSize(s.d(), s.window).second == kH; }))
      << windowSize(s.d(), s.window).second;
  EXPECT_TRUE(waitUntil([&] { return inRange(canvasDifferences(s.d(), s.window, 0)); }))
      << canvasDifferences(s.d(), s.window, 0) << " pixels differ";
  const int tx = 420, ty = 300;
  int x = 0, y = 0;
  EXPECT_TRUE(dragFab(s, tx, ty, x, y)) << x << "," << y;
  // A real click opens it where it now is.
  ASSERT_EQ(xdo(s.d(), "mousemove --window " + std::to_string(s.window) + " " + std::to_string(x) +
                           " " + std::to_string(y) + " click 1"),
            0);
  ASSERT_TRUE(s.control("unpinnedToolbarMenu")) << s.app->log();
  s.shot("session-toolbar-floating-moved");
  ASSERT_TRUE(s.click("toolbarKeyComboButton"));
  EXPECT_TRUE(waitUntil([&] { return s.seen.keyCopy().size() == 6; }));
  ASSERT_TRUE(s.click("pinToolbar"));
  EXPECT_TRUE(s.control("pinnedToolbar"));
  EXPECT_TRUE(waitUntil([&] { return windowSize(s.d(), s.window).second == kH + kTop; }));
  EXPECT_TRUE(waitUntil([&] { return inRange(canvasDifferences(s.d(), s.window, kTop)); }));
}

// The toolbar's form and place are kept in the profile's preferences: the
// next session with that profile opens with the button where it was left.
TEST(SessionToolbarSession, FloatingToolbarKeepsItsPlaceInTheNextSession) {
  uitest::Profile profile;
  const int tx = 180, ty = 360;
  {
    Session s(false, {profile.env()});
    ASSERT_TRUE(s.x.ok());
    ASSERT_TRUE(s.start()) << (s.app ? s.app->log() : "");
    ASSERT_TRUE(s.click("pinToolbar"));
    ASSERT_TRUE(s.control("unpinnedTappableFabKey")) << s.app->log();
    EXPECT_TRUE(waitUntil([&] { return windowSize(s.d(), s.window).second == kH; }));
    int x = 0, y = 0;
    ASSERT_TRUE(dragFab(s, tx, ty, x, y)) << x << "," << y;
    // The drop is stored as it happens, its place last, before the session
    // ends.
    const std::string prefs = profile.folder(s.app->home()) + "/config.d/preferences.json";
    std::string stored;
    EXPECT_TRUE(waitUntil([&] {
      std::ifstream in(prefs);
      stored.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return stored.find("\"fabScreenPercentageY\"") != std::string::npos;
    })) << "waited for the drop to be stored in "
        << prefs << ": " << stored;
  }
  Session s(false, {profile.env()});
  ASSERT_TRUE(s.x.ok());
  ASSERT_TRUE(s.start("unpinnedTappableFabKey")) << (s.app ? s.app->log() : "");
  EXPECT_TRUE(s.gone("pinnedToolbar"));
  int x = 0, y = 0;
  EXPECT_TRUE(waitUntil([&] {
    return s.centre("unpinnedDraggableFabKey", x, y) && std::abs(x - tx) <= 30 &&
           std::abs(y - ty) <= 30;
  })) << x
      << "," << y << "\n"
      << s.app->log();
  EXPECT_TRUE(waitUntil([&] { return windowSize(s.d(), s.window).second == kH; }))
      << windowSize(s.d(), s.window).second;
  // The button is in the page before the first frame with it is drawn.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  s.shot("session-toolbar-floating-next-session");
}

}  // namespace
