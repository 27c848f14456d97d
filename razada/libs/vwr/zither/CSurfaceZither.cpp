#include "zither/CSurfaceZither.h"

#include "plat/LogSrc.h"
#include "rfb/PixelFormat.h"
#include "vwr/CSession.h"
#include "vwr/ScalingOptions.h"
#include "vwr/ScalingParams.h"
#include "zither/CDesktopSurfacesZither.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace vwr {

namespace {
plat::LogSrc vlog("CSurfaceZither");
}  // namespace

using ztw::MultiWindowManager;
using ztw::Pair;

CSurfaceZither::CSurfaceZither(CDesktopSurfacesZither& desktop, int monitor, const rfb::Rect& area,
                               bool main)
    : CSurface(monitor, area, false), desktop_(desktop), main_(main) {
  if (!main_)
    windowId_ = MultiWindowManager::inst().createWindow(plat::String(kEntryPoint),
                                                        kSubWindowPosition, kSubWindowSize);
  makeTexture();
  ZitherSurfaceChannels::Owner& owner = *this;
  channels_ = std::make_unique<ZitherSurfaceChannels>(windowId_, owner);
  title_ = desktop_.titleFor(monitor);
  channels_->setTitle(title_);
  sizeWindow();
}

CSurfaceZither::~CSurfaceZither() {
  channels_.reset();
  // The texture goes while its window's engine can still let it go.
  texture_.reset();
  if (!main_ && !windowGone_) {
    windowGone_ = true;
    MultiWindowManager::inst().closeWindow(windowId_);
  }
}

const uint8_t* CSurfaceZither::framebufferBytes() const {
  const rfb::ManagedPixelBuffer& fb = desktop_.session()->framebuffer();
  const rfb::Rect& whole = fb.getRect();
  const rfb::PixelFormat& pf = fb.getPf();
  const rfb::PixelFormat& bgra = rfb::PixelFormat::byteBGRA();
  // The alpha byte is not shown: the colours' places and widths are what
  // must agree.
  if (whole.isEmpty() || !(area() == whole) || whole.tl.x != 0 || whole.tl.y != 0 || pf.bpp != 32 ||
      !pf.trueColour || pf.bigEndian != bgra.bigEndian || pf.redMax != 255 || pf.greenMax != 255 ||
      pf.blueMax != 255 || pf.redShift != bgra.redShift || pf.greenShift != bgra.greenShift ||
      pf.blueShift != bgra.blueShift)
    return nullptr;
  int32_t stride = 0;
  const uint8_t* bytes = fb.getPixelsR(whole, &stride);
  return stride == whole.width() ? bytes : nullptr;
}

void CSurfaceZither::makeTexture() {
  // A texture's pixels never change size once its id is out: a new size is
  // a new texture, and the old one is parked until the engine lets it go.
  auto texture = ztw::ZitherWrapper::inst().makeTextureWithProvider(windowId_);
  const int32_t w = area().width(), h = area().height();
  uint8_t* bytes = const_cast<uint8_t*>(framebufferBytes());
  if (bytes) {
    // The whole desktop in the texture's own format: the framebuffer's
    // bytes are shown where the decoders write them, with no copy. When the
    // framebuffer takes other memory, the layout that follows in the same
    // call makes a new texture (framebufferChanged), before anything paints.
    texture->borrow(bytes, w, h, ztw::segmentOf(bytes));
    shownFrom_ = bytes;
  } else {
    shownFrom_ = nullptr;
    texture->pixels().assign(size_t(w) * size_t(h) * 4, 0);
    texture->setSize(w, h);
    bytes = texture->pixels().data();
  }
  view_ = std::make_unique<rfb::FullFramePixelBuffer>(rfb::PixelFormat::byteBGRA(),
                                                      rfb::Rect(0, 0, w, h), nullptr, bytes);
  texture_ = std::move(texture);
  announced_ = false;
}

