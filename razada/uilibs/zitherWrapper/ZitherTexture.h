#pragma once

#include <cstdint>

namespace ztw {

// A texture of one window's engine.
class ZitherTexture {
 public:
  ZitherTexture() = default;
  ZitherTexture(const ZitherTexture&) = delete;
  ZitherTexture& operator=(const ZitherTexture&) = delete;
  virtual ~ZitherTexture();

  // The id the engine gave at registration; the interface draws by it.
  virtual int64_t textureId() const = 0;
  // New pixels are ready: the engine will read the current frame.
  virtual void frameAvailable() = 0;
  // Only that rectangle (texture pixels) of the new frame changed.
  virtual void frameDamaged(int32_t x, int32_t y, int32_t width, int32_t height) {
    frameAvailable();
  }
};

}  // namespace ztw
