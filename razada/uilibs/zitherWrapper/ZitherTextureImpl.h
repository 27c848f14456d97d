#pragma once

#include <functional>

#include "zitherWrapper/EngineLink.h"
#include "zitherWrapper/EngineSeam.h"
#include "zitherWrapper/ZitherTexture.h"

namespace ztw {

// A texture over a pixel source the caller keeps alive, registered with one
// window's engine. Its destruction does not unregister it: that goes through
// the wrapper's unregisterTexture, and the texture is deleted only once the
// engine has let it go (TextureDestroyer).
class ZitherTextureImpl : public ZitherTexture {
 public:
  // An unknown window (null engine) gives a texture with id -1 that no
  // engine reads.
  ZitherTextureImpl(const rfb::PixelBufferDataProvider* source, EngineLinkPtr engine);
  ~ZitherTextureImpl() override;

  int64_t textureId() const override { return id_; }
  void frameAvailable() override;
  void frameDamaged(int32_t x, int32_t y, int32_t width, int32_t height) override;

  // Run once when the engine reports the texture unregistered.
  void setReleaseCallback(std::function<void()> release);

 private:
  // The object the engine holds; lives as long as the texture.
  class Frame : public EngineTexture {
   public:
    explicit Frame(const rfb::PixelBufferDataProvider* source) : source_(source) {}
    const rfb::PixelBufferDataProvider& source() const override { return *source_; }
    void unregistered() override;

    std::function<void()> release;

   private:
    const rfb::PixelBufferDataProvider* source_;
  };

  Frame frame_;
  EngineLinkPtr engine_;  // null for an unknown window
  int64_t id_ = -1;
};

}  // namespace ztw