bool CSurfaceZither::framebufferChanged() {
  if (framebufferBytes() == shownFrom_) return false;
  makeTexture();
  return true;
}

void CSurfaceZither::resized() {
  makeTexture();
  sizeWindow();
}

void CSurfaceZither::placed() {
  title_ = desktop_.titleFor(monitor());
  if (channels_) channels_->setTitle(title_);
  if (announced_) sendTextureInfo();
}

void CSurfaceZither::redrawn(const rfb::Region& changed) {
  // Each changed rectangle on its own, so that the window copies and paints
  // only those; a region in many pieces goes as the box around it.
  constexpr int64_t kMaxRects = 16;
  if (changed.numRects() > kMaxRects) {
    rfb::Rect r = changed.boundingRect();
    texture_->frameDamaged(r.tl.x, r.tl.y, r.width(), r.height());
  } else {
    for (const rfb::RgnRect& box : changed) {
      rfb::Rect r(box);
      texture_->frameDamaged(r.tl.x, r.tl.y, r.width(), r.height());
    }
  }
  // The interface learns of a texture once it has a frame to show.
  if (!announced_) sendTextureInfo();
}

Pair CSurfaceZither::shownSize() const {
  const int32_t w = area().width(), h = area().height();
  if (client_.first <= 0 || client_.second <= 0) return Pair{w, h};
  ScalingOptions options(ScalingParams(desktop_.session()->config()).getScaling(monitor()).c_str());
  options.setDesktopSize(w, h);
  plat::Point shown = options.shownSize(client_.first, client_.second);
  return Pair{shown.x, shown.y};
}

void CSurfaceZither::sendTextureInfo() {
  if (!channels_) return;
  announced_ = true;
  channels_->updateTextureInfo(texture_->textureId(), Pair{area().width(), area().height()},
                               shownSize(), Pair{area().tl.x, area().tl.y});
}

void CSurfaceZither::sizeWindow() {
  if (!channels_) return;
  // Before the server has given the desktop's size the area is a 1 x 1
  // stand-in: the window keeps its own size, where the connection's
  // progress, prompts and failure can be read.
  if (area().width() <= 1 && area().height() <= 1) return;
  MultiWindowManager& manager = MultiWindowManager::inst();
  Pair size = manager.addExtraDecoration(windowId_, Pair{area().width(), area().height()});
  Pair position = manager.getWindowPosition(windowId_);
  channels_->updateWindowSize(size.first, size.second);
  // Keeps the top-left corner where it is while the size changes.
  if (!(position == Pair{-1, -1})) channels_->setPosition(position.first, position.second);
}

void CSurfaceZither::resend() {
  if (!channels_) return;
  channels_->setTitle(title_);
  if (overlay_.c_str()[0]) channels_->setOverlay(overlay_, overlayActions_, overlayCancel_);
  sizeWindow();
  sendTextureInfo();
}

void CSurfaceZither::setOverlay(const plat::String& text, bool actions, bool cancel) {
  overlay_ = text;
  overlayActions_ = actions;
  overlayCancel_ = cancel;
  if (channels_) channels_->setOverlay(overlay_, overlayActions_, overlayCancel_);
}

void CSurfaceZither::setTitle(const plat::String& title) {
  title_ = title;
  if (channels_) channels_->setTitle(title_);
}

void CSurfaceZither::clientSizeChanged(int32_t width, int32_t height) {
  if (Pair{width, height} == client_) return;
  client_ = Pair{width, height};
  sendTextureInfo();
  desktop_.surfaceResized(this);
}

void CSurfaceZither::windowFocusChanged(bool focused) {
  desktop_.surfaceFocusChanged(this, focused);
}

void CSurfaceZither::windowClosed() {
  vlog.debug("window %lld closed by its interface", static_cast<long long>(windowId_));
  // May delete this surface.
  desktop_.surfaceClosed(this);
}

}  // namespace vwr
