#pragma once

#include <cstdint>
#include <memory>

#include "plat/String.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace vwr {

// The channels of one session window (one window id): size, title and
// position requests and the texture announcements go to its interface; its
// size, moves, focus and closing come back, reach the surface's owner and
// are reported to the multi-window manager.
class ZitherSurfaceChannels {
 public:
  static constexpr const char* kDesktopWindowChannel = "com.tessaly.viewer/desktopWindow";
  static constexpr const char* kTextureInfoChannel = "com.tessaly.viewer/updateTexInfoCh";
  static constexpr const char* kWindowEventsChannel = "com.tessaly.viewer/windowEventsCh";
  // Client sizes from the interface beyond this are refused.
  static constexpr int32_t kMaxClientSide = 65536;

  // Hears the window's events; each may delete the channels' owner (and so
  // the channels): they touch nothing of theirs afterwards.
  class Owner {
   public:
    virtual ~Owner();
    virtual void clientSizeChanged(int32_t width, int32_t height) = 0;
    virtual void windowFocusChanged(bool focused) = 0;
    virtual void windowClosed() = 0;
  };

  ZitherSurfaceChannels(int64_t windowId, Owner& owner);
  ~ZitherSurfaceChannels();
  ZitherSurfaceChannels(const ZitherSurfaceChannels&) = delete;
  ZitherSurfaceChannels& operator=(const ZitherSurfaceChannels&) = delete;

  int64_t windowId() const { return windowId_; }

  void updateWindowSize(int32_t width, int32_t height);
  void setTitle(const plat::String& title);
  // [text, actions, cancel]: the overlay over the picture, with Reconnect
  // and Close (actions) or Cancel; an empty text takes it away.
  void setOverlay(const plat::String& text, bool actions, bool cancel);
  // Top-left origin; the manager learns the position too.
  void setPosition(int32_t x, int32_t y);
  // [texture id, texture size, shown size, offset]; the manager learns it too.
  void updateTextureInfo(int64_t textureId, ztw::Pair textureSize, ztw::Pair shownSize,
                         ztw::Pair offset);

 private:
  int64_t windowId_;
  Owner& owner_;
  std::unique_ptr<ztw::CallableChannel> desktopWindow_;
  std::unique_ptr<ztw::CallableChannel> textureInfo_;
  std::unique_ptr<ztw::CallbackChannel> events_;
};

}  // namespace vwr
