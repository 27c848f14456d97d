#include "svr/XDamageMonitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rfb/UpdateTracker.h"
#include "svr/WindowMoves.h"
#include "svr/XShmImage.h"

namespace svr {

namespace {

plat::LogSrc vlog("XDamageMonitor");

}  // namespace

RootDamage::RootDamage(Display* dpy) : dpy_(dpy) {
  int error = 0, fixesEvent = 0, fixesError = 0;
  if (!XDamageQueryExtension(dpy, &eventBase_, &error))
    throw plat::Exception("DAMAGE extension missing");
  if (!XFixesQueryExtension(dpy, &fixesEvent, &fixesError))
    throw plat::Exception("XFIXES extension missing");
  int major = 1, minor = 1;
  XDamageQueryVersion(dpy, &major, &minor);
  major = 2;
  minor = 0;
  XFixesQueryVersion(dpy, &major, &minor);
  damage_ = XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportNonEmpty);
  parts_ = XFixesCreateRegion(dpy, nullptr, 0);
  // Changes count from here: once this returns, the server has the damage.
  XSync(dpy, False);
}

RootDamage::~RootDamage() {
  XFixesDestroyRegion(dpy_, parts_);
  XDamageDestroy(dpy_, damage_);
  XFlush(dpy_);
}

bool RootDamage::isNotify(const void* xevent) const {
  const auto* e = static_cast<const XEvent*>(xevent);
  return e->type == eventBase_ + XDamageNotify &&
         reinterpret_cast<const XDamageNotifyEvent*>(e)->damage == damage_;
}

rfb::Region RootDamage::take() {
  XDamageSubtract(dpy_, damage_, None, parts_);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(dpy_, parts_, &count);
  rfb::Region region;
  for (int i = 0; i < count; i++)
    region.assignUnion(rfb::Rect(rects[i].x, rects[i].y, rects[i].x + rects[i].width,
                                 rects[i].y + rects[i].height));
  if (rects) XFree(rects);
  return region;
}

XDamageMonitor::XDamageMonitor(const char* dpyName, rfb::UpdateTracker* tracker)
    : FdHandler(-1, false), tracker_(tracker), dpy_(openXDisplay(dpyName)) {
  try {
    damage_ = std::make_unique<RootDamage>(dpy_);
    windows_ = std::make_unique<TopLevelMoves>(dpy_);
  } catch (...) {
    damage_.reset();
    XCloseDisplay(dpy_);
    throw;
  }
  fd_ = ConnectionNumber(dpy_);
  manager_ = io::FdManager::current();
  if (manager_) {
    manager_->setRegistered(this, true);
    manager_->setInterest(this, true, false);
    // Whatever the set-up's round trips already read sits in Xlib's queue,
    // where the descriptor does not show it.
    manager_->setReadablePending(this);
  }
}

XDamageMonitor::~XDamageMonitor() {
  if (manager_) manager_->setRegistered(this, false);
  damage_.reset();
  XCloseDisplay(dpy_);
}

void XDamageMonitor::fdReadable() {
  try {
    poll();
  } catch (plat::Exception& e) {
    vlog.error("%s", e.msg());
  }
}

void XDamageMonitor::poll() {
  XEvent event;
  while (XPending(dpy_) > 0) {
    XNextEvent(dpy_, &event);
    if (damage_->isNotify(&event))
      damaged_ = true;
    else
      windows_->handle(&event);
  }
  if (damaged_) {
    rfb::Region region = damage_->take();
    damaged_ = false;
    // The moves the server made before that damage came before its reply:
    // the queue holds them now. A notification among them is of damage
    // made after the take, which the server reports no more until it is
    // taken.
    while (XEventsQueued(dpy_, QueuedAlready) > 0) {
      XNextEvent(dpy_, &event);
      if (damage_->isNotify(&event))
        damaged_ = true;
      else
        windows_->handle(&event);
    }
    region.assignIntersect(area_);
    if (onTaken_) onTaken_(region);
    if (!region.isEmpty()) {
      if (onMoved_ && !windows_->empty())
        held_.assignUnion(region);
      else
        tracker_->addChanged(region);
    }
  }
  // What the round trip read, which the descriptor does not show, waits
  // for the loop's next turn: steady drawing does not keep it here.
  if (manager_ && (damaged_ || XPending(dpy_) > 0)) manager_->setReadablePending(this);
  if (!held_.isEmpty()) onMoved_();
}

void XDamageMonitor::catchUp() {
  damaged_ = true;
  poll();
}

void XDamageMonitor::dropHeld() {
  windows_->clear();
  held_.clear();
}

}  // namespace svr
