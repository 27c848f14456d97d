#pragma once

#include <cstdint>
#include <memory>

#include "plat/String.h"
#include "rfb/FullFramePixelBuffer.h"
#include "vwr/CDesktop.h"
#include "zither/ZitherSurfaceChannels.h"
#include "zitherWrapper/PixelBufferTexture.h"

namespace vwr {

class CDesktopSurfacesZither;

// A surface shown in an interface window through a texture of that
// window's engine. The main surface uses the session's own window (0); any
// other asks the multi-window manager for a sub-window of its own, and
// closes it when it goes.
class CSurfaceZither : public CSurface, private ZitherSurfaceChannels::Owner {
 public:
  static constexpr const char* kEntryPoint = "connectedViewerSubWindow";
  static constexpr ztw::Pair kSubWindowPosition{10, 10};
  static constexpr ztw::Pair kSubWindowSize{1280, 720};

  CSurfaceZither(CDesktopSurfacesZither& desktop, int monitor, const rfb::Rect& area, bool main);
  ~CSurfaceZither() override;

  int64_t windowId() const { return windowId_; }
  bool isMain() const { return main_; }
  int64_t textureId() const { return texture_->textureId(); }
  // The size the desktop is shown at, from the scaling setting and the
  // window's client size (the texture's own size until that is known).
  ztw::Pair shownSize() const;
  ztw::Pair clientSize() const { return client_; }

  // Everything the window's interface is told, again: its title, size and
  // texture (for an interface that has just started).
  void resend();
  void setTitle(const plat::String& title);
  // Text over the picture (empty: none), with Reconnect and Close when
  // actions is set.
  void setOverlay(const plat::String& text, bool actions, bool cancel);
  // The desktop's size plus the room the window's interface takes around it.
  void sizeWindow();
  // The texture's shown size may have changed (the scaling setting).
  void scalingChanged() {
    if (announced_) sendTextureInfo();
  }
  // The window was closed elsewhere: it is not closed again.
  void windowGone() { windowGone_ = true; }

 protected:
  rfb::FullFramePixelBuffer& pixels() override { return *view_; }
  void resized() override;
  void redrawn(const rfb::Region& changed) override;
  void placed() override;
  bool framebufferChanged() override;
  bool sharesFramebuffer() const override { return texture_ && texture_->borrowed(); }

 private:
  void clientSizeChanged(int32_t width, int32_t height) override;
  void windowFocusChanged(bool focused) override;
  void windowClosed() override;

  void makeTexture();
  // The framebuffer's bytes when they can be the texture's own (the whole
  // desktop, as 32-bit blue, green, red), else null.
  const uint8_t* framebufferBytes() const;
  void sendTextureInfo();

  CDesktopSurfacesZither& desktop_;
  bool main_;
  int64_t windowId_ = 0;
  bool windowGone_ = false;
  ztw::Pair client_{0, 0};  // unknown until the window reports it
  plat::String title_;
  plat::String overlay_;
  bool overlayActions_ = false;
  bool overlayCancel_ = false;
  std::unique_ptr<ztw::PixelBufferTexture> texture_;
  std::unique_ptr<rfb::FullFramePixelBuffer> view_;  // over the texture's pixels
  const uint8_t* shownFrom_ = nullptr;               // the framebuffer's bytes it shows
  bool announced_ = false;                           // the texture's info went out
  std::unique_ptr<ZitherSurfaceChannels> channels_;
};

}  // namespace vwr
