#include "svr/XShmImage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace svr {

namespace {

plat::LogSrc vlog("XCapture");

std::atomic<uint64_t> gXErrors{0};

int countXError(Display* dpy, XErrorEvent* e) {
  gXErrors++;
  char text[128] = "";
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  vlog.debug("X error %s (request %d.%d)", text, e->request_code, e->minor_code);
  return 0;
}

}  // namespace

Display* openXDisplay(const char* name) {
  static std::once_flag once;
  std::call_once(once, [] {
    // The threaded capture talks to the server from a thread of its own.
    XInitThreads();
    XSetErrorHandler(countXError);
  });
  Display* dpy = XOpenDisplay(name);
  if (!dpy) throw plat::Exception(1, "Can't open display %s", name ? name : XDisplayName(nullptr));
  return dpy;
}

uint64_t xErrorCount() { return gXErrors.load(); }

struct XShmImage::Segment {
  XShmSegmentInfo info{};
  bool attached = false;
};

XShmImage::XShmImage(Display* dpy, int width, int height)
    : dpy_(dpy), width_(width), height_(height), shm_(std::make_unique<Segment>()) {
  try {
    setUp();
  } catch (...) {
    release();
    throw;
  }
}

void XShmImage::setUp() {
  if (!XShmQueryExtension(dpy_)) throw plat::Exception("MIT-SHM extension missing");
  const int screen = DefaultScreen(dpy_);
  Visual* visual = DefaultVisual(dpy_, screen);
  image_ = XShmCreateImage(dpy_, visual, static_cast<unsigned>(DefaultDepth(dpy_, screen)), ZPixmap,
                           nullptr, &shm_->info, static_cast<unsigned>(width_),
                           static_cast<unsigned>(height_));
  if (!image_) throw plat::Exception("XShmCreateImage failed");
  if (image_->bits_per_pixel != 32 || image_->byte_order != LSBFirst ||
      image_->red_mask != 0xff0000 || image_->green_mask != 0xff00 || image_->blue_mask != 0xff)
    throw plat::Exception(1, "Unsupported screen format: %d bpp, depth %d", image_->bits_per_pixel,
                          image_->depth);
  // The pixels, then the scratch rows of a rectangle narrower than them.
  const size_t bytes = size_t(width_) * size_t(height_) * 4 * 2;
  shm_->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shm_->info.shmid < 0) throw plat::SystemException("shmget", errno);
  void* address = shmat(shm_->info.shmid, nullptr, 0);
  const int err = errno;
  // Marked for removal now: it goes when the server and this process have
  // both detached, however the process ends.
  shmctl(shm_->info.shmid, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) throw plat::SystemException("shmat", err);
  shm_->info.shmaddr = static_cast<char*>(address);
  shm_->info.readOnly = False;
  pixels_ = reinterpret_cast<uint8_t*>(shm_->info.shmaddr);
  scratch_ = pixels_ + size_t(width_) * size_t(height_) * 4;
  image_->data = shm_->info.shmaddr;
  const uint64_t errors = xErrorCount();
  if (!XShmAttach(dpy_, &shm_->info)) throw plat::Exception("XShmAttach failed");
  shm_->attached = true;
  XSync(dpy_, False);
  if (xErrorCount() != errors) throw plat::Exception("XShmAttach failed");
}

XShmImage::~XShmImage() { release(); }

void XShmImage::release() {
  if (shm_->attached) {
    XShmDetach(dpy_, &shm_->info);
    XSync(dpy_, False);
    shm_->attached = false;
  }
  if (image_) {
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
  }
  if (shm_->info.shmaddr) shmdt(shm_->info.shmaddr);
  shm_->info.shmaddr = nullptr;
  pixels_ = scratch_ = nullptr;
}

bool XShmImage::grab(const rfb::Rect& r, plat::Point origin) {
  if (r.isEmpty()) return true;
  const bool inPlace = r.width() == width_;
  uint8_t* dst = inPlace ? pixels_ + size_t(r.tl.y) * size_t(width_) * 4 : scratch_;
  image_->data = reinterpret_cast<char*>(dst);
  image_->width = r.width();
  image_->height = r.height();
  image_->bytes_per_line = r.width() * 4;
  // An error reply makes the call fail; the handler only counts it.
  const Bool ok = XShmGetImage(dpy_, DefaultRootWindow(dpy_), image_, r.tl.x + origin.x,
                               r.tl.y + origin.y, AllPlanes);
  image_->data = shm_->info.shmaddr;
  image_->width = width_;
  image_->height = height_;
  image_->bytes_per_line = width_ * 4;
  if (!ok) return false;
  if (!inPlace) {
    const size_t row = size_t(r.width()) * 4;
    for (int y = 0; y < r.height(); y++)
      memcpy(pixels_ + (size_t(r.tl.y + y) * size_t(width_) + size_t(r.tl.x)) * 4,
             scratch_ + size_t(y) * row, row);
  }
  return true;
}

}  // namespace svr
