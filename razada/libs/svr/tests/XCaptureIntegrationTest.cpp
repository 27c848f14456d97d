// The screen's capture against a real X server (Xvfb, one per test): a test
// client draws known rectangles and the shared segment must hold what
// XGetImage reads once the reported region has arrived.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IoTestLoop.h"
#include "TestAppIdentity.h"
#include "XServer.h"
#include "io/FdManager.h"
#include "os/SystemServices.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/SharedMem.h"
#include "qvutil/ScaledPixelBuffer.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/FullFramePixelBuffer.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/Region.h"
#include "rfb/UpdateTracker.h"
#include "svr/AgentMonitorSelect.h"
#include "svr/MacPixelBuffer.h"
#include "svr/ThreadedPixelBuffer.h"

namespace {

class RecordingTracker : public rfb::UpdateTracker {
 public:
  void addCopied(const rfb::Region&, plat::Point) override { copies++; }
  void addChanged(const rfb::Region& r) override {
    changed.assignUnion(r);
    reports++;
  }
  bool covers(const rfb::Rect& r) const {
    rfb::Region left(r);
    left.assignSubtract(changed);
    return left.isEmpty();
  }
  rfb::Region changed;
  int reports = 0;
  int copies = 0;
};

// A client of the test's own that draws on the root window and reads it back.
class XClient {
 public:
  explicit XClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_) gc_ = XCreateGC(dpy_, DefaultRootWindow(dpy_), 0, nullptr);
  }
  ~XClient() {
    if (!dpy_) return;
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  void fill(const rfb::Rect& r, uint32_t pixel) {
    XSetForeground(dpy_, gc_, pixel);
    XFillRectangle(dpy_, DefaultRootWindow(dpy_), gc_, r.tl.x, r.tl.y, unsigned(r.width()),
                   unsigned(r.height()));
    XSync(dpy_, False);
  }
  // Without a round trip; sync() every so often keeps the queue short.
  void fillAsync(const rfb::Rect& r, uint32_t pixel) {
    XSetForeground(dpy_, gc_, pixel);
    XFillRectangle(dpy_, DefaultRootWindow(dpy_), gc_, r.tl.x, r.tl.y, unsigned(r.width()),
                   unsigned(r.height()));
    if (++unsynced_ % 50 == 0)
      sync();
    else
      XFlush(dpy_);
  }
  void sync() { XSync(dpy_, False); }
  // A window of its own, mapped and painted, as an application draws.
  Window window(const rfb::Rect& r, uint32_t pixel) {
    Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), r.tl.x, r.tl.y,
                                   unsigned(r.width()), unsigned(r.height()), 0, 0, pixel);
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
    return w;
  }
  // Rows of another colour across a window, every other step rows.
  void stripes(Window w, int width, int height, int step, uint32_t pixel) {
    XSetForeground(dpy_, gc_, pixel);
    for (int y = 0; y < height; y += 2 * step)
      XFillRectangle(dpy_, w, gc_, 0, y, unsigned(width), unsigned(step));
    XSync(dpy_, False);
  }
  // Whether the buffer holds the screen's pixels over r (root coordinates).
  ::testing::AssertionResult sameAs(const rfb::FullFramePixelBuffer& pb, const rfb::Rect& r) {
    XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), r.tl.x, r.tl.y, unsigned(r.width()),
                              unsigned(r.height()), AllPlanes, ZPixmap);
    if (!image) return ::testing::AssertionFailure() << "XGetImage of " << r.text().c_str();
    int wrong = 0;
    std::string first;
    for (int y = 0; y < r.height(); y++)
      for (int x = 0; x < r.width(); x++) {
        uint32_t want = uint32_t(XGetPixel(image, x, y)) & 0xffffff;
        uint32_t got = pb.getPixel(plat::Point(r.tl.x + x, r.tl.y + y)) & 0xffffff;
        if (want != got && wrong++ == 0)
          first = plat::ShortStr("%d,%d: %06x not %06x", r.tl.x + x, r.tl.y + y, got, want).c_str();
      }
    XDestroyImage(image);
    if (wrong) return ::testing::AssertionFailure() << wrong << " pixels differ, first " << first;
    return ::testing::AssertionSuccess();
  }
  Display* dpy() const { return dpy_; }

 private:
  Display* dpy_;
  GC gc_ = nullptr;
  int unsynced_ = 0;
};

