#pragma once

#include "plat/Point.h"
#include "rfb/PixelFormat.h"

namespace rfb {

class WritablePixelBuffer;

// An image that can be decoded into a pixel buffer.
class ImageLoader {
 public:
  virtual ~ImageLoader() = default;
  virtual plat::Point getSize() = 0;
  virtual PixelFormat getPf() = 0;
  // Decodes the whole image into pb with its top-left corner at pos.
  virtual void load(WritablePixelBuffer& pb, plat::Point pos) = 0;
};

}  // namespace rfb
