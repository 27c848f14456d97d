#include "svr/SDisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "loc/Localize.h"
#include "os/Displays.h"
#include "os/WakeDisplay.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rfb/Region.h"
#include "svr/MacPixelBuffer.h"
#include "svr/SvrStrings.h"
#include "svr/XShmImage.h"

namespace svr {

namespace {

plat::LogSrc vlog("SDisplay");

plat::IntParameter gMonitor("Monitor", plat::LocDesc("svr_param_monitor_mac"), -1, false, nullptr,
                            -1, INT32_MAX);

// Cursors this tall are cut, as the window server's oversized ones were.
constexpr int kMaxCursorHeight = 200;
constexpr int kCutCursorHeight = 40;

// "%d" or null for -1.
const char* indexText(int index, plat::ShortStr& buf) {
  if (index < 0) return nullptr;
  buf = plat::ShortStr("%d", index);
  return buf.c_str();
}

// A whole decimal number that names a monitor; anything else is -1.
int parseMonitor(const char* text) {
  if (!text || !*text || strlen(text) > 10) return -1;
  for (const char* p = text; *p; p++)
    if (*p < '0' || *p > '9') return -1;
  const long long v = strtoll(text, nullptr, 10);
  return v > INT32_MAX ? -1 : static_cast<int>(v);
}

int32_t clampToInt(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

SDisplay::SDisplay(Callback* callback, const char* dpyName)
    : FdHandler(-1, false),
      callback_(callback),
      dpyName_(dpyName ? dpyName : ""),
      monitorReg_(&gMonitor, this),
      scheduler_(this),
      relayoutTimer_(this),
      cursorTimer_(this) {
  ensureCatalogue();
}

SDisplay::~SDisplay() {
  if (pb_) stop();
  closeConnection();
}

// ---- the desktop's X connection ----

void SDisplay::openConnection() {
  if (dpy_) return;
  dpy_ = openXDisplay(dpyName_.empty() ? nullptr : dpyName_.c_str());
  Window root = DefaultRootWindow(dpy_);
  int event = 0, error = 0, major = 0, minor = 0;
  haveXTest_ = XTestQueryExtension(dpy_, &event, &error, &major, &minor);
  if (!haveXTest_) vlog.error("XTEST extension missing: no pointer input");
  if (XFixesQueryExtension(dpy_, &fixesEventBase_, &error)) {
    major = 2;
    minor = 0;
    XFixesQueryVersion(dpy_, &major, &minor);
    XFixesSelectCursorInput(dpy_, root, XFixesDisplayCursorNotifyMask);
  } else {
    fixesEventBase_ = -1;
    vlog.error("XFIXES extension missing: no cursor image");
  }
  if (XRRQueryExtension(dpy_, &randrEventBase_, &error)) {
    XRRSelectInput(dpy_, root, RRScreenChangeNotifyMask);
  } else {
    randrEventBase_ = -1;
  }
  // Monitors set with RandR 1.5 announce themselves as a configure of the
  // root window, not as a screen change.
  XSelectInput(dpy_, root, StructureNotifyMask);
  XSync(dpy_, False);
  buttons_ = 0;
  fd_ = ConnectionNumber(dpy_);
  manager_ = io::FdManager::current();
  if (manager_) {
    manager_->setRegistered(this, true);
    manager_->setInterest(this, true, false);
    manager_->setReadablePending(this);
  }
}

void SDisplay::closeConnection() {
  if (!dpy_) return;
  if (manager_) manager_->setRegistered(this, false);
  manager_ = nullptr;
  XCloseDisplay(dpy_);
  dpy_ = nullptr;
  fd_ = -1;
}

void SDisplay::fdReadable() {
  try {
    handleEvents();
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
}

void SDisplay::handleEvents() {
  bool reconfigured = false;
  while (dpy_ && XPending(dpy_) > 0) {
    XEvent event;
    XNextEvent(dpy_, &event);
    if (fixesEventBase_ >= 0 && event.type == fixesEventBase_ + XFixesCursorNotify) {
      cursorSerial_ = reinterpret_cast<XFixesCursorNotifyEvent*>(&event)->cursor_serial;
    } else if (randrEventBase_ >= 0 && event.type == randrEventBase_ + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&event);
      reconfigured = true;
    } else if (event.type == ConfigureNotify &&
               event.xconfigure.window == DefaultRootWindow(dpy_)) {
      XRRUpdateConfiguration(&event);
      reconfigured = true;
    }
  }
  if (reconfigured && server_) {
    vlog.debug("Display reconfigured");
    // A burst of events gives one layout.
    relayoutTimer_.start(kReconfigureDelayMs);
  }
}

// ---- start and stop ----

void SDisplay::start(SServer* server) {
  vlog.debug("Start desktop");
  PLAT_ASSERT(!pb_);
  server_ = server;
  try {
    openConnection();
    pb_ = std::make_unique<MacPixelBuffer>(this, dpyName_.empty() ? nullptr : dpyName_.c_str());
    wake(LOC_RAW("svr_sdisplay_wake_display_reason"));
    layOut();
  } catch (...) {
    pb_.reset();
    relayoutTimer_.cancel();
    server_ = nullptr;
    closeConnection();
    throw;
  }
  scheduler_.setServer(server);
  // Keys go out on the pointer's connection, so that the two keep their order.
  keyboard_.open(dpy_, dpyName_.empty() ? nullptr : dpyName_.c_str());
  cursorTimer_.start(kCursorPollMs);
  Window root, child;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &x, &y, &wx, &wy, &mask))
    cursorPos_ = plat::Point(x, y);
  else
    cursorPos_ = plat::Point(0, 0);
  // The first poll reads the image.
  cursorKnown_ = false;
}

void SDisplay::stop() {
  PLAT_ASSERT(pb_);
  vlog.debug("Stop desktop");
  // The server's mapping shows black from here on: the capture threads,
  // which write into it, are held first.
  pb_->holdWrites();
  pb_->fillRect(pb_->getRect(), 0);
  cursorTimer_.cancel();
  scheduler_.setServer(nullptr);
  SServer* server = server_;
  server_ = nullptr;
  server->setPixelBuffer(nullptr);
  pb_.reset();
  relayoutTimer_.cancel();
  // Keys and buttons still held by a viewer are let go.
  keyboard_.close();
  if (dpy_ && haveXTest_) {
    for (unsigned b = 1; b <= 3; b++)
      if (buttons_ & (1u << (b - 1))) XTestFakeButtonEvent(dpy_, b, False, CurrentTime);
    XFlush(dpy_);
  }
  buttons_ = 0;
  closeConnection();
}

rfb::Rect SDisplay::getRect() {
  if (pb_) return pb_->getRect();
  // Before the start: what the first layout would capture.
  try {
    Display* dpy = openXDisplay(dpyName_.empty() ? nullptr : dpyName_.c_str());
    const os::DisplayList all = os::getDisplays(dpy, -1);
    const MonitorIndexes idx = monitorIndexes(gMonitor, viewerSelection_, int(all.size()));
    const rfb::Rect r = os::displaysBounds(os::getDisplays(dpy, idx.effective));
    XCloseDisplay(dpy);
    return r;
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
    return rfb::Rect();
  }
}

// ---- layout ----

void SDisplay::layOut() {
  if (!pb_) return;
  const plat::MonitorList list = monitorList(os::getDisplays(pb_->xDisplay(), -1));
  monitorCount_ = static_cast<int>(list.size());
  const MonitorIndexes idx = monitorIndexes(gMonitor, viewerSelection_, monitorCount_);
  pb_->setMonitorIndex(idx.effective);
  const bool captured = pb_->init();
  if (!captured) {
    if (callback_) callback_->noDisplayCaptured();
    relayoutTimer_.start(kAsleepRetryMs);
  }
  server_->setPixelBuffer(pb_.get());
  if (callback_) {
    plat::ShortStr configured, effective;
    // With no output on, the screen that stands in for the monitors shows
    // nothing: none is listed to choose.
    callback_->monitorsUpdated(captured ? list : plat::MonitorList(),
                               indexText(captured ? idx.configured : -1, configured),
                               indexText(captured ? idx.effective : -1, effective));
  }
}

void SDisplay::guardedLayOut() {
  vlog.debug("Reinit pb after timer");
  try {
    layOut();
    scheduler_.schedule();
  } catch (plat::Exception& e) {
    vlog.error("pbInit failed: %s", e.msg());
    if (callback_) callback_->noDisplayCaptured();
    if (server_) server_->desktopFailure(e);
  }
}

void SDisplay::setMonitor(const char* text) {
  vlog.debug("Monitor select %s", text ? text : "<null>");
  viewerSelection_ = parseMonitor(text);
  guardedLayOut();
}

void SDisplay::parameterChanged(plat::ConfigParameter*, int) { guardedLayOut(); }

bool SDisplay::timerExpired(plat::Timer* timer) {
  if (timer == &relayoutTimer_) {
    guardedLayOut();
    return false;
  }
  pollCursor();
  return true;
}

// ---- updates ----

void SDisplay::requestUpdate() {
  // The server has done with the last update's pixels.
  if (pb_) pb_->allowWrites();
  scheduler_.tryUpdate();
}

void SDisplay::addChanged(const rfb::Region& region) {
  scheduler_.addChanged(region);
  scheduler_.schedule();
}

void SDisplay::addCopied(const rfb::Region& region, plat::Point delta) {
  scheduler_.addCopied(region, delta);
  scheduler_.schedule();
}

void SDisplay::beforeUpdate() {
  if (pb_) pb_->pollDamage();
}

// ---- input ----

void SDisplay::wake(const char* reason) {
  if (!os::wakeDisplay(dpy_, reason, wakeClock_)) relayoutTimer_.start(kAsleepRetryMs);
}

void SDisplay::keyEvent(uint32_t keysym, bool down) {
  if (dpy_) wake("keyEvent");
  keyboard_.keyEvent(keysym, down);
}

void SDisplay::clientCutText(int32_t length, const char* text) {
  if (callback_) callback_->clientCutText(length, text);
}

void SDisplay::rememberPosition(plat::Point p) {
  recent_.push_back(p);
  while (recent_.size() > size_t(kRecentPositions)) recent_.pop_front();
}

bool SDisplay::recentlyPosted(plat::Point p) const {
  return std::find(recent_.begin(), recent_.end(), p) != recent_.end();
}

void SDisplay::pointerEvent(plat::Point pos, uint32_t mask, bool relative) {
  // Input before the start, or after the stop, has no screen to go to.
  if (!pb_ || !dpy_) return;
  wake("pointerEvent");
  plat::Point target = pos;
  if (relative)
    target = plat::Point(clampToInt(int64_t(cursorPos_.x) + pos.x),
                         clampToInt(int64_t(cursorPos_.y) + pos.y));
  // Whatever the server sends lands on a monitor, and without one inside
  // the screen, before anything is posted.
  pb_->clampToDisplays(target);
  const int screen = DefaultScreen(dpy_);
  target.x = std::clamp(target.x, 0, std::max(0, DisplayWidth(dpy_, screen) - 1));
  target.y = std::clamp(target.y, 0, std::max(0, DisplayHeight(dpy_, screen) - 1));
  if (target != cursorPos_) {
    cursorPos_ = target;
    rememberPosition(target);
    cursorMoved_ = true;
  }
  if (!haveXTest_) return;
  XTestFakeMotionEvent(dpy_, screen, target.x, target.y, CurrentTime);
  // Buttons 1 to 3 follow the mask's bits 0 to 2 (left, middle, right).
  for (unsigned b = 1; b <= 3; b++) {
    const uint32_t bit = 1u << (b - 1);
    if ((mask & bit) != (buttons_ & bit)) XTestFakeButtonEvent(dpy_, b, (mask & bit) != 0, 0);
  }
  buttons_ = mask & 7u;
  // Wheel steps: bits 3 and 4 up and down (buttons 4, 5), 5 and 6 left and
  // right (buttons 6, 7); each set bit is one step.
  for (unsigned b = 4; b <= 7; b++) {
    if (!(mask & (1u << (b - 1)))) continue;
    XTestFakeButtonEvent(dpy_, b, True, 0);
    XTestFakeButtonEvent(dpy_, b, False, 0);
  }
  XFlush(dpy_);
}

// ---- the cursor ----

void SDisplay::pollCursor() {
  if (!dpy_) return;
  handleEvents();
  Window root, child;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &x, &y, &wx, &wy, &mask)) {
    const plat::Point p(x, y);
    if (p != cursorPos_) {
      cursorPos_ = p;
      const bool injected = recentlyPosted(p);
      rememberPosition(p);
      if (!injected) {
        cursorMoved_ = true;
        // Not one of ours: someone at the machine moved the mouse.
        if (server_) server_->localInput();
      }
    }
  }
  if (cursorMoved_) {
    cursorMoved_ = false;
    if (server_) server_->setCursorPos(cursorPos_);
  }
  if (fixesEventBase_ >= 0 && (!cursorKnown_ || cursorSerial_ != lastCursorSerial_))
    readCursorImage();
}

void SDisplay::readCursorImage() {
  XFixesCursorImage* image = XFixesGetCursorImage(dpy_);
  cursorKnown_ = true;
  if (!image) {
    vlog.error("XFixesGetCursorImage failed");
    lastCursorSerial_ = cursorSerial_;
    return;
  }
  // The change count is remembered first: a failure is not retried until
  // the cursor changes again.
  lastCursorSerial_ = cursorSerial_ = image->cursor_serial;
  const int width = image->width;
  int height = image->height;
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !image->pixels) {
    vlog.error("Unknown cursor format");
    XFree(image);
    return;
  }
  if (height > kMaxCursorHeight) height = kCutCursorHeight;
  const rfb::Rect r(-image->xhot, -image->yhot, -image->xhot + width, -image->yhot + height);
  // Xlib hands the premultiplied ARGB pixels over in longs.
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32_t(image->pixels[i]);
  XFree(image);
  auto cursor = std::make_unique<rfb::CursorWithAlpha>(rfb::PixelFormat::argb8888(), r);
  cursor->image().imageRect(r, pixels.data(), width);
  cursor_ = std::move(cursor);
  if (server_) server_->setCursorImage(cursor_.get());
}

}  // namespace svr