void setCaptureMethod(int method) {
  plat::Configuration::global()->set("CaptureMethod", std::to_string(method).c_str(),
                                     plat::kPriorityPreference);
}

int run(const std::string& command, const std::string& display) {
  return system(("DISPLAY=" + display + " " + command + " >/dev/null").c_str());
}

const char* kindName(const testing::TestParamInfo<int>& info) {
  return info.param == 1 ? "OnDemand" : "Threaded";
}

// Both capture buffers run the same drawing script: CaptureMethod 1 grabs
// on demand on the main loop, 0 copies on the capture thread.
class Capture : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ASSERT_TRUE(client.ok());
    setCaptureMethod(GetParam());
  }
  void TearDown() override { setCaptureMethod(0); }

  // Lays out; the threaded kind first reports every monitor whole.
  void init(svr::MacPixelBuffer& pb) {
    ASSERT_TRUE(pb.init());
    if (GetParam() == 0) {
      for (const auto& e : pb.entries()) {
        const rfb::Rect onScreen = e->placement.intersect(rfb::Rect(0, 0, 640, 480));
        ASSERT_TRUE(io::test::runUntil(loop, [&] { return tracker.covers(onScreen); }))
            << "waited for the first frame of " << onScreen.text().c_str();
      }
    }
    tracker.changed.clear();
  }

  // Draws, waits for the region and grabs it as the server link does: the
  // server asks for an update (the captures may write again), then the
  // update's pixels are brought in (they hold their writes).
  void drawAndCheck(svr::MacPixelBuffer& pb, const rfb::Rect& r, uint32_t pixel) {
    pb.allowWrites();
    tracker.changed.clear();
    client.fill(r, pixel);
    ASSERT_TRUE(io::test::runUntil(loop, [&] { return tracker.covers(r); }))
        << "waited for " << r.text().c_str() << " to be reported; have "
        << tracker.changed.boundingRect().text().c_str() << " in " << tracker.reports << " reports";
    pb.grabRegion(tracker.changed);
    EXPECT_TRUE(client.sameAs(pb, r));
    EXPECT_EQ(pb.getPixel(r.tl) & 0xffffff, pixel);
  }

  plattest::TestAppIdentity identity{"qtmxcapture"};
  uitest::XServer x{false, "640x480x24"};
  XClient client{x.display()};
  io::FdSelectManager loop;
  RecordingTracker tracker;
};

TEST_P(Capture, drawnRectanglesReachTheSegmentRegionByRegion) {
  svr::MacPixelBuffer pb(&tracker, x.display().c_str());
  init(pb);
  ASSERT_NE(pb.getSharedMem(), nullptr);
  EXPECT_EQ(pb.getRect(), rfb::Rect(0, 0, 640, 480));
  ASSERT_EQ(pb.entries().size(), 1u);
  EXPECT_STREQ(pb.entries()[0]->capture->className(),
               GetParam() == 1 ? "XShmPixelBuffer" : "ThreadedPixelBuffer");

  drawAndCheck(pb, rfb::Rect(10, 20, 74, 84), 0xff0000);
  drawAndCheck(pb, rfb::Rect(0, 0, 640, 3), 0x00ff00);        // full rows
  drawAndCheck(pb, rfb::Rect(600, 400, 640, 480), 0x123456);  // the corner
  drawAndCheck(pb, rfb::Rect(5, 5, 6, 6), 0xabcdef);          // one pixel
  pb.allowWrites();
  tracker.changed.clear();
  tracker.reports = 0;
  client.window(rfb::Rect(100, 100, 300, 200), 0x0000ff);
  ASSERT_TRUE(io::test::runUntil(loop, [&] {
    return tracker.covers(rfb::Rect(100, 100, 300, 200));
  })) << "waited for the window's region";
  pb.grabRegion(tracker.changed);
  EXPECT_TRUE(client.sameAs(pb, rfb::Rect(0, 0, 640, 480)));
  EXPECT_EQ(tracker.copies, 0) << "X reports no moved rectangles";

  // The server maps the segment from its description and sees the same
  // bytes: blue, green, red and one unused.
  rdr::MemOutStream description;
  pb.getSharedMem()->write(description);
  rdr::MemInStream in(description.data(), description.length());
  std::unique_ptr<plat::SharedMem> mapped = plat::SharedMem::receive(in);
  ASSERT_TRUE(mapped);
  const uint8_t* seg = mapped->data();
  EXPECT_EQ(seg[(20 * 640 + 10) * 4 + 2], 0xff);
  EXPECT_EQ(seg[(20 * 640 + 10) * 4 + 0], 0x00);
  EXPECT_EQ(memcmp(seg, pb.getSharedMem()->data(), 640 * 480 * 4), 0);
}

