// The X desktop against a real X server (Xvfb, one per test) with a server
// of the test's own that records what the desktop tells it, and an X client
// that records the input the desktop posts.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AgentLinkDouble.h"
#include "IoTestLoop.h"
#include "ServerDouble.h"
#include "TestAppIdentity.h"
#include "XServer.h"
#include "io/FdManager.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/Time.h"
#include "rfb/Cursor.h"
#include "rfb/FullFramePixelBuffer.h"
#include "svr/AgentMonitorSelect.h"
#include "svr/MacPixelBuffer.h"
#include "svr/SDisplay.h"
#include "svr/SServerAgent.h"

namespace {

int run(const std::string& command, const std::string& display) {
  return system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str());
}

class RecordingServer : public svr::SServer {
 public:
  void setPixelBuffer(rfb::FullFramePixelBuffer* pb) override {
    buffers.push_back(pb ? pb->getRect().text().c_str() : "null");
    pb_ = pb;
  }
  void setColourMapEntries(int, int) override {}
  void serverCutText(int32_t, const char*) override {}
  void bell() override {}
  bool isUpdateRequested() override { return requested; }
  void desktopFailure(const plat::Exception& e) override { failures.push_back(e.msg()); }
  void closeClients(const rfb::ConnClose&) override {}
  void fbUpdate(const rfb::UpdateInfo& info) override {
    requested = false;
    updates.push_back(info.changed.boundingRect());
  }
  void setCursorImage(const rfb::Cursor* cursor) override {
    cursors++;
    cursorRect = cursor ? cursor->getRect() : rfb::Rect();
    if (auto* alpha = dynamic_cast<const rfb::CursorWithAlpha*>(cursor))
      hotPixel = alpha->image().getPixel(plat::Point(0, 0));
  }
  void setCursorPos(plat::Point p) override { positions.push_back(p); }
  void localInput() override { localInputs++; }
  void setBlankRegion(const rfb::Region&) override {}

  std::vector<std::string> buffers;
  std::vector<std::string> failures;
  std::vector<rfb::Rect> updates;
  std::vector<plat::Point> positions;
  bool requested = false;
  int cursors = 0;
  rfb::Rect cursorRect;
  uint32_t hotPixel = 0;
  int localInputs = 0;
  rfb::FullFramePixelBuffer* pb_ = nullptr;
};

class RecordingCallback : public svr::SDisplay::Callback {
 public:
  void monitorsUpdated(const plat::MonitorList& list, const char* configured,
                       const char* current) override {
    std::string s = std::to_string(list.size());
    for (const plat::MonitorInfo& m : list)
      s += plat::ShortStr(" %s:%d,%d,%d,%d", m.id.get(), m.left, m.top, m.right, m.bottom).c_str();
    s += std::string(" configured=") + (configured ? configured : "-") +
         " current=" + (current ? current : "-");
    lists.push_back(s);
  }
  void clientCutText(int32_t length, const char* text) override {
    cut.assign(text, size_t(length));
  }
  void noDisplayCaptured() override { noDisplay++; }
  std::vector<std::string> lists;
  std::string cut;
  int noDisplay = 0;
};

