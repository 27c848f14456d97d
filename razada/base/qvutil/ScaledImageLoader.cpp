/*
 * Presents an inner image at a chosen size. Equal sizes go straight to the inner loader; otherwise
 * a temporary buffer wraps the image and a Scaler averages it into the caller's pixels.
 */
#include "qvutil/ScaledImageLoader.h"

#include "plat/Assert.h"
#include "qvutil/Scaler.h"
#include "rfb/ManagedPixelBuffer.h"

namespace qvutil {

ScaledImageLoader::~ScaledImageLoader() = default;

rfb::PixelFormat ScaledImageLoader::getPf() { return inner_->getPf(); }

void ScaledImageLoader::load(rfb::WritablePixelBuffer& pb, plat::Point pos) {
  if (inner_->getSize() == size_) {
    inner_->load(pb, pos);
    return;
  }
  PLAT_ASSERT(pb.getPf().equal(inner_->getPf()));
  rfb::ManagedPixelBuffer whole(inner_);
  int32_t stride = 0;
  uint8_t* p =
      pb.getPixelsRW(rfb::Rect(pos, plat::Point(pos.x + size_.x, pos.y + size_.y)), &stride);
  Scaler scaler;
  // The destination settings come before setSource, which picks the kernel from them.
  scaler.setDstPf(pb.getPf());
  scaler.setDstColourMap(pb.getColourMap());
  scaler.setDstSize(size_);
  scaler.setSource(&whole, false);
  scaler.getImage(p, rfb::Rect(size_), stride);
}

}  // namespace qvutil
