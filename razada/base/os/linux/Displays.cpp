/*
 * Lists the monitors of an X server through RandR and copies parts of its root window into images.
 * Display bounds are in root-window coordinates, while displayImage takes a rectangle relative to
 * its display and shifts it. An Image either owns an XImage or only points at pixels of a
 * PixelBuffer, which must then outlive it.
 */
#include "os/Displays.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "plat/Exception.h"
#include "rfb/PixelBuffer.h"

namespace os {

namespace {

rfb::Rect rootRect(Display* dpy) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &attrs)) return rfb::Rect();
  return rfb::Rect(0, 0, attrs.width, attrs.height);
}

}  // namespace

DisplayList getActiveDisplays(Display* dpy) {
  int event = 0, error = 0, major = 0, minor = 0;
  // Monitor requests came with RandR 1.5, so 1.4 is refused while 1.5 and 2.0 pass. The check
  // comes first because an older server would answer the request with an X error.
  if (!XRRQueryExtension(dpy, &event, &error) || !XRRQueryVersion(dpy, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5))
    throw plat::Exception("XRRGetMonitors() failed");
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
  // Null with a count of 0 is an empty list; only a negative count is a failure.
  if (!monitors && count < 0) throw plat::Exception("XRRGetMonitors() failed");
  DisplayList list;
  for (int i = 0; i < count; i++) {
    const XRRMonitorInfo& m = monitors[i];
    DisplayInfo d;
    d.id = static_cast<uint32_t>(m.name);
    d.bounds = rfb::Rect(m.x, m.y, m.x + m.width, m.y + m.height);
    d.primary = m.primary;
    if (char* name = XGetAtomName(dpy, m.name)) {
      d.name = name;
      XFree(name);
    }
    list.push_back(d);
  }
  if (monitors) XRRFreeMonitors(monitors);
  return list;
}

DisplayList getDisplays(Display* dpy, int index, bool* anyActive) {
  DisplayList list = getActiveDisplays(dpy);
  if (anyActive) *anyActive = !list.empty();
  if (list.empty()) {
    // The screen itself stands in for a server that lists no monitor.
    DisplayInfo whole;
    whole.bounds = rootRect(dpy);
    whole.primary = true;
    whole.name = "screen";
    list.push_back(whole);
  }
  // An index outside the list keeps every display: with two displays, 1 gives the second alone,
  // while -1 and 2 give both.
  if (index >= 0 && index < static_cast<int>(list.size()))
    list = DisplayList{list[static_cast<size_t>(index)]};
  return list;
}

rfb::Rect displaysBounds(const DisplayList& displays) {
  rfb::Rect all;
  for (const DisplayInfo& d : displays) {
    // An empty rectangle would otherwise stretch the union to its corner. Bounds (0,0)-(1920,1080)
    // and (1920,0)-(3200,1024) give (0,0)-(3200,1080).
    if (d.bounds.isEmpty()) continue;
    if (all.isEmpty()) {
      all = d.bounds;
    } else {
      all = rfb::Rect(std::min(all.tl.x, d.bounds.tl.x), std::min(all.tl.y, d.bounds.tl.y),
                      std::max(all.br.x, d.bounds.br.x), std::max(all.br.y, d.bounds.br.y));
    }
  }
  return all;
}

Image::Image(int width, int height, int bitsPerPixel, int bitsPerComponent, int bytesPerRow,
             const uint8_t* data, size_t dataSize)
    : width_(width),
      height_(height),
      bitsPerPixel_(bitsPerPixel),
      bitsPerComponent_(bitsPerComponent),
      bytesPerRow_(bytesPerRow),
      data_(data),
      dataSize_(dataSize) {}

Image::Image(XImage* owned)
    : width_(owned->width),
      height_(owned->height),
      bitsPerPixel_(owned->bits_per_pixel),
      bitsPerComponent_(owned->depth / 3),
      bytesPerRow_(owned->bytes_per_line),
      data_(reinterpret_cast<const uint8_t*>(owned->data)),
      dataSize_(owned->height > 0 ? size_t(owned->bytes_per_line) * size_t(owned->height - 1) +
                                        size_t(owned->width) * size_t(owned->bits_per_pixel / 8)
                                  : 0),
      ximage_(owned) {}

Image::~Image() {
  // This also frees the pixels that data_ points to. A borrowed image has no ximage_ and frees
  // nothing.
  if (ximage_) XDestroyImage(ximage_);
}

std::unique_ptr<Image> displayImage(Display* dpy, const DisplayInfo& display,
                                    const rfb::Rect& rect) {
  const rfb::Rect global = rect.translate(display.bounds.tl);
  // XGetImage of anything outside the root window is an X error, which
  // would end the process through the default handler.
  if (global.isEmpty() || !rootRect(dpy).encloses(global)) return nullptr;
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), global.tl.x, global.tl.y,
                            static_cast<unsigned>(global.width()),
                            static_cast<unsigned>(global.height()), AllPlanes, ZPixmap);
  if (!image) return nullptr;
  return std::make_unique<Image>(image);
}

int probeDisplayCapture(Display* dpy, const DisplayInfo& display) {
  std::unique_ptr<Image> image = displayImage(dpy, display, rfb::Rect(0, 0, 1, 1));
  return image ? image->width() : 1;
}

std::unique_ptr<Image> imageFromPixelBuffer(const rfb::PixelBuffer& pb, const rfb::Rect& rect) {
  int32_t stride = 0;
  const uint8_t* data = pb.getPixelsR(rect, &stride);
  const rfb::PixelFormat& pf = pb.getPf();
  const int bytesPerPixel = pf.bpp / 8;
  const int width = rect.width(), height = rect.height();
  // The stride counts pixels, not bytes. With 4 bytes per pixel, stride 1024 and a 100 by 2
  // rectangle the size is 4 * (1024 + 100) = 4496.
  const size_t size =
      height > 0 ? size_t(bytesPerPixel) * (size_t(stride) * size_t(height - 1) + size_t(width))
                 : 0;
  return std::make_unique<Image>(width, height, pf.bpp, pf.depth / 3, bytesPerPixel * stride, data,
                                 size);
}

}  // namespace os
