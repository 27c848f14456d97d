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

XShmPixelBuffer::XShmPixelBuffer(Display* dpy, const os::DisplayInfo& display)
    : XShmPixelBuffer(
          dpy, display,
          std::make_unique<XShmImage>(dpy, display.bounds.width(), display.bounds.height())) {}

XShmPixelBuffer::XShmPixelBuffer(Display* dpy, const os::DisplayInfo& display,
                                 std::unique_ptr<XShmImage> shm)
    : DisplayPixelBuffer(display, 1, shm->pixels()),
      shm_(std::move(shm)),
      onScreen_(capturableRect(dpy, display)) {}

XShmPixelBuffer::~XShmPixelBuffer() = default;

void XShmPixelBuffer::grabRegion(const rfb::Region& region) {
  if (region.isEmpty()) return;
  const plat::Point tl = getRect().tl;
  const rfb::Rect box =
      region.boundingRect().translate(plat::Point(-tl.x, -tl.y)).intersect(onScreen_);
  if (box.isEmpty()) return;
  if (!shm_->grab(box, tl))
    throw plat::Exception(1, "Failed to grab rect %s display %s", box.text().c_str(),
                          getRect().text().c_str());
}

}  // namespace svr