// An X client with a window over the whole screen that records the pointer
// events it gets.
class Recorder {
 public:
  explicit Recorder(const std::string& display, uint32_t background = 0)
      : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = background;
    a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    const int s = DefaultScreen(dpy_);
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, unsigned(DisplayWidth(dpy_, s)),
                         unsigned(DisplayHeight(dpy_, s)), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel, &a);
    XMapWindow(dpy_, win_);
    XSync(dpy_, False);
  }
  ~Recorder() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  // The events so far, as "motion x,y", "press b at x,y", "release b".
  const std::vector<std::string>& events() {
    XSync(dpy_, False);
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type == MotionNotify)
        events_.push_back(plat::ShortStr("motion %d,%d", e.xmotion.x, e.xmotion.y).c_str());
      else if (e.type == ButtonPress)
        events_.push_back(
            plat::ShortStr("press %u at %d,%d", e.xbutton.button, e.xbutton.x, e.xbutton.y)
                .c_str());
      else if (e.type == ButtonRelease)
        events_.push_back(plat::ShortStr("release %u", e.xbutton.button).c_str());
    }
    return events_;
  }
  bool has(const std::string& event) {
    for (const auto& e : events())
      if (e == event) return true;
    return false;
  }
  void clear() {
    events();
    events_.clear();
  }
  // A cursor 16 wide: foreground red on the left half, hot spot at 3,5.
  void defineCursor(int height = 16) {
    const size_t bytes = size_t(height) * 2;
    std::vector<char> bits(bytes), mask(bytes, char(0xff));
    for (int y = 0; y < height; y++) bits[size_t(y) * 2] = char(0xff);
    Window root = DefaultRootWindow(dpy_);
    Pixmap src = XCreateBitmapFromData(dpy_, root, bits.data(), 16, unsigned(height));
    Pixmap msk = XCreateBitmapFromData(dpy_, root, mask.data(), 16, unsigned(height));
    XColor fg{}, bg{};
    fg.red = 0xffff;
    fg.flags = bg.flags = DoRed | DoGreen | DoBlue;
    Cursor c = XCreatePixmapCursor(dpy_, src, msk, &fg, &bg, 3, 5);
    XDefineCursor(dpy_, win_, c);
    XFreePixmap(dpy_, src);
    XFreePixmap(dpy_, msk);
    XSync(dpy_, False);
  }
  void fill(const rfb::Rect& r, uint32_t pixel) {
    GC gc = XCreateGC(dpy_, win_, 0, nullptr);
    XSetForeground(dpy_, gc, pixel);
    XFillRectangle(dpy_, win_, gc, r.tl.x, r.tl.y, unsigned(r.width()), unsigned(r.height()));
    XFreeGC(dpy_, gc);
    XSync(dpy_, False);
  }
  Display* dpy() const { return dpy_; }

 private:
  Display* dpy_;
  Window win_ = 0;
  std::vector<std::string> events_;
};

class StepClock : public plat::Clock {
 public:
  int64_t monotonicNow() const override { return now; }
  int64_t timeNow() const override { return now; }
  // Ahead of any real reading, so earlier requests never hold this one back.
  int64_t now = plat::monotonicNow() + 24 * 3600 * plat::kTicksPerSecond;
};

void setMonitorParam(int value) {
  plat::Configuration::global()->set("Monitor", std::to_string(value).c_str(),
                                     plat::kPriorityPreference);
}

class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ASSERT_TRUE(recorder.ok());
    display.setWakeClock(&clock);
  }
  void TearDown() override {
    if (display.started()) display.stop();
    plat::Configuration::global()->find("Monitor")->unset(plat::kPriorityPreference);
  }
  bool waitFor(const std::function<bool()>& done) { return io::test::runUntil(loop, done); }

  plattest::TestAppIdentity identity{"qtmsdisplay"};
  uitest::XServer x{false, "640x480x24"};
  Recorder recorder{x.display()};
  io::FdSelectManager loop;
  StepClock clock;
  RecordingServer server;
  RecordingCallback callback;
  svr::SDisplay display{&callback, x.display().c_str()};
};

