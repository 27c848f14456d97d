#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "GRef.h"
#include "zitherWrapper/EngineSeam.h"

namespace host {

// The window's texture registry. Textures that the interface lets go hear
// unregistered() on the next turn of the loop, never inside the call that
// let them go.
class TextureLayer : public ztw::TextureRegistry {
 public:
  TextureLayer() = default;
  // Every texture still held is let go.
  ~TextureLayer() override;
  TextureLayer(const TextureLayer&) = delete;
  TextureLayer& operator=(const TextureLayer&) = delete;

  int64_t registerTexture(ztw::EngineTexture* texture) override;
  void markFrameAvailable(int64_t id) override;
  void unregisterTexture(int64_t id) override;

  size_t size() const { return textures_.size(); }

 private:
  static int releaseIdle(void* self);
  void releasePending();

  std::map<int64_t, ztw::EngineTexture*> textures_;
  std::vector<ztw::EngineTexture*> leaving_;
  int64_t nextId_ = 1;
  SourceId release_;
};

}  // namespace host
