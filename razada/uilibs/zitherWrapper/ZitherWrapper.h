#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "plat/String.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/PixelBufferTexture.h"
#include "zitherWrapper/ZitherTexture.h"

namespace rfb {
class PixelBufferDataProvider;
}

namespace ztw {

// The native side's one gateway to the interface engines, one engine per
// window (the main window is 0). Installed by the host at start-up.
class ZitherWrapper {
 public:
  // The installed wrapper; a missing one is a fault in the start-up order.
  static ZitherWrapper& inst();
  static void setInst(ZitherWrapper* wrapper);

  ZitherWrapper() = default;
  ZitherWrapper(const ZitherWrapper&) = delete;
  ZitherWrapper& operator=(const ZitherWrapper&) = delete;
  virtual ~ZitherWrapper();

  virtual std::unique_ptr<CallableChannel> makeCallableChannel(const plat::String& name,
                                                               int64_t windowId) = 0;
  virtual std::unique_ptr<CallbackChannel> makeCallbackChannel(const plat::String& name,
                                                               int64_t windowId) = 0;
  // A texture over the caller's source, which must outlive it.
  virtual std::unique_ptr<ZitherTexture> makeTexture(const rfb::PixelBufferDataProvider* source,
                                                     int64_t windowId) = 0;
  virtual std::unique_ptr<PixelBufferTexture> makeTextureWithProvider(int64_t windowId) = 0;
  // Asks the window's engine to let the texture go; release runs once it has.
  virtual void unregisterTexture(ZitherTexture* texture, int64_t textureId,
                                 std::function<void()> release, int64_t windowId) = 0;
};

}  // namespace ztw
