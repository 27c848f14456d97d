#include "rfb/PixelBuffer.h"

#include "rfb/PixelCopy.h"
#include "rfb/Region.h"

namespace rfb {

PixelBuffer::~PixelBuffer() = default;

void PixelBuffer::getImage(void* dst, const Rect& r, int32_t dstStride) const {
  int32_t srcStride;
  const uint8_t* src = getPixelsR(r, &srcStride);
  copyRows(src, static_cast<uint8_t*>(dst), r.size(), format_.bpp / 8, srcStride,
           dstStride ? dstStride : r.width());
}

void PixelBuffer::grabRect() { grabRegion(Region(rect_)); }

}  // namespace rfb
