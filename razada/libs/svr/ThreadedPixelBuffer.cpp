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
  watchTopLevels();
}

void ThreadedPixelBuffer::watchTopLevels() {
  const Window root = DefaultRootWindow(dpy_);
  XSelectInput(dpy_, root, SubstructureNotifyMask);
  Window rootRet = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy_, root, &rootRet, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n; i++) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, children[i], &a)) continue;
    const int b = a.border_width;
    windows_[children[i]] = {rfb::Rect(a.x, a.y, a.x + a.width + 2 * b, a.y + a.height + 2 * b),
                             a.map_state == IsViewable};
  }
  if (children) XFree(children);
}

void ThreadedPixelBuffer::handleEvent(const void* xevent) {
  const XEvent& e = *static_cast<const XEvent*>(xevent);
  if (damage_->isNotify(&e)) {
    damaged_ = true;
    return;
  }
  const Window root = DefaultRootWindow(dpy_);
  switch (e.type) {
    case CreateNotify: {
      const XCreateWindowEvent& c = e.xcreatewindow;
      if (c.parent != root) break;
      const int b = c.border_width;
      windows_[c.window] = {rfb::Rect(c.x, c.y, c.x + c.width + 2 * b, c.y + c.height + 2 * b)};
      break;
    }
    case DestroyNotify:
      windows_.erase(e.xdestroywindow.window);
      moves_.erase(e.xdestroywindow.window);
      break;
    case ReparentNotify:
      if (e.xreparent.parent != root) {
        windows_.erase(e.xreparent.window);
        moves_.erase(e.xreparent.window);
      }
      break;
    case MapNotify:
      if (windows_.count(e.xmap.window)) windows_[e.xmap.window].viewable = true;
      break;
    case UnmapNotify:
      if (windows_.count(e.xunmap.window)) windows_[e.xunmap.window].viewable = false;
      moves_.erase(e.xunmap.window);
      break;
    case ConfigureNotify: {
      const XConfigureEvent& c = e.xconfigure;
      if (c.event != root) break;
      auto it = windows_.find(c.window);
      if (it == windows_.end()) break;
      const int b = c.border_width;
      const rfb::Rect now(c.x, c.y, c.x + c.width + 2 * b, c.y + c.height + 2 * b);
      const rfb::Rect was = it->second.rect;
      it->second.rect = now;
      if (!it->second.viewable ||
          (now.width() == was.width() && now.height() == was.height() && now.tl == was.tl))
        break;
      if (now.width() != was.width() || now.height() != was.height()) {
        // A new size draws the window anew.
        moves_.erase(c.window);
        break;
      }
      auto m = moves_.find(c.window);
      if (m == moves_.end())
        moves_[c.window] = {was, now};
      else
        m->second.to = now;
      break;
    }
    default:
      break;
  }
}

rfb::Region ThreadedPixelBuffer::movedRows(const rfb::Region& damage, plat::Point& delta) const {
  rfb::Region best;
  int64_t bestArea = 0;
  const plat::Point tl = getRect().tl;
  for (const auto& entry : moves_) {
    const Move& m = entry.second;
    const plat::Point d(m.to.tl.x - m.from.tl.x, m.to.tl.y - m.from.tl.y);
    if (d.x == 0 && d.y == 0) continue;
    // Where both the new place and the old one lie in this monitor.
    rfb::Region dest(m.to.intersect(onScreen_));
    dest.assignIntersect(rfb::Region(m.from.intersect(onScreen_).translate(d)));
    dest.assignIntersect(damage);
    rfb::Region rows;
    int64_t area = 0;
    for (const rfb::RgnRect& box : dest) {
      const rfb::Rect r(box);
      const size_t bytes = size_t(r.width()) * 4;
      int start = -1;
      for (int y = r.tl.y; y <= r.br.y; y++) {
        bool same = false;
        if (y < r.br.y) {
          const uint8_t* now =
              shm_->pixels() + (size_t(y - tl.y) * size_t(width()) + size_t(r.tl.x - tl.x)) * 4;
          int32_t stride = 0;
          const uint8_t* before =
              getPixelsR(rfb::Rect(r.tl.x - d.x, y - d.y, r.br.x - d.x, y - d.y + 1), &stride);
          same = std::memcmp(now, before, bytes) == 0;
        }
        if (same && start < 0) start = y;
        if (!same && start >= 0) {
          rows.assignUnion(rfb::Region(rfb::Rect(r.tl.x, start, r.br.x, y)));
          area += int64_t(r.width()) * (y - start);
          start = -1;
        }
      }
    }
    if (area > bestArea) {
      bestArea = area;
      best = std::move(rows);
      delta = d;
    }
  }
  return best;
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
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    hasError_ = true;
    error_ = e;
  }
  kicker_.kick();
}

void ThreadedPixelBuffer::copyDamage() {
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
  const plat::Point tl = getRect().tl;
  // Every part first: the old pixels stay in the buffer for the comparison.
  for (const rfb::RgnRect& box : region) {
    const rfb::Rect local = rfb::Rect(box).translate(plat::Point(-tl.x, -tl.y));
    if (!shm_->grab(local, tl))
      throw plat::Exception(1, "Failed to grab rect %s display %s", local.text().c_str(),
                            getRect().text().c_str());
  }
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    plat::Point delta;
    rfb::Region copied;
    if (!whole && !moves_.empty()) copied = movedRows(region, delta);
    for (const rfb::RgnRect& box : region) {
      const rfb::Rect r(box);
      const rfb::Rect local = r.translate(plat::Point(-tl.x, -tl.y));
      imageRect(r, shm_->pixels() + (size_t(local.tl.y) * size_t(width()) + size_t(local.tl.x)) * 4,
                width());
    }
    rfb::Region changed = region;
    changed.assignSubtract(copied);
    if (!copied.isEmpty())
      pending_.push_back({std::move(copied), delta, std::move(changed)});
    else if (pending_.empty())
      pending_.push_back({{}, {}, std::move(changed)});
    else
      pending_.back().changed.assignUnion(changed);
  }
  moves_.clear();
  kicker_.kick();
}

void ThreadedPixelBuffer::kicked(plat::Kicker*) {
  std::vector<Step> steps;
  bool failed = false;
  plat::Exception error;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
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