// Another client drawing without pause lands damage while the capture
// takes the last: that damage is notified then, and never again until it
// is taken, so a notification missed there leaves the capture deaf.
TEST_P(Capture, drawingWhileTheDamageIsTakenStaysReported) {
  svr::MacPixelBuffer pb(&tracker, x.display().c_str());
  init(pb);
  std::atomic<bool> done{false};
  std::thread painter([&] {
    XClient other(x.display());
    if (!other.ok()) return done.store(true);
    for (int i = 0; i < 3000; i++)
      other.fillAsync(rfb::Rect(i % 600, (i / 600) * 40, i % 600 + 40, (i / 600) * 40 + 40),
                      0x010101u * uint32_t(i));
    other.sync();
    done.store(true);
  });
  const bool painted = io::test::runUntil(loop, [&] { return done.load(); });
  EXPECT_TRUE(painted) << "waited for the painter's 3000 rectangles";
  painter.join();
  if (!painted) return;
  const rfb::Rect marker(300, 400, 340, 440);
  ASSERT_TRUE(io::test::runUntil(loop, [&] {
    pb.grabRegion(tracker.changed);
    pb.allowWrites();
    return client.sameAs(pb, rfb::Rect(0, 0, 600, 240));
  })) << "waited for the painter's last picture";
  tracker.changed.clear();
  client.fill(marker, 0x00ff00);
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return tracker.covers(marker); }))
      << "waited for " << marker.text().c_str() << " drawn after the painter";
}