TEST_F(Desktop, pointerMovesClicksAndWheelStepsReachAnXClient) {
  EXPECT_EQ(display.getRect(), rfb::Rect(0, 0, 640, 480)) << "before the start";
  display.start(&server);
  ASSERT_EQ(server.buffers, std::vector<std::string>{"0,0 to 640,480"});
  recorder.clear();

  display.pointerEvent(plat::Point(100, 50), 0, false);
  EXPECT_TRUE(waitFor([&] { return recorder.has("motion 100,50"); })) << "waited for the move";
  display.pointerEvent(plat::Point(100, 50), 1, false);  // left down, no move
  display.pointerEvent(plat::Point(100, 50), 0, false);
  display.pointerEvent(plat::Point(120, 60), 4, false);  // right
  display.pointerEvent(plat::Point(120, 60), 0, false);
  display.pointerEvent(plat::Point(120, 60), 2, false);  // middle
  display.pointerEvent(plat::Point(120, 60), 0, false);
  const struct {
    uint32_t mask;
    unsigned button;
  } wheel[] = {{8, 4}, {16, 5}, {32, 6}, {64, 7}};
  for (const auto& w : wheel) display.pointerEvent(plat::Point(120, 60), w.mask, false);
  EXPECT_TRUE(waitFor([&] { return recorder.has("release 7"); })) << "waited for the last step";
  std::vector<std::string> buttons;
  for (const auto& e : recorder.events())
    if (e.rfind("motion", 0) != 0) buttons.push_back(e);
  EXPECT_EQ(buttons, (std::vector<std::string>{
                         "press 1 at 100,50", "release 1", "press 3 at 120,60", "release 3",
                         "press 2 at 120,60", "release 2", "press 4 at 120,60", "release 4",
                         "press 5 at 120,60", "release 5", "press 6 at 120,60", "release 6",
                         "press 7 at 120,60", "release 7"}));

  // Relative: added to where the cursor is.
  recorder.clear();
  display.pointerEvent(plat::Point(-20, 30), 0, true);
  EXPECT_EQ(display.cursorPos(), plat::Point(100, 90));
  EXPECT_TRUE(waitFor([&] { return recorder.has("motion 100,90"); }));
  // Off every monitor, and past the integers' range: clamped before posting.
  display.pointerEvent(plat::Point(INT32_MAX, INT32_MAX), 0, true);
  EXPECT_EQ(display.cursorPos(), plat::Point(639, 479));
  display.pointerEvent(plat::Point(-5000, 200), 0, false);
  EXPECT_EQ(display.cursorPos(), plat::Point(0, 200));
  EXPECT_TRUE(waitFor([&] { return recorder.has("motion 0,200"); }));
}

TEST_F(Desktop, localInputForMovesNotInjectedAndCursorPositionOnChange) {
  display.start(&server);
  display.pollCursor();
  server.positions.clear();
  server.localInputs = 0;

  // The desktop's own moves: positions go out, no local input.
  for (int i = 0; i < 3; i++) {
    display.pointerEvent(plat::Point(10 + i * 10, 10), 0, false);
    display.pollCursor();
  }
  EXPECT_EQ(server.localInputs, 0);
  EXPECT_EQ(server.positions.back(), plat::Point(30, 10));
  const size_t sent = server.positions.size();
  display.pollCursor();
  display.pollCursor();
  EXPECT_EQ(server.positions.size(), sent) << "no change, nothing sent";

  // Another client moves the pointer: local input, and the new position.
  ASSERT_EQ(run("xdotool mousemove 200 150", x.display()), 0);
  display.pollCursor();
  EXPECT_EQ(server.localInputs, 1);
  EXPECT_EQ(server.positions.back(), plat::Point(200, 150));
  // Moved back by hand to a place the desktop posted within its last ten
  // moves: taken for its own, which went out when it was posted.
  ASSERT_EQ(run("xdotool mousemove 20 10", x.display()), 0);
  display.pollCursor();
  EXPECT_EQ(server.localInputs, 1);
  EXPECT_EQ(display.cursorPos(), plat::Point(20, 10));
  EXPECT_EQ(server.positions.back(), plat::Point(200, 150));

  // The poll runs on its own every 100 ms.
  ASSERT_EQ(run("xdotool mousemove 300 300", x.display()), 0);
  EXPECT_TRUE(waitFor([&] { return server.localInputs == 2; })) << "waited for the poll";
}

