/*
 * Ties one window id to three message channels: two carry requests out to the window's interface
 * and one brings its events back. Size, focus and closing events go to the owner first and then to
 * the shared multi-window manager, while moves go to the manager alone. Outgoing positions and
 * texture geometry are recorded in the manager too, but window sizes, titles and overlays are only
 * sent. Since the owner may destroy this object during an event, those handlers finish with local
 * copies.
 */
#include "zither/ZitherSurfaceChannels.h"

#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace vwr {

using V = ztw::DataTypesVariant;
using ztw::MultiWindowManager;

ZitherSurfaceChannels::Owner::~Owner() = default;

ZitherSurfaceChannels::ZitherSurfaceChannels(int64_t windowId, Owner& owner)
    : windowId_(windowId), owner_(owner) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  desktopWindow_ = wrapper.makeCallableChannel(plat::String(kDesktopWindowChannel), windowId);
  textureInfo_ = wrapper.makeCallableChannel(plat::String(kTextureInfoChannel), windowId);
  events_ = wrapper.makeCallbackChannel(plat::String(kWindowEventsChannel), windowId);

  // Each handler reads what it needs before it tells the owner, which may
  // delete this object (the channel survives its own handler's deletion).
  events_->addHandler("clientSurfaceResized", [this](const V& args) {
    // Arguments of the wrong type, count or range end the handler here, before the owner or the
    // manager hears of them, and the interface gets an error reply. Fractions are cut off: 1280.9
    // by 719.5 becomes 1280 by 719.
    const V::List& l = ztw::listOf(args, 2);
    int32_t width = ztw::truncated(l[0], 0, kMaxClientSide);
    int32_t height = ztw::truncated(l[1], 0, kMaxClientSide);
    int64_t id = windowId_;
    owner_.clientSizeChanged(width, height);
    MultiWindowManager::inst().setWindowSize(id, ztw::Pair{width, height});
    return V();
  });
  // The owner is not called here, so windowId_ can be read directly. Negative coordinates are
  // allowed and cut toward zero: -20.7 becomes -20.
  events_->addHandler("windowMoved", [this](const V& args) {
    const V::List& l = ztw::listOf(args, 2);
    const int32_t limit = MultiWindowManager::kMaxCoordinate;
    ztw::Pair position{ztw::truncated(l[0], -limit, limit), ztw::truncated(l[1], -limit, limit)};
    MultiWindowManager::inst().setWindowPosition(windowId_, position);
    return V();
  });
  events_->addHandler("windowFocused", [this](const V&) {
    int64_t id = windowId_;
    owner_.windowFocusChanged(true);
    MultiWindowManager::inst().focusWindow(id);
    return V();
  });
  events_->addHandler("windowBlurred", [this](const V&) {
    int64_t id = windowId_;
    owner_.windowFocusChanged(false);
    MultiWindowManager::inst().blurWindow(id);
    return V();
  });
  events_->addHandler("windowClosed", [this](const V&) {
    int64_t id = windowId_;
    owner_.windowClosed();
    MultiWindowManager::inst().closeWindow(id);
    return V();
  });
}

ZitherSurfaceChannels::~ZitherSurfaceChannels() {
  // Calls from the interface stop first.
  events_.reset();
}

void ZitherSurfaceChannels::updateWindowSize(int32_t width, int32_t height) {
  desktopWindow_->invokeLasting("updateWindowSize", V(V::List{V(width), V(height)}));
}

void ZitherSurfaceChannels::setTitle(const plat::String& title) {
  desktopWindow_->invokeLasting("setTitle", V(title));
}

void ZitherSurfaceChannels::setOverlay(const plat::String& text, bool actions, bool cancel) {
  desktopWindow_->invokeLasting("setOverlay", V(V::List{V(text), V(actions), V(cancel)}));
}

void ZitherSurfaceChannels::setPosition(int32_t x, int32_t y) {
  desktopWindow_->invokeLasting("setPosition", V(V::List{V(x), V(y)}));
  MultiWindowManager::inst().setWindowPosition(windowId_, ztw::Pair{x, y});
}

void ZitherSurfaceChannels::updateTextureInfo(int64_t textureId, ztw::Pair textureSize,
                                              ztw::Pair shownSize, ztw::Pair offset) {
  // The list is flat and the interface reads it by position: a 100 x 100 monitor placed at (100,
  // 0) and shown unscaled goes out as its texture id, then 100, 100, 100, 100, 100, 0.
  textureInfo_->invokeLasting(
      "updateTextureInfo",
      V(V::List{V(textureId), V(textureSize.first), V(textureSize.second), V(shownSize.first),
                V(shownSize.second), V(offset.first), V(offset.second)}));
  MultiWindowManager::inst().setTextureInfo(windowId_, textureSize, shownSize, offset);
}

}  // namespace vwr
