#pragma once

#include "plat/MBuf.h"
#include "rfb/PixelBuffer.h"

namespace rfb {

// Every pixel has one value; any rectangle can be read.
class SolidPixelBuffer : public PixelBuffer {
 public:
  SolidPixelBuffer(const PixelFormat& pf, const Rect& rect, const ColourMap* cm = nullptr,
                   uint32_t pixel = 0);
  ~SolidPixelBuffer() override;

  void setPixelValue(uint32_t pixel);
  uint32_t pixelValue() const { return pixel_; }
  // Rows are r's width apart; the memory is reused while it is large enough.
  const uint8_t* getPixelsR(const Rect& r, int32_t* stride) const override;

 private:
  mutable plat::MBuf cache_;
  uint32_t pixel_;
};

}  // namespace rfb