TEST_P(Capture, twoMonitorsWithANegativeOriginAndOneRemoved) {
  ASSERT_EQ(run("xrandr --setmonitor A 400/100x300/100+0+0 screen", x.display()), 0);
  ASSERT_EQ(run("xrandr --setmonitor B 300/100x200/100+-100+300 none", x.display()), 0);
  svr::MacPixelBuffer pb(&tracker, x.display().c_str());
  init(pb);
  EXPECT_EQ(pb.getRect(), rfb::Rect(-100, 0, 400, 500));
  ASSERT_EQ(pb.entries().size(), 2u);
  EXPECT_EQ(pb.entries()[0]->placement, rfb::Rect(0, 0, 400, 300));
  EXPECT_EQ(pb.entries()[1]->placement, rfb::Rect(-100, 300, 200, 500));
  const uint64_t firstSegment = pb.getSharedMem()->serial();

  drawAndCheck(pb, rfb::Rect(20, 20, 60, 60), 0x336699);     // on A
  drawAndCheck(pb, rfb::Rect(10, 350, 150, 420), 0x996633);  // on B
  // B's part left of the screen has no pixels: it stays black.
  EXPECT_EQ(pb.getPixel(plat::Point(-50, 400)) & 0xffffff, 0u);
  // Inside the combined rectangle but on neither monitor: not reported.
  client.fill(rfb::Rect(250, 350, 300, 400), 0xffffff);
  drawAndCheck(pb, rfb::Rect(50, 280, 150, 320), 0x00ffff);  // across both
  rfb::Region off(rfb::Rect(250, 350, 300, 400));
  off.assignIntersect(tracker.changed);
  EXPECT_TRUE(off.isEmpty());
  EXPECT_EQ(pb.getPixel(plat::Point(260, 360)) & 0xffffff, 0u);

  plat::Point p(1000, -40);
  EXPECT_FALSE(pb.onDisplay(p));
  pb.clampToDisplays(p);
  EXPECT_EQ(p, plat::Point(399, 0));
  p = plat::Point(-100, 499);
  EXPECT_TRUE(pb.onDisplay(p));
  pb.clampToDisplays(p);
  EXPECT_EQ(p, plat::Point(-100, 499));
  EXPECT_FALSE(pb.onDisplay(plat::Point(300, 400)));

  // Only the second monitor, then an index past the list: all again.
  pb.setMonitorIndex(1);
  init(pb);
  EXPECT_EQ(pb.getRect(), rfb::Rect(-100, 300, 200, 500));
  pb.setMonitorIndex(5);
  init(pb);
  EXPECT_EQ(pb.entries().size(), 2u);

  // B removed: the next layout has a new, smaller segment.
  ASSERT_EQ(run("xrandr --delmonitor B", x.display()), 0);
  init(pb);
  EXPECT_EQ(pb.getRect(), rfb::Rect(0, 0, 400, 300));
  EXPECT_NE(pb.getSharedMem()->serial(), firstSegment);
  EXPECT_EQ(pb.getSharedMem()->size(), 400u * 300u * 4u);
  drawAndCheck(pb, rfb::Rect(100, 100, 120, 120), 0x445566);
  // And added again beside it.
  ASSERT_EQ(run("xrandr --setmonitor C 240/100x480/100+400+0 none", x.display()), 0);
  init(pb);
  EXPECT_EQ(pb.getRect(), rfb::Rect(0, 0, 640, 480));
  drawAndCheck(pb, rfb::Rect(500, 400, 520, 470), 0x778899);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Capture, testing::Values(1, 0), kindName);

TEST(ThreadedCapture, stoppedAndStartedLosesNoRegion) {
  plattest::TestAppIdentity identity("qtmxcapture");
  uitest::XServer x(false, "320x240x24");
  ASSERT_TRUE(x.ok());
  XClient client(x.display());
  io::FdSelectManager loop;
  RecordingTracker tracker;
  os::DisplayInfo display;
  display.bounds = rfb::Rect(0, 0, 320, 240);
  svr::ThreadedPixelBuffer pb(x.display().c_str(), display, &tracker);
  ASSERT_TRUE(pb.started());
  // The first frame is the whole monitor.
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return tracker.covers(pb.getRect()); }))
      << "waited for the first frame";

  for (int round = 0; round < 3; round++) {
    pb.setStopped(true);
    tracker.changed.clear();
    const rfb::Rect r(10 + round * 50, 10, 40 + round * 50, 200);
    const uint32_t pixel = 0x102030u * uint32_t(round + 1);
    client.fill(r, pixel);
    // Nothing is copied while stopped...
    for (int i = 0; i < 5; i++) loop.runOnce(20);
    EXPECT_TRUE(tracker.changed.isEmpty());
    pb.setStopped(false);
    // ...and all of it after the restart.
    ASSERT_TRUE(io::test::runUntil(loop, [&] { return tracker.covers(r); }))
        << "waited for the change made while stopped";
    auto lock = pb.lockPixels();
    EXPECT_TRUE(client.sameAs(pb, r));
  }
}