TEST_F(Desktop, cursorImageWithItsHotSpotWhenItChanges) {
  display.start(&server);
  display.pointerEvent(plat::Point(50, 50), 0, false);
  display.pollCursor();
  EXPECT_EQ(server.cursors, 1) << "the first poll reads the image";
  const int before = server.cursors;
  display.pollCursor();
  EXPECT_EQ(server.cursors, before) << "unchanged, not sent again";

  recorder.defineCursor();
  EXPECT_TRUE(waitFor([&] { return server.cursors > before; })) << "waited for setCursorImage";
  EXPECT_EQ(server.cursorRect, rfb::Rect(-3, -5, 13, 11));
  // The hot spot's pixel is the red foreground, opaque.
  EXPECT_EQ(server.hotPixel, 0xffff0000u);

  // Taller than 200 rows: cut to 40.
  const int tall = server.cursors;
  recorder.defineCursor(240);
  EXPECT_TRUE(waitFor([&] { return server.cursors > tall; })) << "waited for the tall cursor";
  EXPECT_EQ(server.cursorRect, rfb::Rect(-3, -5, 13, 35));
}

TEST_F(Desktop, monitorsListedAndOneChosenByTheViewerOrTheParameter) {
  ASSERT_EQ(run("xrandr --setmonitor A 400/100x300/100+0+0 screen", x.display()), 0);
  ASSERT_EQ(run("xrandr --setmonitor B 240/100x180/100+-240+300 none", x.display()), 0);
  display.start(&server);
  ASSERT_EQ(callback.lists.size(), 1u);
  EXPECT_EQ(callback.lists.back(), "2 0:0,0,400,300 1:-240,300,0,480 configured=- current=-");
  EXPECT_EQ(server.buffers.back(), "-240,0 to 400,480");

  const struct {
    const char* selection;
    int param;
    const char* list;
    const char* buffer;
  } cases[] = {
      {"1", -1, "configured=- current=1", "-240,300 to 0,480"},
      {"0", -1, "configured=- current=0", "0,0 to 400,300"},
      {"", -1, "configured=- current=-", "-240,0 to 400,480"},
      {"7", -1, "configured=- current=-", "-240,0 to 400,480"},   // no such monitor
      {"1x", -1, "configured=- current=-", "-240,0 to 400,480"},  // not a whole number
      {" 1", -1, "configured=- current=-", "-240,0 to 400,480"},
      {"+1", -1, "configured=- current=-", "-240,0 to 400,480"},
      {"99999999999", -1, "configured=- current=-", "-240,0 to 400,480"},
      {"1", 0, "configured=0 current=0", "0,0 to 400,300"},     // the parameter wins
      {"1", 5, "configured=- current=1", "-240,300 to 0,480"},  // past the list: the viewer's
  };
  for (const auto& c : cases) {
    setMonitorParam(c.param);
    display.setMonitor(*c.selection ? c.selection : nullptr);
    const std::string& list = callback.lists.back();
    EXPECT_EQ(list.substr(list.find("configured")), c.list) << c.selection << " " << c.param;
    EXPECT_EQ(server.buffers.back(), c.buffer) << c.selection << " " << c.param;
  }
  setMonitorParam(-1);
  display.setMonitor("0");
  // A pointer event for the other monitor lands on the chosen one.
  display.pointerEvent(plat::Point(-100, 400), 0, false);
  EXPECT_EQ(display.cursorPos(), plat::Point(0, 299));
  EXPECT_TRUE(server.failures.empty());

  display.setMonitor("1");
  // B removed: the list is sent again, and the choice no longer names one.
  const size_t lists = callback.lists.size();
  ASSERT_EQ(run("xrandr --delmonitor B", x.display()), 0);
  EXPECT_TRUE(waitFor([&] { return callback.lists.size() > lists; }))
      << "waited for the layout after the change";
  EXPECT_EQ(callback.lists.back(), "1 0:0,0,400,300 configured=- current=-");
  EXPECT_EQ(server.buffers.back(), "0,0 to 400,300");
}

