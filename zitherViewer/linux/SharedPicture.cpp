#include "SharedPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <cairo-xlib-xrender.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

namespace host {

namespace {

// The visual of depth 24 whose pixels are the bytes blue, green, red,
// unused: 32 bits a pixel wherever its masks are these.
bool bgrVisual(Display* display, XVisualInfo& info) {
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(display, &major, &minor, &pixmaps) || !pixmaps ||
      XShmPixmapFormat(display) != ZPixmap)
    return false;
  return XMatchVisualInfo(display, DefaultScreen(display), 24, TrueColor, &info) &&
         info.red_mask == 0xff0000 && info.green_mask == 0xff00 && info.blue_mask == 0xff;
}

bool sharedPixmaps(Display* display) {
  int major = 0, minor = 0;
  Bool pixmaps = False;
  return XShmQueryVersion(display, &major, &minor, &pixmaps) && pixmaps &&
         XShmPixmapFormat(display) == ZPixmap;
}

// A segment of this many bytes, mapped here; null where none can be made.
uint8_t* newSegment(size_t bytes, int& segment) {
  segment = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment < 0) return nullptr;
  void* at = shmat(segment, nullptr, 0);
  // Gone once both sides let go.
  shmctl(segment, IPC_RMID, nullptr);
  return at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<uint8_t*>(at);
}

}  // namespace

std::unique_ptr<SharedPicture> SharedPicture::createWithAlpha(Display* display, int width,
                                                              int height) {
  if (!display || width <= 0 || height <= 0 || !sharedPixmaps(display)) return nullptr;
  XRenderPictFormat* format = XRenderFindStandardFormat(display, PictStandardARGB32);
  if (!format) return nullptr;
  int segment = -1;
  uint8_t* at = newSegment(static_cast<size_t>(width) * height * 4, segment);
  if (!at) return nullptr;
  std::unique_ptr<SharedPicture> p(new SharedPicture);
  p->owned_ = true;
  p->data_ = at;  // let go with the picture, attached or not
  p->capacity_ = int64_t{width} * height;
  p->alphaFormat_ = format;
  if (!p->attach(display, nullptr, segment, at, width, height)) return nullptr;
  return p;
}

std::unique_ptr<SharedPicture> SharedPicture::create(Display* display, int width, int height,
                                                     int64_t capacity) {
  XVisualInfo info;
  if (!display || width <= 0 || height <= 0 || !bgrVisual(display, info)) return nullptr;
  capacity = std::max(capacity, int64_t{width} * height);
  int segment = -1;
  uint8_t* at = newSegment(static_cast<size_t>(capacity) * 4, segment);
  if (!at) return nullptr;
  std::unique_ptr<SharedPicture> p(new SharedPicture);
  p->owned_ = true;
  p->data_ = at;
  p->capacity_ = capacity;
  if (!p->attach(display, info.visual, segment, at, width, height)) return nullptr;
  return p;
}

std::unique_ptr<SharedPicture> SharedPicture::over(Display* display, int segment, uint8_t* data,
                                                   int width, int height) {
  XVisualInfo info;
  if (!display || segment < 0 || !data || width <= 0 || height <= 0 || !bgrVisual(display, info))
    return nullptr;
  std::unique_ptr<SharedPicture> p(new SharedPicture);
  p->capacity_ = int64_t{width} * height;
  if (!p->attach(display, info.visual, segment, data, width, height)) return nullptr;
  return p;
}

bool SharedPicture::attach(Display* display, void* visual, int segment, uint8_t* data, int width,
                           int height) {
  display_ = display;
  visual_ = visual;
  segment_ = segment;
  data_ = data;
  XShmSegmentInfo seg{};
  seg.shmid = segment;
  seg.shmaddr = reinterpret_cast<char*>(data);
  seg.readOnly = False;
  // A server on another machine refuses the segment: trapped, not fatal.
  GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display);
  if (gdk) gdk_x11_display_error_trap_push(gdk);
  Status attached = XShmAttach(display, &seg);
  XSync(display, False);
  bool failed = gdk ? gdk_x11_display_error_trap_pop(gdk) != 0 : false;
  if (!attached || failed) return false;
  attached_ = true;
  seg_ = seg.shmseg;
  return makePixmap(width, height);
}

bool SharedPicture::makePixmap(int width, int height) {
  width_ = width;
  height_ = height;
  XShmSegmentInfo seg{};
  seg.shmseg = seg_;
  seg.shmid = segment_;
  seg.shmaddr = reinterpret_cast<char*>(data_);
  GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display_);
  if (gdk) gdk_x11_display_error_trap_push(gdk);
  pixmap_ = XShmCreatePixmap(display_, RootWindow(display_, DefaultScreen(display_)), seg.shmaddr,
                             &seg, static_cast<unsigned>(width), static_cast<unsigned>(height),
                             alphaFormat_ ? 32 : 24);
  XSync(display_, False);
  if (gdk && gdk_x11_display_error_trap_pop(gdk) != 0) {
    pixmap_ = 0;
    return false;
  }
  surface_ = alphaFormat_ ? cairo_xlib_surface_create_with_xrender_format(
                                display_, pixmap_, DefaultScreenOfDisplay(display_),
                                static_cast<XRenderPictFormat*>(alphaFormat_), width, height)
                          : cairo_xlib_surface_create(display_, pixmap_,
                                                      static_cast<Visual*>(visual_), width, height);
  return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
}

void SharedPicture::freePixmap() {
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  if (pixmap_) XFreePixmap(display_, pixmap_);
  pixmap_ = 0;
}

bool SharedPicture::reshape(int width, int height) {
  if (!attached_ || width <= 0 || height <= 0 || int64_t{width} * height > capacity_) return false;
  if (width == width_ && height == height_) return true;
  freePixmap();
  return makePixmap(width, height);
}

SharedPicture::~SharedPicture() {
  freePixmap();
  if (attached_) {
    XShmSegmentInfo seg{};
    seg.shmseg = seg_;
    seg.shmid = segment_;
    seg.shmaddr = reinterpret_cast<char*>(data_);
    XShmDetach(display_, &seg);
    // The server lets go of the segment before it is unmapped here.
    XSync(display_, False);
  }
  if (owned_ && data_) shmdt(data_);
}

void SharedPicture::changed(int x, int y, int width, int height) {
  if (surface_) cairo_surface_mark_dirty_rectangle(surface_, x, y, width, height);
}

}  // namespace host
