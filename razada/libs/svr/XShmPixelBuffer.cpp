#include "svr/XShmPixelBuffer.h"

#include <X11/Xlib.h>

#include "plat/Exception.h"
#include "rfb/Region.h"

namespace svr {

rfb::Rect capturableRect(Display* dpy, const os::DisplayInfo& display) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &attrs)) return rfb::Rect();
  const rfb::Rect root(0, 0, attrs.width, attrs.height);
  return display.bounds.intersect(root).translate(
      plat::Point(-display.bounds.tl.x, -display.bounds.tl.y));
}

XShmPixelBuffer::XShmPixelBuffer(Display* dpy, const os::DisplayInfo& display,
                                 const CaptureTarget* target)
    : DisplayPixelBuffer(display, 1, target ? target->pixels : nullptr,
                         target ? target->stride : 0),
      onScreen_(capturableRect(dpy, display)) {
  CaptureTarget own;
  if (!target) {
    own.pixels = data_;
    own.stride = stride_;
  }
  shm_ = std::make_unique<XShmImage>(DisplayString(dpy), width(), height(), target ? *target : own);
}

XShmPixelBuffer::~XShmPixelBuffer() = default;

void XShmPixelBuffer::grabRegion(const rfb::Region& region) {
  lastRead_ = rfb::Rect();
  if (region.isEmpty()) return;
  const plat::Point tl = getRect().tl;
  rfb::Rect box = region.boundingRect().translate(plat::Point(-tl.x, -tl.y)).intersect(onScreen_);
  if (box.isEmpty()) return;
  // Whole rows land in place: more of the screen read, no copy.
  if (box.width() * 2 >= width() && shm_->rowsInPlace() && onScreen_.width() == width())
    box = rfb::Rect(0, box.tl.y, width(), box.br.y);
  lastRead_ = box.translate(tl);
  if (!shm_->grab(box, tl))
    throw plat::Exception(1, "Failed to grab rect %s display %s", box.text().c_str(),
                          getRect().text().c_str());
}

void XShmPixelBuffer::grabExact(const rfb::Region& region) {
  const plat::Point tl = getRect().tl;
  for (const rfb::RgnRect& part : region) {
    const rfb::Rect box = rfb::Rect(part).translate(plat::Point(-tl.x, -tl.y)).intersect(onScreen_);
    if (!shm_->grab(box, tl))
      throw plat::Exception(1, "Failed to grab rect %s display %s", box.text().c_str(),
                            getRect().text().c_str());
  }
}

}  // namespace svr
