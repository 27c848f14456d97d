#include "svr/MacPixelBuffer.h"

#include <X11/Xlib.h>

#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "qvutil/ScaledPixelBuffer.h"
#include "rfb/Region.h"
#include "rfb/UpdateTracker.h"
#include "svr/ThreadedPixelBuffer.h"
#include "svr/XDamageMonitor.h"
#include "svr/XShmImage.h"
#include "svr/XShmPixelBuffer.h"

namespace svr {

namespace {

plat::LogSrc vlog("MacPixelBuffer");

plat::IntParameter gCaptureMethod("CaptureMethod", plat::LocDesc("svr_param_mac_capturemethod"), 0,
                                  false, nullptr, 0, 3);
// Kept for the settings that name them; X11 has no such bug or streams.
plat::BoolParameter gLionGraphicsFix(
    "LionGraphicsFix",
    "Enable or disable the workaround for a 10.7 screen capture bug that occurs with certain "
    "graphics hardware.",
    true);
plat::BoolParameter gDisplayStreamDispatchQueue(
    "_DisplayStreamDispatchQueue",
    "Create display streams on the main dispatch queue instead of a run-loop source", false, true);
plat::BoolParameter gDisplayStreamFireTimers(
    "_DisplayStreamFireTimers", "Run the thread's due timers after each display-stream frame", true,
    true);

}  // namespace

MacPixelBuffer::DisplayEntry::~DisplayEntry() = default;

MacPixelBuffer::Capture MacPixelBuffer::captureFor(int method) {
  // 1 (screen-refresh callbacks) and 2 (display streams) both deliver on
  // the main loop: X damage and grabs there. 0 and 3 use the capture thread.
  return method == 1 || method == 2 ? Capture::kOnDemand : Capture::kThreaded;
}

MacPixelBuffer::MacPixelBuffer(rfb::UpdateTracker* tracker, const char* dpyName)
    : ShmPixelBuffer(rfb::PixelFormat::rgb888()),
      tracker_(tracker),
      dpyName_(dpyName ? dpyName : ""),
      dpy_(openXDisplay(dpyName)) {}

MacPixelBuffer::~MacPixelBuffer() {
  monitor_.reset();
  entries_.clear();
  XCloseDisplay(dpy_);
}

std::unique_ptr<DisplayPixelBuffer> MacPixelBuffer::makeCapture(const os::DisplayInfo& display,
                                                                Capture kind, bool* inSegment) {
  *inSegment = false;
  if (factory_) return factory_(display);
  // The monitor's place in the segment, which the X server writes itself.
  CaptureTarget target;
  const rfb::Rect& b = display.bounds;
  const rfb::Rect& all = getRect();
  const bool inside = all.encloses(b);
  if (inside) {
    const size_t offset =
        (size_t(b.tl.y - all.tl.y) * size_t(getStride()) + size_t(b.tl.x - all.tl.x)) * 4;
    target.pixels = data_ + offset;
    target.stride = getStride();
    target.fd = segment()->fd();
    target.offset = segment()->position() + offset;
  }
  *inSegment = inside;
  const CaptureTarget* t = inside ? &target : nullptr;
  if (kind == Capture::kOnDemand) return std::make_unique<XShmPixelBuffer>(dpy_, display, t);
  return std::make_unique<ThreadedPixelBuffer>(dpyName_.empty() ? nullptr : dpyName_.c_str(),
                                               display, tracker_, t);
}

bool MacPixelBuffer::init() {
  entries_.clear();
  monitor_.reset();

  bool anyActive = false;
  const os::DisplayList displays = os::getDisplays(dpy_, monitorIndex_, &anyActive);
  if (!anyActive) {
    vlog.debug("No active displays");
    if (data_) {
      fillRect(getRect(), 0);
      return false;
    }
  }
  const rfb::Rect rect = os::displaysBounds(displays);
  char pfText[128] = "";
  getPf().print(pfText);
  vlog.debug("Rect %dx%d at %d,%d, pf %s", rect.width(), rect.height(), rect.tl.x, rect.tl.y,
             pfText);
  layOut(rect);
  fillRect(getRect(), 0);
  if (!anyActive) return false;

  const Capture kind = captureFor(gCaptureMethod);
  rfb::Region area;
  for (const os::DisplayInfo& display : displays) {
    if (display.bounds.isEmpty()) continue;
    auto entry = std::make_unique<DisplayEntry>();
    entry->capture = makeCapture(display, kind, &entry->inSegment);
    const int s = entry->capture->scaleFactor();
    const rfb::Rect& px = entry->capture->getRect();
    const plat::Point size(px.width() / s, px.height() / s);
    entry->scaled = std::make_unique<qvutil::ScaledPixelBuffer>(entry->capture.get(), size, false);
    const plat::Point tl(px.tl.x / s, px.tl.y / s);
    entry->scaled->moveTo(tl);
    entry->placement = rfb::Rect(tl, plat::Point(tl.x + size.x, tl.y + size.y));
    area.assignUnion(entry->placement);
    vlog.debug("Display %s, main %d scaleFactor %d, pb %s", entry->placement.text().c_str(),
               display.primary ? 1 : 0, s, entry->capture->className());
    entries_.push_back(std::move(entry));
  }
  writesHeld_ = false;
  area_ = area;
  unsent_.clear();
  touched_.clear();
  if (kind == Capture::kOnDemand && !factory_) {
    monitor_ =
        std::make_unique<XDamageMonitor>(dpyName_.empty() ? nullptr : dpyName_.c_str(), tracker_);
    monitor_->setArea(area);
    // Every read came before this take: where nothing changed since it was
    // last sent, the pixels read beyond the server's regions are the
    // viewers' own.
    monitor_->onTaken([this](const rfb::Region& damage) {
      touched_.assignUnion(damage);
      unsent_.assignIntersect(touched_);
    });
    monitor_->onMoved([this] {
      if (!writesHeld_) resolveMoves();
    });
  }
  return true;
}

void MacPixelBuffer::holdWrites() {
  writesHeld_ = true;
  for (const auto& entry : entries_) entry->capture->holdWrites(true);
}

void MacPixelBuffer::grabRegion(const rfb::Region& region) {
  holdWrites();
  for (const auto& entry : entries_) {
    if (!entry->inSegment) continue;
    rfb::Region part = region;
    part.assignIntersect(rfb::Region(entry->placement));
    if (part.isEmpty()) continue;
    entry->capture->grabRegion(part);
    if (monitor_)
      unsent_.assignUnion(static_cast<XShmPixelBuffer*>(entry->capture.get())->lastRead());
  }
  unsent_.assignSubtract(region);
  touched_.assignSubtract(region);
  // Whatever changed before the reads is known once the damage is taken:
  // what was read beyond the region then leaves unsent_ where it did not.
  if (monitor_ && !unsent_.isEmpty()) monitor_->catchUp();
  for (const rfb::RgnRect& box : region) {
    const rfb::Rect r(box);
    for (const auto& entry : entries_) {
      if (entry->inSegment) continue;
      const rfb::Rect part = r.intersect(entry->placement);
      if (part.isEmpty()) continue;
      std::unique_lock<std::recursive_mutex> lock = entry->capture->lockPixels();
      entry->scaled->grabRegion(rfb::Region(part));
      int32_t stride = 0;
      const uint8_t* pixels = entry->scaled->getPixelsR(part, &stride);
      imageRect(part, pixels, stride);
    }
  }
}

void MacPixelBuffer::allowWrites() {
  writesHeld_ = false;
  for (const auto& entry : entries_) entry->capture->holdWrites(false);
  resolveMoves();
}

void MacPixelBuffer::resolveMoves() {
  if (!monitor_ || monitor_->held().isEmpty()) return;
  // The segment holds what the viewers were sent, but for what was read
  // beyond it: the old pixels are kept from it before the new ones are read
  // where the moves may have brought them.
  rfb::Region region = monitor_->held();
  compare_.keep(*this, monitor_->windows(), region, area_, unsent_);
  monitor_->dropHeld();
  plat::Point delta;
  rfb::Region copied;
  if (!compare_.empty()) {
    const rfb::Region dests = compare_.destinations();
    for (const auto& entry : entries_) {
      rfb::Region part = dests;
      part.assignIntersect(rfb::Region(entry->placement));
      if (!part.isEmpty() && entry->inSegment)
        static_cast<XShmPixelBuffer*>(entry->capture.get())->grabExact(part);
    }
    copied = compare_.match(*this, delta);
    compare_.clear();
  }
  if (!copied.isEmpty()) tracker_->addCopied(copied, delta);
  region.assignSubtract(copied);
  if (!region.isEmpty()) tracker_->addChanged(region);
}

void MacPixelBuffer::clampToDisplays(plat::Point& p) const {
  if (entries_.empty() || onDisplay(p)) return;
  const rfb::Rect& first = entries_.front()->placement;
  p.x = std::max(std::min(p.x, first.br.x - 1), first.tl.x);
  p.y = std::max(std::min(p.y, first.br.y - 1), first.tl.y);
}

bool MacPixelBuffer::onDisplay(plat::Point p) const {
  for (const auto& entry : entries_) {
    const rfb::Rect& r = entry->placement;
    if (p.x >= r.tl.x && p.x < r.br.x && p.y >= r.tl.y && p.y < r.br.y) return true;
  }
  return false;
}

void MacPixelBuffer::pollDamage() {
  if (monitor_) monitor_->poll();
}

}  // namespace svr
