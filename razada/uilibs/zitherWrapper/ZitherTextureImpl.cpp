#include "zitherWrapper/ZitherTextureImpl.h"

namespace ztw {

ZitherTextureImpl::ZitherTextureImpl(const rfb::PixelBufferDataProvider* source,
                                     EngineLinkPtr engine)
    : frame_(source), engine_(std::move(engine)) {
  if (engine_ && engine_->textures) id_ = engine_->textures->registerTexture(&frame_);
}

ZitherTextureImpl::~ZitherTextureImpl() = default;

void ZitherTextureImpl::frameAvailable() {
  if (engine_ && engine_->textures && id_ >= 0) engine_->textures->markFrameAvailable(id_);
}

void ZitherTextureImpl::frameDamaged(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (engine_ && engine_->textures && id_ >= 0)
    engine_->textures->markFrameDamaged(id_, x, y, width, height);
}

void ZitherTextureImpl::setReleaseCallback(std::function<void()> release) {
  frame_.release = std::move(release);
}

void ZitherTextureImpl::Frame::unregistered() {
  // The callback usually deletes the texture that owns this object: take it
  // out first and touch nothing afterwards.
  std::function<void()> run = std::move(release);
  release = nullptr;
  if (run) run();
}

}  // namespace ztw
