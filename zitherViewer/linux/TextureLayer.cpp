#include "TextureLayer.h"

#include <glib.h>

namespace host {

TextureLayer::~TextureLayer() {
  release_.remove();
  for (auto& [id, t] : textures_) leaving_.push_back(t);
  textures_.clear();
  releasePending();
}

int64_t TextureLayer::registerTexture(ztw::EngineTexture* texture) {
  int64_t id = nextId_++;
  textures_[id] = texture;
  return id;
}

void TextureLayer::markFrameAvailable(int64_t) {}

void TextureLayer::unregisterTexture(int64_t id) {
  auto it = textures_.find(id);
  if (it == textures_.end()) return;
  leaving_.push_back(it->second);
  textures_.erase(it);
  // The layer owns the source and removes it before it goes.
  if (!release_.active()) release_ = SourceId(g_idle_add(&TextureLayer::releaseIdle, this));
}

int TextureLayer::releaseIdle(void* self) {
  auto* layer = static_cast<TextureLayer*>(self);
  layer->release_.forget();
  layer->releasePending();
  return G_SOURCE_REMOVE;
}

void TextureLayer::releasePending() {
  std::vector<ztw::EngineTexture*> leaving;
  leaving.swap(leaving_);
  for (ztw::EngineTexture* t : leaving) t->unregistered();
}

}  // namespace host
