#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "rfb/PixelBufferDataProvider.h"
#include "zitherWrapper/ZitherTexture.h"

namespace ztw {

// Keeps each deleted texture and its pixels until the engine reports that it
// reads them no more; a pair that no engine holds goes at once. Main thread
// only.
class TextureDestroyer {
 public:
  static TextureDestroyer& instance();

  TextureDestroyer() = default;
  TextureDestroyer(const TextureDestroyer&) = delete;
  TextureDestroyer& operator=(const TextureDestroyer&) = delete;
  ~TextureDestroyer();

  // Parks both under (window id, texture id), replacing (and destroying) a
  // pair parked there before, and asks the wrapper to unregister the texture.
  void destroyTexture(std::unique_ptr<rfb::PixelBufferDataProvider> source,
                      std::unique_ptr<ZitherTexture> texture, int64_t windowId);

  size_t parkedCount() const;
  bool isParked(int64_t windowId, int64_t textureId) const;

 private:
  void release(int64_t windowId, int64_t textureId);

  template <typename T>
  using Table = std::map<int64_t, std::map<int64_t, std::unique_ptr<T>>>;

  Table<ZitherTexture> textures_;
  Table<rfb::PixelBufferDataProvider> sources_;
};

}  // namespace ztw
