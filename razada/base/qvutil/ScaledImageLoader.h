#pragma once

#include "plat/Point.h"
#include "rfb/ImageLoader.h"

namespace qvutil {

// Another loader's image presented at another size, area-averaged when
// loaded. The inner loader is not owned.
class ScaledImageLoader : public rfb::ImageLoader {
 public:
  ScaledImageLoader(rfb::ImageLoader* inner, plat::Point size) : inner_(inner), size_(size) {}
  ~ScaledImageLoader() override;

  plat::Point getSize() override { return size_; }
  rfb::PixelFormat getPf() override;
  // pb must have the inner image's format.
  void load(rfb::WritablePixelBuffer& pb, plat::Point pos) override;

 private:
  rfb::ImageLoader* inner_;
  plat::Point size_;
};

}  // namespace qvutil