TEST(ThreadedCapture, aHeldCaptureWritesNothingUntilReleased) {
  plattest::TestAppIdentity identity("qtmxcapture");
  uitest::XServer x(false, "320x240x24");
  ASSERT_TRUE(x.ok());
  XClient client(x.display());
  io::FdSelectManager loop;
  RecordingTracker tracker;
  os::DisplayInfo display;
  display.bounds = rfb::Rect(0, 0, 320, 240);
  svr::ThreadedPixelBuffer pb(x.display().c_str(), display, &tracker);
  ASSERT_TRUE(io::test::runUntil(loop, [&] { return tracker.covers(pb.getRect()); }))
      << "waited for the first frame";

  const rfb::Rect r(20, 30, 300, 90);
  for (int round = 0; round < 2; round++) {
    // As while the server reads an update.
    pb.holdWrites(true);
    tracker.changed.clear();
    const uint32_t pixel = 0x405060u * uint32_t(round + 1);
    client.fill(r, pixel);
    for (int i = 0; i < 10; i++) loop.runOnce(20);
    EXPECT_TRUE(tracker.changed.isEmpty()) << "reported while held";
    EXPECT_NE(pb.getPixel(r.tl) & 0xffffff, pixel) << "written while held";
    pb.holdWrites(false);
    ASSERT_TRUE(io::test::runUntil(loop, [&] { return tracker.covers(r); }))
        << "waited for the change made while held";
    auto lock = pb.lockPixels();
    EXPECT_TRUE(client.sameAs(pb, r));
  }
}

// A viewer's picture fed as the server feeds one: before each update the
// damage is polled; the update's region is grabbed, its copy applied to
// what the picture shows, then its changes read from the buffer; the
// server's next request lets the captures write again.
struct Mirror : rfb::SimpleUpdateTracker {
  explicit Mirror(const rfb::Rect& r) : picture(rfb::PixelFormat::rgb888(), r) {}
  void apply(svr::MacPixelBuffer& pb) {
    pb.pollDamage();
    rfb::UpdateInfo u = takeUpdate();
    rfb::Region grab;
    grab.setUnion(u.changed, u.copied);
    if (!grab.isEmpty()) pb.grabRegion(grab);
    if (!u.copied.isEmpty()) {
      copies.push_back(u.copyDelta);
      copied.assignUnion(u.copied);
      picture.copyRegion(u.copied, u.copyDelta);
    }
    for (const rfb::RgnRect& box : u.changed) {
      const rfb::Rect r(box);
      int32_t stride = 0;
      const uint8_t* pixels = pb.getPixelsR(r, &stride);
      picture.imageRect(r, pixels, stride);
    }
    pb.allowWrites();
  }
  rfb::ManagedPixelBuffer picture;
  std::vector<plat::Point> copies;
  rfb::Region copied;
};

class MovedWindow : public testing::TestWithParam<int> {
 protected:
  void TearDown() override { setCaptureMethod(0); }
};

