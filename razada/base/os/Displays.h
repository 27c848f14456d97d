#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rfb/Rect.h"

struct _XDisplay;
struct _XImage;

namespace rfb {
class PixelBuffer;
}

namespace os {

// One monitor of the X screen (RandR 1.5), in root-window coordinates. The
// identifier is the monitor's name atom.
struct DisplayInfo {
  uint32_t id = 0;
  rfb::Rect bounds;
  bool primary = false;
  std::string name;
};

using DisplayList = std::vector<DisplayInfo>;

// The active monitors in the server's order; throws "XRRGetMonitors() failed"
// when RandR is missing or answers nothing.
DisplayList getActiveDisplays(_XDisplay* dpy);
// As getActiveDisplays, but an empty list becomes the whole screen as one
// monitor, and an index from 0 up to the count keeps only that monitor.
// anyActive, when given, tells whether the server listed any.
DisplayList getDisplays(_XDisplay* dpy, int index, bool* anyActive = nullptr);
// The union of the non-empty bounds; (0, 0, 0, 0) for none.
rfb::Rect displaysBounds(const DisplayList& displays);

// Pixels of an image in memory: rows bytesPerRow apart, bitsPerPixel / 8
// bytes a pixel. Either owns an X image or views someone else's memory.
class Image {
 public:
  Image(int width, int height, int bitsPerPixel, int bitsPerComponent, int bytesPerRow,
        const uint8_t* data, size_t dataSize);
  explicit Image(_XImage* owned);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int bitsPerPixel() const { return bitsPerPixel_; }
  int bitsPerComponent() const { return bitsPerComponent_; }
  int bytesPerRow() const { return bytesPerRow_; }
  const uint8_t* data() const { return data_; }
  // From the first pixel to the end of the last row's pixels.
  size_t dataSize() const { return dataSize_; }

 private:
  int width_, height_, bitsPerPixel_, bitsPerComponent_, bytesPerRow_;
  const uint8_t* data_;
  size_t dataSize_;
  _XImage* ximage_ = nullptr;
};

// The rectangle (relative to the monitor's top-left) of the monitor, read
// with XGetImage; null when the server cannot give it (outside the screen).
std::unique_ptr<Image> displayImage(_XDisplay* dpy, const DisplayInfo& display,
                                    const rfb::Rect& rect);
// Pixels per point of the monitor: the width of an image of its 1x1 top-left,
// 1 when none can be made.
int probeDisplayCapture(_XDisplay* dpy, const DisplayInfo& display);
// A view of the rectangle of the buffer without a copy; the buffer must
// outlive it and the rectangle lie inside it.
std::unique_ptr<Image> imageFromPixelBuffer(const rfb::PixelBuffer& pb, const rfb::Rect& rect);

}  // namespace os
