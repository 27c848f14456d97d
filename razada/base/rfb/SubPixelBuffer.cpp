#include "rfb/SubPixelBuffer.h"

#include "plat/Assert.h"

namespace rfb {

SubPixelBuffer::SubPixelBuffer(const PixelBuffer& source, const Rect& r, bool rebase)
    : PixelBuffer(source.getPf(), Rect(), source.getColourMap()), source_(source) {
  if (rebase) origin_ = r.tl;
  rect_ = r.intersect(source.getRect()).translate(plat::Point(-origin_.x, -origin_.y));
}

SubPixelBuffer::~SubPixelBuffer() = default;

const uint8_t* SubPixelBuffer::getPixelsR(const Rect& r, int32_t* stride) const {
  if (r.isEmpty()) return nullptr;
  PLAT_ASSERTF(rect_.encloses(r), "getPixelsR out of bounds: %s outside %s", r.text().c_str(),
               rect_.text().c_str());
  return source_.getPixelsR(r.translate(origin_), stride);
}

}  // namespace rfb
