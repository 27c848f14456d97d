#pragma once

#include <cstdint>

#include "plat/Point.h"

namespace rfb {

// Pixels that an interface engine shows as a texture: 4 bytes a pixel (blue,
// green, red, alpha in memory order), rows of width * 4 bytes without gaps.
class PixelBufferDataProvider {
 public:
  virtual ~PixelBufferDataProvider() = default;
  // Width in x, height in y.
  virtual plat::Point size() const = 0;
  virtual const uint8_t* data() const = 0;
};

}  // namespace rfb
