#include "rfb/SolidPixelBuffer.h"

#include "plat/Exception.h"
#include "rfb/PixelIo.h"

namespace rfb {

SolidPixelBuffer::SolidPixelBuffer(const PixelFormat& pf, const Rect& rect, const ColourMap* cm,
                                   uint32_t pixel)
    : PixelBuffer(pf, rect, cm), pixel_(pixel) {}

SolidPixelBuffer::~SolidPixelBuffer() = default;

void SolidPixelBuffer::setPixelValue(uint32_t pixel) {
  pixel_ = pixel;
  cache_.clear();
}

const uint8_t* SolidPixelBuffer::getPixelsR(const Rect& r, int32_t* stride) const {
  if (stride) *stride = r.width();
  const int bytes = format_.bpp / 8;
  int64_t need = r.isEmpty() ? 0 : int64_t(bytes) * r.width() * r.height();
  if (need > INT32_MAX)
    throw plat::Exception(1, "Solid pixel buffer cannot serve %s", r.text().c_str());
  if (need > cache_.size()) {
    cache_.assign(0, nullptr, int32_t(need));
    uint8_t* p = cache_.data();
    if (pixelio::supported(format_.bpp))
      for (int64_t i = 0; i < need; i += bytes) pixelio::store(p + i, bytes, pixel_);
  }
  return cache_.data();
}

}  // namespace rfb