// With every output off, the root window is still there but shows nothing:
// no monitor is listed (not the screen over a black buffer) until one is on.
TEST_F(Desktop, noMonitorIsListedWhileNoOutputIsOn) {
  run("xrandr --output screen --off", x.display());
  ASSERT_EQ(run("xrandr --listactivemonitors | grep -q 'Monitors: 0'", x.display()), 0)
      << "the output could not be turned off";
  display.start(&server);
  ASSERT_FALSE(callback.lists.empty());
  EXPECT_EQ(callback.lists.back(), "0 configured=- current=-");
  EXPECT_GE(callback.noDisplay, 1);
  run("xrandr --output screen --auto", x.display());
  EXPECT_TRUE(waitFor([&] { return callback.lists.back().rfind("1 ", 0) == 0; }))
      << "waited for the monitor once the output is on: " << callback.lists.back();
}

TEST_F(Desktop, aBurstOfMonitorChangesGivesOneLayout) {
  display.start(&server);
  ASSERT_EQ(callback.lists.size(), 1u);
  Display* dpy = recorder.dpy();
  Window root = DefaultRootWindow(dpy);
  // Three monitors added at once, well within the 100 ms the desktop waits.
  for (int i = 0; i < 3; i++) {
    XRRMonitorInfo m{};
    const std::string name = "M" + std::to_string(i);
    m.name = XInternAtom(dpy, name.c_str(), False);
    m.x = i * 100;
    m.width = 100;
    m.height = 100;
    XRRSetMonitor(dpy, root, &m);
  }
  XSync(dpy, False);
  EXPECT_TRUE(waitFor([&] { return callback.lists.size() == 2; })) << "waited for the layout";
  for (int i = 0; i < 10; i++) loop.runOnce(30);
  EXPECT_EQ(callback.lists.size(), 2u) << "one layout for the burst";
  EXPECT_EQ(callback.lists.back().substr(0, 2), "4 ") << callback.lists.back();
}

TEST(DesktopFailure, aFailedStartLeavesItStoppedAndALaterFailedLayoutReportsToTheServer) {
  plattest::TestAppIdentity identity("qtmsdisplay");
  // No MIT-SHM: the on-demand capture cannot lay out; the threaded one can.
  uitest::XServer x(false, "320x240x24", {"-extension", "MIT-SHM"});
  ASSERT_TRUE(x.ok());
  io::FdSelectManager loop;
  RecordingServer server;
  RecordingCallback callback;
  svr::SDisplay display(&callback, x.display().c_str());
  auto set = [](const char* name, const char* value) {
    plat::Configuration::global()->set(name, value, plat::kPriorityPreference);
  };
  set("CaptureMethod", "1");
  try {
    display.start(&server);
    ADD_FAILURE() << "started without MIT-SHM";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "MIT-SHM extension missing");
  }
  EXPECT_FALSE(display.started());

  set("CaptureMethod", "0");
  display.start(&server);
  EXPECT_TRUE(display.started());
  // A later layout fails: the desktop stays started and tells the server.
  set("CaptureMethod", "1");
  set("Monitor", "0");
  ASSERT_EQ(server.failures, std::vector<std::string>{"MIT-SHM extension missing"});
  EXPECT_EQ(callback.noDisplay, 1);
  EXPECT_TRUE(display.started());
  display.stop();
  plat::Configuration::global()->find("Monitor")->unset(plat::kPriorityPreference);
  plat::Configuration::global()->find("CaptureMethod")->unset(plat::kPriorityPreference);
}

