#include "zitherWrapper/ZitherWrapperImpl.h"

#include "plat/Assert.h"
#include "zitherWrapper/CallableChannelImpl.h"
#include "zitherWrapper/CallbackChannelImpl.h"
#include "zitherWrapper/PixelBufferTexture.h"
#include "zitherWrapper/ZitherPixelBufferProvider.h"
#include "zitherWrapper/ZitherTextureImpl.h"

namespace ztw {

ZitherWrapperImpl::ZitherWrapperImpl(BinaryMessenger* messenger, TextureRegistry* textures) {
  addWindow(0, messenger, textures);
  setInst(this);
}

ZitherWrapperImpl::~ZitherWrapperImpl() { removeWindow(0); }

void ZitherWrapperImpl::forget(EngineLink& link) {
  link.messenger = nullptr;
  link.textures = nullptr;
}

void ZitherWrapperImpl::addWindow(int64_t windowId, BinaryMessenger* messenger,
                                  TextureRegistry* textures) {
  auto& slot = windows_[windowId];
  if (slot) forget(*slot);
  slot = std::make_shared<EngineLink>(EngineLink{messenger, textures});
}

void ZitherWrapperImpl::removeWindow(int64_t windowId) {
  if (windowId == 0) {
    for (auto& [id, link] : windows_) forget(*link);
    windows_.clear();
    return;
  }
  auto it = windows_.find(windowId);
  if (it == windows_.end()) return;
  forget(*it->second);
  windows_.erase(it);
}

EngineLinkPtr ZitherWrapperImpl::find(int64_t windowId) const {
  auto it = windows_.find(windowId);
  return it == windows_.end() ? nullptr : it->second;
}

std::unique_ptr<CallableChannel> ZitherWrapperImpl::makeCallableChannel(const plat::String& name,
                                                                        int64_t windowId) {
  return std::make_unique<CallableChannelImpl>(name, find(windowId));
}

std::unique_ptr<CallbackChannel> ZitherWrapperImpl::makeCallbackChannel(const plat::String& name,
                                                                        int64_t windowId) {
  return std::make_unique<CallbackChannelImpl>(name, find(windowId));
}

std::unique_ptr<ZitherTexture> ZitherWrapperImpl::makeTexture(
    const rfb::PixelBufferDataProvider* source, int64_t windowId) {
  return std::make_unique<ZitherTextureImpl>(source, find(windowId));
}

std::unique_ptr<PixelBufferTexture> ZitherWrapperImpl::makeTextureWithProvider(int64_t windowId) {
  auto source = std::make_unique<ZitherPixelBufferProvider>();
  auto texture = std::make_unique<ZitherTextureImpl>(source.get(), find(windowId));
  return std::make_unique<PixelBufferTexture>(std::move(source), std::move(texture), windowId);
}

void ZitherWrapperImpl::unregisterTexture(ZitherTexture* texture, int64_t textureId,
                                          std::function<void()> release, int64_t windowId) {
  // No engine holds a texture of a window that is gone (its engine let go
  // of everything as it shut down) or that never was: it goes at once.
  EngineLinkPtr link = find(windowId);
  if (!link || !link->textures || textureId < 0) {
    if (release) release();
    return;
  }
  auto* impl = dynamic_cast<ZitherTextureImpl*>(texture);
  PLAT_ASSERT(impl);
  impl->setReleaseCallback(std::move(release));
  link->textures->unregisterTexture(textureId);
}

}  // namespace ztw
