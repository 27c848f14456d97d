/*
 * Joins a pixel source and its texture for one window; on destruction both move to the
 * TextureDestroyer, leaving the members nothing to delete themselves.
 */
#include "zitherWrapper/PixelBufferTexture.h"

#include "zitherWrapper/TextureDestroyer.h"

namespace ztw {

PixelBufferTexture::PixelBufferTexture(std::unique_ptr<ZitherPixelBufferProvider> source,
                                       std::unique_ptr<ZitherTexture> texture, int64_t windowId)
    : windowId_(windowId), source_(std::move(source)), texture_(std::move(texture)) {}

PixelBufferTexture::~PixelBufferTexture() {
  TextureDestroyer::instance().destroyTexture(std::move(source_), std::move(texture_), windowId_);
}

}  // namespace ztw
