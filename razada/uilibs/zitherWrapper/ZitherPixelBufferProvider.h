#pragma once

#include <cstdint>
#include <vector>

#include "rfb/PixelBufferDataProvider.h"

namespace ztw {

// Pixels owned for one texture: the caller sizes the bytes to width * height
// * 4, sets the size and draws straight into them.
class ZitherPixelBufferProvider : public rfb::PixelBufferDataProvider {
 public:
  ZitherPixelBufferProvider();
  ~ZitherPixelBufferProvider() override;

  plat::Point size() const override { return size_; }
  const uint8_t* data() const override { return pixels_.data(); }

  std::vector<uint8_t>& pixels() { return pixels_; }
  void setSize(int32_t width, int32_t height) { size_ = plat::Point(width, height); }

 private:
  std::vector<uint8_t> pixels_;
  plat::Point size_;
};

}  // namespace ztw