// A striped window moved on the screen travels as a copy with the move's
// offset where its old pixels stand at the new place, and the picture fed
// the copies and the changes stays the screen's; a window drawn anew as it
// moves is still shown exactly, whatever the comparison keeps of the copy.
// Both kinds of capture find the moves, also after an update whose read
// took in the window's pixels beyond what it sent (a change in each of the
// screen's corners), and again when it moves back after another such update.
TEST_P(MovedWindow, travelsAsACopyAndThePictureStaysExact) {
  struct Case {
    const char* name;
    plat::Point to;  // from (100, 100); the window is 160x120
    bool repaint;    // drawn anew in other colours as it moves
    bool copy;       // a copy with the move's offset is certain
    bool corners;    // the corners change before the move, and the window moves back
  };
  const Case cases[] = {
      {"far away", {400, 300}, false, true, false},
      {"a little down and right", {110, 105}, false, true, false},
      {"up and left, overlapping", {40, 60}, false, true, false},
      {"partly off the screen", {560, 420}, false, true, false},
      {"drawn anew as it moves", {300, 200}, true, false, false},
      {"after the corners changed, there and back", {400, 300}, false, true, true},
  };
  plattest::TestAppIdentity identity("qtmxcapture");
  uitest::XServer x(false, "640x480x24");
  ASSERT_TRUE(x.ok());
  XClient client(x.display());
  io::FdSelectManager loop;
  const rfb::Rect screen(0, 0, 640, 480);
  Mirror mirror(screen);
  client.fill(screen, 0x204060);
  setCaptureMethod(GetParam());
  svr::MacPixelBuffer pb(&mirror, x.display().c_str());
  ASSERT_TRUE(pb.init());
  // The desktop's first update is the whole screen; the threaded kind
  // reports it itself.
  if (GetParam() == 1) mirror.addChanged(rfb::Region(screen));
  auto shown = [&](const char* what) {
    ::testing::AssertionResult same = ::testing::AssertionFailure();
    const bool ok = io::test::runUntil(loop, [&] {
      mirror.apply(pb);
      same = client.sameAs(mirror.picture, screen);
      return bool(same);
    });
    return ok ? ::testing::AssertionSuccess()
              : ::testing::AssertionFailure() << "waited for the picture " << what << ": " << same;
  };
  ASSERT_TRUE(shown("of the first frame"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Window w = client.window(rfb::Rect(100, 100, 260, 220), 0xc03030);
    client.stripes(w, 160, 120, 6, 0x30c030);
    ASSERT_TRUE(shown("with the window"));
    // One update: both corners are drawn before the damage is taken.
    uint32_t cornerPixel = 0x102030;
    auto corners = [&] {
      cornerPixel += 0x10;
      client.fillAsync(rfb::Rect(0, 0, 8, 8), cornerPixel);
      client.fillAsync(rfb::Rect(632, 472, 640, 480), cornerPixel);
      client.sync();
      return shown("with the corners");
    };
    if (c.corners) ASSERT_TRUE(corners());
    mirror.copies.clear();
    mirror.copied.clear();
    XMoveWindow(client.dpy(), w, c.to.x, c.to.y);
    if (c.repaint) client.stripes(w, 160, 120, 3, 0x3030c0);
    XSync(client.dpy(), False);
    EXPECT_TRUE(shown("after the move"));
    if (c.copy) {
      const plat::Point delta(c.to.x - 100, c.to.y - 100);
      ASSERT_EQ(mirror.copies.size(), 1u);
      EXPECT_EQ(mirror.copies[0], delta);
      // Where the window's old place and its new one both lie on the screen.
      const rfb::Rect dest = rfb::Rect(c.to.x, c.to.y, c.to.x + 160, c.to.y + 120)
                                 .intersect(screen)
                                 .intersect(screen.translate(delta));
      EXPECT_EQ(mirror.copied.boundingRect(), dest);
    }
    if (c.corners) {
      ASSERT_TRUE(corners());
      mirror.copies.clear();
      XMoveWindow(client.dpy(), w, 100, 100);
      XSync(client.dpy(), False);
      EXPECT_TRUE(shown("after the move back"));
      ASSERT_EQ(mirror.copies.size(), 1u) << "the move back";
      EXPECT_EQ(mirror.copies[0], plat::Point(100 - c.to.x, 100 - c.to.y));
    }
    XDestroyWindow(client.dpy(), w);
    XSync(client.dpy(), False);
    ASSERT_TRUE(shown("after the window closed"));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MovedWindow, testing::Values(1, 0), kindName);

class NoCapture : public os::PlatformServices {
 public:
  bool screenCaptureAllowed() override { return false; }
};

TEST(ThreadedCapture, aSystemThatForbidsCaptureFailsTheBuffer) {
  NoCapture services;
  os::PlatformServices::setCurrent(&services);
  io::FdSelectManager loop;
  RecordingTracker tracker;
  os::DisplayInfo display;
  display.bounds = rfb::Rect(0, 0, 16, 16);
  try {
    svr::ThreadedPixelBuffer pb(":0", display, &tracker);
    ADD_FAILURE() << "made a buffer";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Can't capture in this context");
  }
  os::PlatformServices::setCurrent(nullptr);
}

TEST(XCapture, aServerWithoutMitShmFailsClearly) {
  plattest::TestAppIdentity identity("qtmxcapture");
  uitest::XServer x(false, "320x240x24", {"-extension", "MIT-SHM"});
  ASSERT_TRUE(x.ok());
  io::FdSelectManager loop;
  RecordingTracker tracker;
  setCaptureMethod(1);
  svr::MacPixelBuffer pb(&tracker, x.display().c_str());
  try {
    pb.init();
    ADD_FAILURE() << "laid out without MIT-SHM";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "MIT-SHM extension missing");
  }
  setCaptureMethod(0);
  // The threaded buffer logs the failure and keeps retrying instead.
  os::DisplayInfo display;
  display.bounds = rfb::Rect(0, 0, 320, 240);
  svr::ThreadedPixelBuffer threaded(x.display().c_str(), display, &tracker);
  EXPECT_FALSE(threaded.started());
}

// The capture reads into memory it is given: with that memory's segment
// rectangles of whole rows land in place, otherwise they come through the
// scratch segment; either way the screen's pixels are where they belong and
// nothing around them is touched.
TEST(XCapture, rectanglesReachTheirTargetInPlaceOrThroughTheScratch) {
  plattest::TestAppIdentity identity("qtmxcapture");
  uitest::XServer x(false, "320x240x24");
  ASSERT_TRUE(x.ok());
  XClient client(x.display());
  for (int y = 0; y < 240; y += 16)
    for (int x2 = 0; x2 < 320; x2 += 16)
      client.fill(rfb::Rect(x2, y, x2 + 16, y + 16), uint32_t(x2 * 0x300 + y * 0x1000 + x2 / 16));

  struct Case {
    const char* name;
    bool segment;    // the target's descriptor is given
    int32_t stride;  // the target's rows, in pixels
    rfb::Rect r;
    bool inPlace;  // whole rows land in place
  };
  const Case cases[] = {
      {"whole rows into the segment", true, 320, rfb::Rect(0, 10, 320, 50), true},
      {"the whole screen into the segment", true, 320, rfb::Rect(0, 0, 320, 240), true},
      {"a narrow rectangle beside the segment's rows", true, 320, rfb::Rect(10, 10, 50, 60), true},
      {"one pixel in the corner", true, 320, rfb::Rect(319, 239, 320, 240), true},
      {"whole rows without the segment", false, 320, rfb::Rect(0, 100, 320, 140), false},
      {"rows wider than the screen", true, 400, rfb::Rect(0, 0, 320, 240), false},
      {"a rectangle in wider rows", true, 400, rfb::Rect(300, 200, 320, 240), false},
  };
  constexpr size_t kBefore = 4096 + 64;  // where the pixels begin in the segment
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t bytes = kBefore + size_t(c.stride) * 240 * 4;
    const int fd = memfd_create("capturetest", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(bytes)), 0);
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    uint8_t* mem = static_cast<uint8_t*>(map);
    memset(mem, 0xee, bytes);
    svr::CaptureTarget target;
    target.pixels = mem + kBefore;
    target.stride = c.stride;
    target.fd = c.segment ? fd : -1;
    target.offset = kBefore;
    {
      svr::XShmImage image(x.display().c_str(), 320, 240, target);
      EXPECT_EQ(image.rowsInPlace(), c.inPlace);
      ASSERT_TRUE(image.grab(c.r, plat::Point(0, 0)));
    }
    rfb::FullFramePixelBuffer pb(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, c.stride, 240),
                                 nullptr, target.pixels, c.stride);
    EXPECT_TRUE(client.sameAs(pb, c.r));
    size_t touched = 0;
    for (size_t i = 0; i < bytes; i++) {
      const size_t p = i < kBefore ? 0 : (i - kBefore) / 4;
      const int px = int(p % size_t(c.stride)), py = int(p / size_t(c.stride));
      const bool inside =
          i >= kBefore && px >= c.r.tl.x && px < c.r.br.x && py >= c.r.tl.y && py < c.r.br.y;
      if (!inside && mem[i] != 0xee) touched++;
    }
    EXPECT_EQ(touched, 0u) << "bytes written outside the rectangle";
    munmap(map, bytes);
    close(fd);
  }
}

