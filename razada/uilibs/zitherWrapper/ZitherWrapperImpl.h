#pragma once

#include <map>

#include "zitherWrapper/EngineLink.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace ztw {

class BinaryMessenger;
class TextureRegistry;

// The host's wrapper over the engine seam. Each window's engine is filed
// under its id; a window that is forgotten takes its channels and textures
// with it (they go nowhere afterwards), so the engine can go too.
class ZitherWrapperImpl : public ZitherWrapper {
 public:
  // Files the main window's engine as window 0 and installs itself.
  ZitherWrapperImpl(BinaryMessenger* messenger, TextureRegistry* textures);
  ~ZitherWrapperImpl() override;

  void addWindow(int64_t windowId, BinaryMessenger* messenger, TextureRegistry* textures);
  // Forgets the window; window 0 forgets every window. The caller shuts the
  // window's engine down next, which lets go of its textures: one deleted
  // afterwards is freed at once.
  void removeWindow(int64_t windowId);
  bool hasWindow(int64_t windowId) const { return windows_.count(windowId) != 0; }

  std::unique_ptr<CallableChannel> makeCallableChannel(const plat::String& name,
                                                       int64_t windowId) override;
  std::unique_ptr<CallbackChannel> makeCallbackChannel(const plat::String& name,
                                                       int64_t windowId) override;
  std::unique_ptr<ZitherTexture> makeTexture(const rfb::PixelBufferDataProvider* source,
                                             int64_t windowId) override;
  std::unique_ptr<PixelBufferTexture> makeTextureWithProvider(int64_t windowId) override;
  void unregisterTexture(ZitherTexture* texture, int64_t textureId, std::function<void()> release,
                         int64_t windowId) override;

 private:
  EngineLinkPtr find(int64_t windowId) const;
  static void forget(EngineLink& link);

  std::map<int64_t, EngineLinkPtr> windows_;
};

}  // namespace ztw
