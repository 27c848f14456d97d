#include "entVwr/MonitorThumbnailsZither.h"

#include <cmath>

#include "rfb/FullFramePixelBuffer.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelFormat.h"
#include "zitherWrapper/ChannelArgs.h"
#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace entVwr {

using V = ztw::DataTypesVariant;

namespace {

// Toward zero, held to what a thumbnail side can be; not-a-number is 0,
// which the thumbnail state refuses.
int32_t side(const V& value) {
  double d = value.getDouble();
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d < 0) return 0;
  if (d > 32767) return 32767;
  return static_cast<int32_t>(d);
}

}  // namespace

MonitorThumbnailsZither::MonitorThumbnailsZither(vwr::CSession* session)
    : MonitorThumbnails(session) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  requestCh_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kRequestChannel));
  requestCh_->addHandler("requestThumbnails", [this](const V& args) {
    const V::List& list = args.getList();
    if (list.size() < 2) throw ztw::BadArgument("Expected 2 values, got %zu", list.size());
    const int32_t width = side(list[0]), height = side(list[1]);
    request(width, height);
    return V();
  });
  updateCh_ = wrapper.makeMultiWindowCallableChannel(plat::String(kUpdateChannel));
}

MonitorThumbnailsZither::~MonitorThumbnailsZither() {
  requestCh_.reset();
  updateCh_.reset();
  textures_.clear();
}

std::unique_ptr<ztw::PixelBufferTexture> MonitorThumbnailsZither::makeTexture(
    int64_t windowId, const rfb::PixelBuffer& thumb) {
  std::unique_ptr<ztw::PixelBufferTexture> texture =
      ztw::ZitherWrapper::inst().makeTextureWithProvider(windowId);
  const int32_t w = thumb.width(), h = thumb.height();
  texture->setSize(w, h);
  texture->pixels().assign(size_t(w) * size_t(h) * 4, 0);
  // The thumbnails are drawn in the textures' byte order already.
  rfb::FullFramePixelBuffer view(rfb::PixelFormat::byteBGRA(), rfb::Rect(0, 0, w, h), nullptr,
                                 texture->pixels().data());
  thumb.copyRectTo(thumb.getRect().tl, view, view.getRect(), rfb::pixelOpCopy);
  texture->frameAvailable();
  return texture;
}

void MonitorThumbnailsZither::request(int32_t width, int32_t height) {
  textures_.clear();
  setSize(width, height);
  setPixelFormat(rfb::PixelFormat::byteBGRA());
  render();
  const std::vector<int64_t> windows = ztw::MultiWindowManager::inst().getWindowIds();
  const auto& thumbs = thumbnails();
  for (const auto& [index, thumb] : thumbs) {
    if (!thumb) continue;
    for (int64_t window : windows) textures_[window][index] = makeTexture(window, *thumb);
  }
  for (const auto& [window, byIndex] : textures_) {
    V::Map map;
    for (const auto& [index, texture] : byIndex) map.emplace(V(index), V(texture->textureId()));
    updateCh_->invokeOnWindow(window, "updateThumbnails", V(std::move(map)));
  }
}

}  // namespace entVwr