TEST_F(Desktop, startStopAndStartAgainWithAnUpdatePending) {
  for (int round = 0; round < 2; round++) {
    display.start(&server);
    ASSERT_NE(server.pb_, nullptr);
    server.requested = true;
    display.requestUpdate();
    // A change arrives; the desktop stops before the update goes out.
    display.addChanged(rfb::Region(rfb::Rect(0, 0, 10, 10)));
    svr::MacPixelBuffer* pb = display.pixelBuffer();
    pb->fillRect(rfb::Rect(0, 0, 640, 480), 0xffffff);
    display.stop();
    EXPECT_EQ(server.buffers.back(), "null");
    const size_t updates = server.updates.size();
    for (int i = 0; i < 5; i++) loop.runOnce(20);
    EXPECT_EQ(server.updates.size(), updates) << "no update after the stop";
    EXPECT_FALSE(display.started());
  }
  display.start(&server);
  server.requested = true;
  display.addChanged(rfb::Region(rfb::Rect(0, 0, 10, 10)));
  display.requestUpdate();
  EXPECT_TRUE(waitFor([&] { return !server.updates.empty(); })) << "waited for an update";
  // A viewer that goes mid-drag leaves no button held.
  recorder.clear();
  display.pointerEvent(plat::Point(30, 30), 1, false);
  EXPECT_TRUE(waitFor([&] { return recorder.has("press 1 at 30,30"); }));
  display.stop();
  EXPECT_TRUE(waitFor([&] { return recorder.has("release 1"); })) << "waited for the release";
  display.start(&server);
  // Input after the stop has nowhere to go and is dropped.
  display.stop();
  display.pointerEvent(plat::Point(5, 5), 1, false);
  display.keyEvent(0x61, true);
  EXPECT_FALSE(display.keyboard().isOpen());
  display.clientCutText(3, "abc");
  EXPECT_EQ(callback.cut, "abc");
}

// Grabs as the agent's server link does: the whole new buffer when it is
// described, each update's region before it is sent.
class GrabbingServer : public RecordingServer {
 public:
  void setPixelBuffer(rfb::FullFramePixelBuffer* pb) override {
    RecordingServer::setPixelBuffer(pb);
    if (pb) pb->grabRegion(rfb::Region(pb->getRect()));
  }
  void fbUpdate(const rfb::UpdateInfo& info) override {
    RecordingServer::fbUpdate(info);
    if (!info.copied.isEmpty()) copies.push_back({info.copied.boundingRect(), info.copyDelta});
    rfb::Region grab;
    grab.setUnion(info.changed, info.copied);
    if (pb_ && !grab.isEmpty()) pb_->grabRegion(grab);
  }
  std::vector<std::pair<rfb::Rect, plat::Point>> copies;
};

// The server link's grabs hold the captures' writes until the server asks
// again: after a buffer described anew while a request waits (its layout's
// update answers it), a window moved, whose damage waits for the captures'
// comparison, reaches a server that asks after each update as a copy.
TEST_F(Desktop, aWindowMovedAfterANewBufferReachesAServerThatKeepsAsking) {
  plat::Configuration::global()->set("CaptureMethod", "1", plat::kPriorityPreference);
  GrabbingServer agent;
  display.start(&agent);
  Display* dpy = recorder.dpy();
  const Window w =
      XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 100, 100, 120, 80, 0, 0, 0x3060c0);
  XMapRaised(dpy, w);
  XSync(dpy, False);
  // As a server with a viewer waiting: a new request after each update.
  auto until = [&](const std::function<bool()>& done) {
    return waitFor([&] {
      if (!agent.requested) {
        agent.requested = true;
        display.requestUpdate();
      }
      return done();
    });
  };
  auto updated = [&](const rfb::Rect& r) {
    for (const rfb::Rect& u : agent.updates)
      if (u.encloses(r)) return true;
    return false;
  };
  EXPECT_TRUE(until([&] { return updated(rfb::Rect(100, 100, 220, 180)); }))
      << "waited for the window's update";
  // Laid out again (one monitor at the same place) with a request out.
  agent.updates.clear();
  agent.requested = true;
  display.requestUpdate();
  setMonitorParam(0);
  ASSERT_EQ(agent.buffers.size(), 2u);
  EXPECT_TRUE(until([&] { return updated(rfb::Rect(0, 0, 640, 480)); }))
      << "waited for the layout's update";
  XMoveWindow(dpy, w, 300, 200);
  XSync(dpy, False);
  EXPECT_TRUE(until([&] { return !agent.copies.empty(); })) << "waited for the moved window";
  ASSERT_EQ(agent.copies.size(), 1u);
  EXPECT_EQ(agent.copies[0].first, rfb::Rect(300, 200, 420, 280));
  EXPECT_EQ(agent.copies[0].second, plat::Point(200, 100));
  display.stop();
  XDestroyWindow(dpy, w);
  XSync(dpy, False);
  plat::Configuration::global()->find("CaptureMethod")->unset(plat::kPriorityPreference);
}