// A monitor with two pixels per point, as a high-density screen has: each
// 2x2 block of its pixels is one colour, which the combined buffer must
// show once per point.
class DenseDisplay : public svr::DisplayPixelBuffer {
 public:
  explicit DenseDisplay(const os::DisplayInfo& d) : DisplayPixelBuffer(d, 2) {
    for (int y = getRect().tl.y; y < getRect().br.y; y += 2)
      for (int x = getRect().tl.x; x < getRect().br.x; x += 2)
        fillRect(rfb::Rect(x, y, x + 2, y + 2), colourAt(x / 2, y / 2));
  }
  static uint32_t colourAt(int x, int y) {
    return uint32_t(x * 3) << 16 | uint32_t(y * 5) << 8 | 7;
  }
  const char* className() const override { return "DenseDisplay"; }
  void grabRegion(const rfb::Region& region) override { grabs.assignUnion(region); }
  rfb::Region grabs;
};

TEST(XCapture, aMonitorOfScaleTwoIsHalvedIntoPoints) {
  plattest::TestAppIdentity identity("qtmxcapture");
  uitest::XServer x(false, "320x240x24");
  ASSERT_TRUE(x.ok());
  ASSERT_EQ(run("xrandr --setmonitor A 80/100x60/100+0+0 screen", x.display()), 0);
  ASSERT_EQ(run("xrandr --setmonitor B 40/100x30/100+80+10 none", x.display()), 0);
  io::FdSelectManager loop;
  RecordingTracker tracker;
  svr::MacPixelBuffer pb(&tracker, x.display().c_str());
  DenseDisplay* dense = nullptr;
  pb.setCaptureFactory([&](const os::DisplayInfo& d) {
    auto b = std::make_unique<DenseDisplay>(d);
    if (d.bounds.tl.x == 80) dense = b.get();
    return b;
  });
  ASSERT_TRUE(pb.init());
  ASSERT_NE(dense, nullptr);
  EXPECT_EQ(dense->getRect(), rfb::Rect(160, 20, 240, 80));
  EXPECT_EQ(pb.getRect(), rfb::Rect(0, 0, 120, 60));
  ASSERT_EQ(pb.entries().size(), 2u);
  EXPECT_EQ(pb.entries()[1]->placement, rfb::Rect(80, 10, 120, 40));

  pb.grabRegion(rfb::Region(rfb::Rect(90, 15, 100, 25)));
  // The dense buffer was asked for the pixels under those points.
  EXPECT_TRUE(dense->grabs.boundingRect().encloses(rfb::Rect(180, 30, 200, 50)));
  for (int y = 15; y < 25; y++)
    for (int x2 = 90; x2 < 100; x2++)
      ASSERT_EQ(pb.getPixel(plat::Point(x2, y)) & 0xffffff,
                DenseDisplay::colourAt(x2, y) & 0xffffff)
          << x2 << "," << y;
  // A region outside every monitor grabs nothing.
  dense->grabs.clear();
  pb.grabRegion(rfb::Region(rfb::Rect(85, 45, 119, 59)));
  EXPECT_TRUE(dense->grabs.isEmpty());
}

}  // namespace

