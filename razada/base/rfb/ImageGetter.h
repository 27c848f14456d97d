#pragma once

#include <cstdint>

#include "rfb/Rect.h"

namespace rfb {

// A source of pixel rectangles.
class ImageGetter {
 public:
  virtual ~ImageGetter() = default;
  // Copies r into dst, whose rows lie dstStride pixels apart (0: r's width).
  virtual void getImage(void* dst, const Rect& r, int32_t dstStride = 0) const = 0;
};

}  // namespace rfb
