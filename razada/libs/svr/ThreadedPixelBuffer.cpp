#include "svr/ThreadedPixelBuffer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "os/SystemServices.h"
#include "plat/LogSrc.h"
#include "rfb/UpdateTracker.h"
#include "svr/WindowMoves.h"
#include "svr/XDamageMonitor.h"
#include "svr/XShmImage.h"
#include "svr/XShmPixelBuffer.h"

namespace svr {

namespace {

plat::LogSrc vlog("ThreadedPixelBuffer");

}  // namespace

ThreadedPixelBuffer::ThreadedPixelBuffer(const char* dpyName, const os::DisplayInfo& display,
                                         rfb::UpdateTracker* tracker, const CaptureTarget* target)
    : DisplayPixelBuffer(display, 1, target ? target->pixels : nullptr,
                         target ? target->stride : 0),
      dpyName_(dpyName ? dpyName : ""),
      tracker_(tracker),
      retryTimer_(this),
      kicker_(this) {
  if (target) {
    target_ = *target;
  } else {
    target_.pixels = data_;
    target_.stride = stride_;
  }
  if (!os::PlatformServices::current().screenCaptureAllowed())
    throw plat::Exception("Can't capture in this context");
  if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw plat::SystemException("pipe", errno);
  if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int err = errno;
    close(stopPipe_[0]);
    close(stopPipe_[1]);
    throw plat::SystemException("pipe", err);
  }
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
  close(wakePipe_[0]);
  close(wakePipe_[1]);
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
    shm_ = std::make_unique<XShmImage>(dpyName_.empty() ? nullptr : dpyName_.c_str(), width(),
                                       height(), target_);
  } catch (...) {
    shm_.reset();
    damage_.reset();
    XCloseDisplay(dpy);
    throw;
  }
  onScreen_ = capturableRect(dpy, display()).translate(getRect().tl);
  dpy_ = dpy;
  windows_ = std::make_unique<TopLevelMoves>(dpy_);
}

void ThreadedPixelBuffer::handleEvent(const void* xevent) {
  const XEvent& e = *static_cast<const XEvent*>(xevent);
  if (damage_->isNotify(&e)) {
    damaged_ = true;
    return;
  }
  windows_->handle(xevent);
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
      if (pass && !copyDamage()) return;
      // A notification read during the pass asks for the next one at once.
      const int timeout = damaged_ ? 0 : -1;
      pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (XPending(dpy_) == 0 && ::poll(fds, 2, timeout) < 0 && errno != EINTR)
        throw plat::SystemException("poll", errno);
      if (fds[1].revents) return;
      while (XPending(dpy_) > 0) {
        XEvent event;
        XNextEvent(dpy_, &event);
        handleEvent(&event);
      }
      pass = damaged_;
    }
  } catch (plat::Exception& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    hasError_ = true;
    error_ = e;
  }
  kicker_.kick();
}

void ThreadedPixelBuffer::holdWrites(bool held) {
  std::lock_guard<std::recursive_mutex> lock(pixelsMutex_);
  if (held_ == held) return;
  held_ = held;
  if (!held) (void)!write(wakePipe_[1], "x", 1);
}

bool ThreadedPixelBuffer::waitReleased() {
  for (;;) {
    pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) throw plat::SystemException("poll", errno);
    if (fds[1].revents) return false;
    char drain[16];
    while (read(wakePipe_[0], drain, sizeof drain) > 0) {
    }
    std::lock_guard<std::recursive_mutex> lock(pixelsMutex_);
    if (!held_) return true;
  }
}

bool ThreadedPixelBuffer::copyDamage() {
  // The whole pass holds the pixels: the damage taken is written before
  // a hold can begin.
  std::unique_lock<std::recursive_mutex> pixels(pixelsMutex_);
  while (held_) {
    pixels.unlock();
    if (!waitReleased()) return false;
    pixels.lock();
  }
  damaged_ = false;
  rfb::Region region = damage_->take();
  // The moves the server made before that damage was taken came before
  // its reply: the queue holds them now.
  while (XEventsQueued(dpy_, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(dpy_, &event);
    handleEvent(&event);
  }
  const bool whole = !firstFrameDone_;
  if (whole) {
    firstFrameDone_ = true;
    region = rfb::Region(getRect());
  }
  region.assignIntersect(rfb::Region(onScreen_));
  // Rows the last pass read beyond its damage hold pixels not yet
  // reported, which the viewer lacks: no copy comes from them.
  if (!whole && !windows_->empty())
    compare_.keep(*this, *windows_, region, rfb::Region(onScreen_), readBeyond_);
  // Bands at least half the monitor wide are read as whole rows, which
  // land in place: more of the screen read, no copy.
  rfb::Region read = region;
  if (shm_->rowsInPlace() && onScreen_.tl.x == getRect().tl.x && onScreen_.width() == width()) {
    rfb::Region rows;
    for (const rfb::RgnRect& box : region) {
      const rfb::Rect r(box);
      if (r.width() * 2 >= width())
        rows.assignUnion(rfb::Region(rfb::Rect(onScreen_.tl.x, r.tl.y, onScreen_.br.x, r.br.y)));
    }
    read.assignUnion(rows);
  }
  readBeyond_ = read;
  readBeyond_.assignSubtract(region);
  const plat::Point tl = getRect().tl;
  for (const rfb::RgnRect& box : read) {
    const rfb::Rect local = rfb::Rect(box).translate(plat::Point(-tl.x, -tl.y));
    if (!shm_->grab(local, tl))
      throw plat::Exception(1, "Failed to grab rect %s display %s", local.text().c_str(),
                            getRect().text().c_str());
  }
  plat::Point delta;
  rfb::Region copied;
  if (!compare_.empty()) copied = compare_.match(*this, delta);
  compare_.clear();
  rfb::Region changed = region;
  changed.assignSubtract(copied);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!copied.isEmpty())
      pending_.push_back({std::move(copied), delta, std::move(changed)});
    else if (pending_.empty())
      pending_.push_back({{}, {}, std::move(changed)});
    else
      pending_.back().changed.assignUnion(changed);
  }
  windows_->clear();
  pixels.unlock();
  kicker_.kick();
  return true;
}

void ThreadedPixelBuffer::kicked(plat::Kicker*) {
  std::vector<Step> steps;
  bool failed = false;
  plat::Exception error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    steps.swap(pending_);
    failed = hasError_;
    error = error_;
    hasError_ = false;
  }
  for (const Step& step : steps) {
    if (!step.copied.isEmpty()) tracker_->addCopied(step.copied, step.delta);
    tracker_->addChanged(step.changed);
  }
  if (failed) {
    char text[plat::Exception::kMsgSize];
    vlog.error("%s", plat::exceptionText(text, error, ""));
    plat::flushIpcLog();
    exit(1);
  }
}

}  // namespace svr
