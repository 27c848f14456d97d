#include "zitherWrapper/TextureDestroyer.h"

#include "zitherWrapper/ZitherWrapper.h"

namespace ztw {

namespace {

template <typename T>
void eraseKey(std::map<int64_t, std::map<int64_t, std::unique_ptr<T>>>& table, int64_t windowId,
              int64_t textureId) {
  auto w = table.find(windowId);
  if (w == table.end()) return;
  auto t = w->second.find(textureId);
  if (t == w->second.end()) return;
  // Out of the table first, so that its destruction sees consistent tables.
  std::unique_ptr<T> gone = std::move(t->second);
  w->second.erase(t);
  if (w->second.empty()) table.erase(w);
}

}  // namespace

TextureDestroyer& TextureDestroyer::instance() {
  static TextureDestroyer destroyer;
  return destroyer;
}

TextureDestroyer::~TextureDestroyer() {
  // At exit no engine is waited for: pixels first, then the textures.
  sources_.clear();
  textures_.clear();
}

void TextureDestroyer::destroyTexture(std::unique_ptr<rfb::PixelBufferDataProvider> source,
                                      std::unique_ptr<ZitherTexture> texture, int64_t windowId) {
  if (!texture) return;
  int64_t id = texture->textureId();
  ZitherTexture* parked = texture.get();
  sources_[windowId][id] = std::move(source);
  textures_[windowId][id] = std::move(texture);
  // The destroyer lives until exit, so it outlives every callback it hands out.
  ZitherWrapper::inst().unregisterTexture(
      parked, id, [this, windowId, id] { release(windowId, id); }, windowId);
}

void TextureDestroyer::release(int64_t windowId, int64_t textureId) {
  eraseKey(textures_, windowId, textureId);
  eraseKey(sources_, windowId, textureId);
}

size_t TextureDestroyer::parkedCount() const {
  size_t n = 0;
  for (const auto& [w, m] : textures_) n += m.size();
  return n;
}

bool TextureDestroyer::isParked(int64_t windowId, int64_t textureId) const {
  auto w = textures_.find(windowId);
  return w != textures_.end() && w->second.count(textureId) != 0;
}

}  // namespace ztw