int screenSaverState(Display* dpy) {
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info);
  int state = info->state;
  XFree(info);
  return state;
}

TEST_F(Desktop, aViewersInputEndsTheScreenSaver) {
  display.start(&server);
  for (bool key : {false, true}) {
    // What the desktop's connection still holds from its start may reach
    // the server after the first force and end it.
    ASSERT_TRUE(waitFor([&] {
      XForceScreenSaver(recorder.dpy(), ScreenSaverActive);
      XSync(recorder.dpy(), False);
      return screenSaverState(recorder.dpy()) == ScreenSaverOn;
    })) << "waited for the screen saver to come on";
    clock.now += 11 * plat::kTicksPerSecond;
    if (key)
      display.keyEvent(0x61, true);
    else
      display.pointerEvent(plat::Point(5, 5), 0, false);
    EXPECT_EQ(screenSaverState(recorder.dpy()), ScreenSaverOff) << (key ? "key" : "pointer");
    // The fake motion goes out when the desktop's connection next flushes:
    // once it has arrived it cannot end the next round's screen saver.
    if (!key) {
      EXPECT_TRUE(waitFor([&] { return recorder.has("motion 5,5"); })) << "waited for the motion";
    }
  }
}

// The agent's side of the link: the desktop's monitor list goes out on the
// same channel as "monitorsUpdated".
class AgentCallback : public svr::SDisplay::Callback, public svr::SServerAgent::Callback {
 public:
  void monitorsUpdated(const plat::MonitorList& list, const char* configured,
                       const char* current) override {
    if (select) select->monitorsUpdated(list, configured, current);
  }
  void clientCutText(int32_t, const char*) override {}
  void desktopStateChanged(svr::SServerAgent*, bool) override {}
  void serverClosed(svr::SServerAgent*) override { closed = true; }
  svr::AgentMonitorSelect* select = nullptr;
  bool closed = false;
};

using Lines = std::vector<std::vector<std::string>>;

std::vector<std::string> joined(const Lines& lines, const std::string& what) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.empty() || l[0] != what) continue;
    std::string s;
    for (size_t i = 1; i < l.size(); i++) s += (i > 1 ? " " : "") + l[i];
    out.push_back(s);
  }
  return out;
}

