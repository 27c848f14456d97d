#pragma once

#include <cstdint>
#include <memory>

#include "rfb/Rect.h"

struct _XDisplay;
struct _XImage;

namespace svr {

// Opens a connection to the X display (null: $DISPLAY) with the capture's
// error handler; throws when it cannot. X errors are counted, not fatal.
_XDisplay* openXDisplay(const char* name);
// X errors seen so far in this process.
uint64_t xErrorCount();

// Pixels of a display-sized rectangle in a System V segment the X server
// writes into (MIT-SHM), rows width pixels apart, with room behind them for
// one rectangle of any width, so a capture of full rows lands in place.
class XShmImage {
 public:
  // Throws "MIT-SHM extension missing" when the server has none, and when the
  // screen's pixels are not 32-bit BGRX.
  XShmImage(_XDisplay* dpy, int width, int height);
  ~XShmImage();
  XShmImage(const XShmImage&) = delete;
  XShmImage& operator=(const XShmImage&) = delete;

  uint8_t* pixels() const { return pixels_; }
  int width() const { return width_; }

  // Reads r (in this image's coordinates, inside it) from the root window,
  // where the image's (0, 0) lies at origin; false on an X error.
  bool grab(const rfb::Rect& r, plat::Point origin);

 private:
  void setUp();
  void release();

  _XDisplay* dpy_;
  int width_, height_;
  _XImage* image_ = nullptr;
  struct Segment;
  std::unique_ptr<Segment> shm_;
  uint8_t* pixels_ = nullptr;
  uint8_t* scratch_ = nullptr;
};

}  // namespace svr
