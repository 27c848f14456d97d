#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "plat/String.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/PixelBufferTexture.h"
#include "zitherWrapper/ZitherTexture.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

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
  // The channel of the name in every window of the process (the
  // multi-window manager must be installed).
  std::unique_ptr<MultiWindowCallableChannel> makeMultiWindowCallableChannel(
      const plat::String& name) {
    return std::make_unique<MultiWindowCallableChannel>(name);
  }
  std::unique_ptr<MultiWindowCallbackChannel> makeMultiWindowCallbackChannel(
      const plat::String& name) {
    return std::make_unique<MultiWindowCallbackChannel>(name);
  }
  // A texture over the caller's source, which must outlive it.
  virtual std::unique_ptr<ZitherTexture> makeTexture(const rfb::PixelBufferDataProvider* source,
                                                     int64_t windowId) = 0;
  virtual std::unique_ptr<PixelBufferTexture> makeTextureWithProvider(int64_t windowId) = 0;
  // Asks the window's engine to let the texture go; release runs once it has,
  // at once when no engine holds it.
  virtual void unregisterTexture(ZitherTexture* texture, int64_t textureId,
                                 std::function<void()> release, int64_t windowId) = 0;
};

}  // namespace ztw