// The server double drives the desktop over "Server" as the server program
// would for a viewer: it sees the screen, follows the cursor, moves and
// clicks, and chooses one monitor of two.
TEST(AgentDesktop, throughTheDoubleAViewerSeesFollowsClicksAndChoosesAMonitor) {
  plattest::TestAppIdentity identity("qtmagentdesktop");
  uitest::XServer x(false, "640x480x24");
  ASSERT_TRUE(x.ok());
  ASSERT_EQ(run("xrandr --setmonitor A 400/100x300/100+0+0 screen", x.display()), 0);
  ASSERT_EQ(run("xrandr --setmonitor B 240/100x480/100+400+0 none", x.display()), 0);
  Recorder recorder(x.display(), 0x336699);
  ASSERT_TRUE(recorder.ok());
  recorder.fill(rfb::Rect(440, 40, 480, 80), 0xff0000);
  recorder.defineCursor();

  qtmtest::ServerDouble sd;
  sd.set("agentLink.probe.10,10", "1");
  sd.set("agentLink.probe.450,60", "1");
  const char* steps[] = {
      "wait setCursorImage",  // the recorder's cursor
      "pointer 100 50 1",
      "pointer 100 50 0",  // a click
      "wait setCursorPos",
      "wait localInput",       // someone at the machine moves
      "wait setCursorPos",     // to where they moved it
      "wait monitorsUpdated",  // the list sent at the start
      "setMonitor 1",
      "wait setPixelBuffer",
      "wait monitorsUpdated",
      "update",               // B alone
      "pointer 10 10 0 rel",  // lands on B
      "wait setCursorPos",
      "setMonitor",
      "wait setPixelBuffer",
      "wait monitorsUpdated",  // all again
  };
  int n = 1;
  for (const char* step : steps) sd.set("agentLink.step." + std::to_string(n++), step);

  // Captured on demand, the screen is in the segment when it is announced.
  plat::Configuration::global()->set("CaptureMethod", "1", plat::kPriorityPreference);
  io::FdSelectManager loop;
  AgentCallback callback;
  svr::SDisplay display(&callback, x.display().c_str());
  svr::SServerAgent agent(&callback, &display);
  svr::AgentMonitorSelect select(&agent.channel(), &display);
  callback.select = &select;
  const pid_t pid = svrtest::startAgentLinkDouble(sd.program(), agent);
  ASSERT_GT(pid, 0);

  int status = -1;
  bool moved = false;
  bool ended = io::test::runUntil(loop, [&] {
    // Once the viewer's click has been followed, a local user moves the mouse.
    if (!moved && !joined(sd.received("agentLink"), "cursorPos").empty()) {
      moved = true;
      EXPECT_EQ(run("xdotool mousemove 300 200", x.display()), 0);
    }
    return waitpid(pid, &status, WNOHANG) == pid;
  });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const Lines got = sd.received("agentLink");
  std::string all;
  for (const auto& l : got)
    for (size_t i = 0; i < l.size(); i++) all += l[i] + (i + 1 < l.size() ? " " : "\n");
  ASSERT_TRUE(ended) << all << "waited for the double's steps; the last was "
                     << (joined(got, "step").empty() ? "none" : joined(got, "step").back());
  io::test::runUntil(loop, [&] { return callback.closed; });
  EXPECT_TRUE(joined(got, "error").empty()) << joined(got, "error")[0];
  EXPECT_EQ(joined(got, "end").size(), 1u);

  EXPECT_EQ(joined(got, "rect"), std::vector<std::string>{"640x480"});
  EXPECT_EQ(joined(got, "setPixelBuffer"),
            (std::vector<std::string>{"640x480 640 new", "240x480 240 new", "640x480 640 new"}));
  EXPECT_EQ(joined(got, "pixel"),
            (std::vector<std::string>{"start 10,10 00336699", "start 450,60 00ff0000",
                                      "update 10,10 outside", "update 450,60 00ff0000"}));
  // 16x16 with the hot spot at 3,5: 1024 bytes of ARGB.
  EXPECT_EQ(joined(got, "cursor"), std::vector<std::string>{"16x16 -3,-5 1024"});
  const std::vector<std::string> positions = joined(got, "cursorPos");
  ASSERT_GE(positions.size(), 3u) << all;
  EXPECT_EQ(positions[0], "100,50");
  EXPECT_EQ(positions[1], "300,200");
  // Relative to where the local user left it, clamped onto B.
  EXPECT_EQ(positions.back(), "400,210");
  EXPECT_EQ(joined(got, "localInput").size(), 1u);
  EXPECT_EQ(joined(got, "monitors"),
            (std::vector<std::string>{"2 - - 0:0,0,400,300:A:main 1:400,0,640,480:B",
                                      "2 - 1 0:0,0,400,300:A:main 1:400,0,640,480:B",
                                      "2 - - 0:0,0,400,300:A:main 1:400,0,640,480:B"}));
  EXPECT_TRUE(recorder.has("press 1 at 100,50"));
  EXPECT_TRUE(recorder.has("release 1"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  plat::Configuration::global()->find("CaptureMethod")->unset(plat::kPriorityPreference);
}

}  // namespace
