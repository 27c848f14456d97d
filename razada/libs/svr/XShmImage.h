#pragma once

#include <cstdint>
#include <memory>

#include "rfb/Rect.h"

struct _XDisplay;
struct xcb_connection_t;

namespace svr {

// Opens a connection to the X display (null: $DISPLAY) with the capture's
// error handler; throws when it cannot. X errors are counted, not fatal.
_XDisplay* openXDisplay(const char* name);
// X errors seen so far in this process.
uint64_t xErrorCount();

// Where a capture's pixels go: memory the caller keeps, rows stride pixels
// apart. When fd is a segment's (the memory mapped from it at offset), the
// X server is handed the segment and writes into the memory itself.
struct CaptureTarget {
  uint8_t* pixels = nullptr;
  int32_t stride = 0;
  int fd = -1;
  uint64_t offset = 0;
};

// Reads rectangles of the root window into a target through MIT-SHM, on an
// X connection of its own. With MIT-SHM 1.2 and a target segment, a
// rectangle of whole target rows lands in place; any other goes through a
// scratch segment the server writes and is copied from there.
class XShmImage {
 public:
  // dpyName null means $DISPLAY. Throws "MIT-SHM extension missing" when the
  // server has none, and when the screen's pixels are not 32-bit BGRX.
  XShmImage(const char* dpyName, int width, int height, const CaptureTarget& target);
  ~XShmImage();
  XShmImage(const XShmImage&) = delete;
  XShmImage& operator=(const XShmImage&) = delete;

  int width() const { return width_; }
  // A rectangle as wide as the image lands in place.
  bool rowsInPlace() const { return direct_ && width_ == target_.stride; }

  // Reads r (in this image's coordinates, inside it) from the root window,
  // where the image's (0, 0) lies at origin; false on an X error.
  bool grab(const rfb::Rect& r, plat::Point origin);

 private:
  void setUp(const char* dpyName);
  void attachTarget();
  void attachScratch(bool byFd);
  void release();
  bool getImage(const rfb::Rect& r, plat::Point origin, uint32_t seg, uint64_t offset);

  int width_, height_;
  CaptureTarget target_;
  xcb_connection_t* c_ = nullptr;
  uint32_t root_ = 0;
  uint32_t targetSeg_ = 0, scratchSeg_ = 0;
  bool direct_ = false;
  uint8_t* scratch_ = nullptr;
  size_t scratchBytes_ = 0;
  bool scratchSysV_ = false;
};

}  // namespace svr
