#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/Point.h"
#include "zitherWrapper/ZitherPixelBufferProvider.h"
#include "zitherWrapper/ZitherTexture.h"

namespace ztw {

// A pixel source and the texture over it, for one window. Deleting it parks
// both with the TextureDestroyer until the engine has let the texture go;
// a source is never resized once its texture id has been announced (make a
// new one instead).
class PixelBufferTexture {
 public:
  PixelBufferTexture(std::unique_ptr<ZitherPixelBufferProvider> source,
                     std::unique_ptr<ZitherTexture> texture, int64_t windowId);
  PixelBufferTexture(const PixelBufferTexture&) = delete;
  PixelBufferTexture& operator=(const PixelBufferTexture&) = delete;
  ~PixelBufferTexture();

  int64_t textureId() const { return texture_->textureId(); }
  void frameAvailable() { texture_->frameAvailable(); }
  void frameDamaged(int32_t x, int32_t y, int32_t width, int32_t height) {
    texture_->frameDamaged(x, y, width, height);
  }
  ZitherPixelBufferProvider::Bytes& pixels() { return source_->pixels(); }
  plat::Point size() const { return source_->size(); }
  void setSize(int32_t width, int32_t height) { source_->setSize(width, height); }
  void borrow(const uint8_t* data, int32_t width, int32_t height, int segment = -1) {
    source_->borrow(data, width, height, segment);
  }
  bool borrowed() const { return source_->borrowed(); }
  int64_t windowId() const { return windowId_; }

 private:
  int64_t windowId_;
  std::unique_ptr<ZitherPixelBufferProvider> source_;
  std::unique_ptr<ZitherTexture> texture_;
};

}  // namespace ztw
