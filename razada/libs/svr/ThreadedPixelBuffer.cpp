#include "svr/ThreadedPixelBuffer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "os/SystemServices.h"
#include "plat/LogSrc.h"
#include "rfb/UpdateTracker.h"
#include "svr/XDamageMonitor.h"
#include "svr/XShmImage.h"
#include "svr/XShmPixelBuffer.h"

namespace svr {

namespace {

plat::LogSrc vlog("ThreadedPixelBuffer");

}  // namespace

ThreadedPixelBuffer::ThreadedPixelBuffer(const char* dpyName, const os::DisplayInfo& display,
                                         rfb::UpdateTracker* tracker)
    : DisplayPixelBuffer(display, 1),
      dpyName_(dpyName ? dpyName : ""),
      tracker_(tracker),
      retryTimer_(this),
      kicker_(this) {
  if (!os::PlatformServices::current().screenCaptureAllowed())
    throw plat::Exception("Can't capture in this context");
  if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw plat::SystemException("pipe", errno);
  start();
}

ThreadedPixelBuffer::~ThreadedPixelBuffer() {
  retryTimer_.cancel();
  if (worker_.joinable()) {
    (void)!write(stopPipe_[1], "x", 1);
    worker_.join();
  }
  shm_.reset();
  damage_.reset();
  if (dpy_) XCloseDisplay(dpy_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

void ThreadedPixelBuffer::start() {
  try {
    makeStream();
    setStopped(false);
    vlog.debug("started");
  } catch (plat::Exception& e) {
    char text[plat::Exception::kMsgSize];
    plat::exceptionText(text, e, "");
    if (lastStartError_ != text) {
      lastStartError_ = text;
      vlog.info("%s", text);
    }
    retryTimer_.start(kRetryMs);
  }
}

bool ThreadedPixelBuffer::timerExpired(plat::Timer*) {
  start();
  return false;
}

void ThreadedPixelBuffer::makeStream() {
  if (dpy_) return;
  _XDisplay* dpy = openXDisplay(dpyName_.empty() ? nullptr : dpyName_.c_str());
  try {
    damage_ = std::make_unique<RootDamage>(dpy);
    shm_ = std::make_unique<XShmImage>(dpy, width(), height());
  } catch (...) {
    shm_.reset();
    damage_.reset();
    XCloseDisplay(dpy);
    throw;
  }
  onScreen_ = capturableRect(dpy, display()).translate(getRect().tl);
  dpy_ = dpy;
}

void ThreadedPixelBuffer::setStopped(bool stopped) {
  if (stopped == stopped_ || !dpy_) return;
  stopped_ = stopped;
  if (stopped) {
    (void)!write(stopPipe_[1], "x", 1);
    worker_.join();
    char drain[16];
    while (read(stopPipe_[0], drain, sizeof drain) > 0) {
    }
  } else {
    worker_ = std::thread([this] { run(); });
  }
}

void ThreadedPixelBuffer::run() {
  // Each start begins with a pass: what changed while stopped is still in
  // the server's damage.
  bool pass = true;
  try {
    for (;;) {
      if (pass) copyDamage();
      pass = false;
      pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (XPending(dpy_) == 0 && ::poll(fds, 2, -1) < 0 && errno != EINTR)
        throw plat::SystemException("poll", errno);
      if (fds[1].revents) return;
      while (XPending(dpy_) > 0) {
        XEvent event;
        XNextEvent(dpy_, &event);
        if (damage_->isNotify(&event)) pass = true;
      }
    }
  } catch (plat::Exception& e) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    hasError_ = true;
    error_ = e;
  }
  kicker_.kick();
}

void ThreadedPixelBuffer::copyDamage() {
  rfb::Region region = damage_->take();
  if (!firstFrameDone_) {
    firstFrameDone_ = true;
    region = rfb::Region(getRect());
  }
  region.assignIntersect(rfb::Region(onScreen_));
  const plat::Point tl = getRect().tl;
  for (const rfb::RgnRect& box : region) {
    const rfb::Rect r(box);
    const rfb::Rect local = r.translate(plat::Point(-tl.x, -tl.y));
    if (!shm_->grab(local, tl))
      throw plat::Exception(1, "Failed to grab rect %s display %s", local.text().c_str(),
                            getRect().text().c_str());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    imageRect(r, shm_->pixels() + (size_t(local.tl.y) * size_t(width()) + size_t(local.tl.x)) * 4,
              width());
    pending_.assignUnion(r);
  }
  kicker_.kick();
}

void ThreadedPixelBuffer::kicked(plat::Kicker*) {
  rfb::Region region;
  bool failed = false;
  plat::Exception error;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    region.swap(pending_);
    failed = hasError_;
    error = error_;
    hasError_ = false;
  }
  tracker_->addChanged(region);
  if (failed) {
    char text[plat::Exception::kMsgSize];
    vlog.error("%s", plat::exceptionText(text, error, ""));
    plat::flushIpcLog();
    exit(1);
  }
}

}  // namespace svr
