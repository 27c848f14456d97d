#include "SharedPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace host {

std::unique_ptr<SharedPicture> SharedPicture::create(Display* display, int width, int height) {
  if (!display || width <= 0 || height <= 0) return nullptr;
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(display, &major, &minor, &pixmaps) || !pixmaps ||
      XShmPixmapFormat(display) != ZPixmap)
    return nullptr;
  XVisualInfo info;
  const int screen = DefaultScreen(display);
  if (!XMatchVisualInfo(display, screen, 24, TrueColor, &info) || info.red_mask != 0xff0000 ||
      info.green_mask != 0xff00 || info.blue_mask != 0xff)
    return nullptr;
  // Depth 24 is 32 bits a pixel wherever the visual's masks are these.
  std::unique_ptr<SharedPicture> p(new SharedPicture);
  p->display_ = display;
  p->width_ = width;
  p->height_ = height;
  p->segment_ = shmget(IPC_PRIVATE, static_cast<size_t>(width) * height * 4, IPC_CREAT | 0600);
  if (p->segment_ < 0) return nullptr;
  void* at = shmat(p->segment_, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(p->segment_, IPC_RMID, nullptr);
    p->segment_ = -1;
    return nullptr;
  }
  p->data_ = static_cast<uint8_t*>(at);
  XShmSegmentInfo seg{};
  seg.shmid = p->segment_;
  seg.shmaddr = static_cast<char*>(at);
  seg.readOnly = False;
  // A server on another machine refuses the segment: trapped, not fatal.
  GdkDisplay* gdk = gdk_x11_lookup_xdisplay(display);
  if (gdk) gdk_x11_display_error_trap_push(gdk);
  Status attached = XShmAttach(display, &seg);
  XSync(display, False);
  bool failed = gdk ? gdk_x11_display_error_trap_pop(gdk) != 0 : false;
  // Gone once both sides let go.
  shmctl(p->segment_, IPC_RMID, nullptr);
  if (!attached || failed) return nullptr;
  p->attached_ = true;
  p->seg_ = seg.shmseg;
  if (gdk) gdk_x11_display_error_trap_push(gdk);
  p->pixmap_ = XShmCreatePixmap(display, RootWindow(display, screen), seg.shmaddr, &seg,
                                static_cast<unsigned>(width), static_cast<unsigned>(height), 24);
  XSync(display, False);
  if (gdk && gdk_x11_display_error_trap_pop(gdk) != 0) {
    p->pixmap_ = 0;
    return nullptr;
  }
  p->surface_ = cairo_xlib_surface_create(display, p->pixmap_, info.visual, width, height);
  if (cairo_surface_status(p->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
  return p;
}

SharedPicture::~SharedPicture() {
  if (surface_) cairo_surface_destroy(surface_);
  if (pixmap_) XFreePixmap(display_, pixmap_);
  if (attached_) {
    XShmSegmentInfo seg{};
    seg.shmseg = seg_;
    seg.shmid = segment_;
    seg.shmaddr = reinterpret_cast<char*>(data_);
    XShmDetach(display_, &seg);
    // The server lets go of the segment before it is unmapped here.
    XSync(display_, False);
  }
  if (data_) shmdt(data_);
}

void SharedPicture::changed(int x, int y, int width, int height) {
  cairo_surface_mark_dirty_rectangle(surface_, x, y, width, height);
}

}  // namespace host