namespace {

// The monitor list the viewer gets follows xrandr's monitors.
TEST(XMonitorList, recordsFollowTheServersMonitors) {
  uitest::XServer x(false, "320x240x24");
  ASSERT_TRUE(x.ok());
  Display* dpy = XOpenDisplay(x.display().c_str());
  ASSERT_NE(dpy, nullptr);
  auto ids = [&] {
    std::vector<std::string> out;
    for (const plat::MonitorInfo& m : svr::monitorList(os::getActiveDisplays(dpy)))
      out.push_back(plat::ShortStr("%s %s %d,%d to %d,%d%s", m.id.get(), m.name.get(), m.left,
                                   m.top, m.right, m.bottom, m.primary ? " main" : "")
                        .c_str());
    return out;
  };
  EXPECT_EQ(ids(), std::vector<std::string>{"0 screen 0,0 to 320,240 main"});
  ASSERT_EQ(run("xrandr --setmonitor A 200/100x240/100+0+0 screen", x.display()), 0);
  ASSERT_EQ(run("xrandr --setmonitor B 120/100x100/100+-120+-20 none", x.display()), 0);
  EXPECT_EQ(ids(), (std::vector<std::string>{"0 A 0,0 to 200,240 main", "1 B -120,-20 to 0,80"}));
  // B removed: A alone, still the main one.
  ASSERT_EQ(run("xrandr --delmonitor B", x.display()), 0);
  EXPECT_EQ(ids(), std::vector<std::string>{"0 A 0,0 to 200,240 main"});
  XCloseDisplay(dpy);
}

}  // namespace
