#include "svr/XShmImage.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace svr {

namespace {

// Descriptors pass only over a local socket: sent over TCP they make xcb
// shut the connection down, whatever version the server reports.
bool overLocalSocket(xcb_connection_t* c) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  return getsockname(xcb_get_file_descriptor(c), reinterpret_cast<sockaddr*>(&a), &n) == 0 &&
         a.ss_family == AF_UNIX;
}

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

XShmImage::XShmImage(const char* dpyName, int width, int height, const CaptureTarget& target)
    : width_(width), height_(height), target_(target) {
  try {
    setUp(dpyName);
  } catch (...) {
    release();
    throw;
  }
}

XShmImage::~XShmImage() { release(); }

void XShmImage::setUp(const char* dpyName) {
  c_ = xcb_connect(dpyName, nullptr);
  if (xcb_connection_has_error(c_))
    throw plat::Exception(1, "Can't open display %s", dpyName ? dpyName : XDisplayName(nullptr));
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_shm_id);
  if (!ext || !ext->present) throw plat::Exception("MIT-SHM extension missing");
  xcb_shm_query_version_reply_t* version =
      xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr);
  if (!version) throw plat::Exception("MIT-SHM extension missing");
  // 1.2 takes segments as file descriptors.
  const bool byFd = (version->major_version > 1 ||
                     (version->major_version == 1 && version->minor_version >= 2)) &&
                    overLocalSocket(c_);
  free(version);

  const xcb_setup_t* setup = xcb_get_setup(c_);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  root_ = screen->root;
  int bpp = 0;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == screen->root_depth) bpp = f.data->bits_per_pixel;
  const xcb_visualtype_t* visual = nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) {
        visual = v.data;
        break;
      }
  if (bpp != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || !visual ||
      visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
    throw plat::Exception(1, "Unsupported screen format: %d bpp, depth %d", bpp,
                          screen->root_depth);
  if (byFd && target_.fd >= 0) attachTarget();
  if (!direct_)
    vlog.debug("Capture through a copy: MIT-SHM %s", byFd ? "refused the segment" : "before 1.2");
  attachScratch(byFd);
}

void XShmImage::attachTarget() {
  // xcb closes the descriptor it sends.
  const int fd = fcntl(target_.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  const uint32_t seg = xcb_generate_id(c_);
  xcb_generic_error_t* e = xcb_request_check(c_, xcb_shm_attach_fd_checked(c_, seg, fd, 0));
  if (e) {
    free(e);
    return;
  }
  targetSeg_ = seg;
  direct_ = true;
}

void XShmImage::attachScratch(bool byFd) {
  scratchBytes_ = size_t(width_) * size_t(height_) * 4;
  const uint32_t seg = xcb_generate_id(c_);
  xcb_generic_error_t* e = nullptr;
  if (byFd) {
    const int fd = memfd_create("qtmcapture", MFD_CLOEXEC);
    if (fd < 0) throw plat::SystemException("memfd_create", errno);
    void* p = ftruncate(fd, off_t(scratchBytes_)) == 0
                  ? mmap(nullptr, scratchBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
    const int err = errno;
    if (p == MAP_FAILED) {
      close(fd);
      throw plat::SystemException("mmap", err);
    }
    scratch_ = static_cast<uint8_t*>(p);
    e = xcb_request_check(c_, xcb_shm_attach_fd_checked(c_, seg, fd, 0));
  } else {
    const int id = shmget(IPC_PRIVATE, scratchBytes_, IPC_CREAT | 0600);
    if (id < 0) throw plat::SystemException("shmget", errno);
    void* address = shmat(id, nullptr, 0);
    const int err = errno;
    // Marked for removal now: it goes when the server and this process have
    // both detached, however the process ends.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) throw plat::SystemException("shmat", err);
    scratch_ = static_cast<uint8_t*>(address);
    scratchSysV_ = true;
    e = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, uint32_t(id), 0));
  }
  if (e) {
    free(e);
    throw plat::Exception("XShmAttach failed");
  }
  scratchSeg_ = seg;
}

void XShmImage::release() {
  if (c_) {
    if (targetSeg_) xcb_shm_detach(c_, targetSeg_);
    if (scratchSeg_) xcb_shm_detach(c_, scratchSeg_);
    xcb_disconnect(c_);
    c_ = nullptr;
  }
  targetSeg_ = scratchSeg_ = 0;
  if (scratch_) {
    if (scratchSysV_)
      shmdt(scratch_);
    else
      munmap(scratch_, scratchBytes_);
    scratch_ = nullptr;
  }
}

bool XShmImage::getImage(const rfb::Rect& r, plat::Point origin, uint32_t seg, uint64_t offset) {
  xcb_generic_error_t* e = nullptr;
  xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
      c_,
      xcb_shm_get_image(c_, root_, int16_t(r.tl.x + origin.x), int16_t(r.tl.y + origin.y),
                        uint16_t(r.width()), uint16_t(r.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                        seg, uint32_t(offset)),
      &e);
  if (e) {
    gXErrors++;
    vlog.debug("X error %d on a capture of %s", e->error_code, r.text().c_str());
    free(e);
  }
  free(reply);
  return reply != nullptr;
}

bool XShmImage::grab(const rfb::Rect& r, plat::Point origin) {
  if (r.isEmpty()) return true;
  const size_t stride = size_t(target_.stride) * 4;
  if (rowsInPlace() && r.width() == width_)
    return getImage(r, origin, targetSeg_, target_.offset + size_t(r.tl.y) * stride);
  if (!getImage(r, origin, scratchSeg_, 0)) return false;
  const size_t row = size_t(r.width()) * 4;
  uint8_t* dst = target_.pixels + size_t(r.tl.y) * stride + size_t(r.tl.x) * 4;
  for (int y = 0; y < r.height(); y++) memcpy(dst + size_t(y) * stride, scratch_ + y * row, row);
  return true;
}

}  // namespace svr
