#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "cmisc/MonitorThumbnails.h"
#include "zitherWrapper/PixelBufferTexture.h"
#include "zitherWrapper/multiWindow/MultiWindowChannels.h"

namespace entVwr {

// The pictures of the monitor-selection menu: on "requestThumbnails" from
// any session window it renders every monitor's thumbnail at the asked size
// and gives each window textures of its own, telling each which texture
// shows which monitor (-1 the whole desktop).
class MonitorThumbnailsZither : public cmisc::MonitorThumbnails {
 public:
  static constexpr const char* kUpdateChannel = "com.tessaly.viewer/updateThumbnailsCh";
  static constexpr const char* kRequestChannel = "com.tessaly.viewer/requestThumbnailsCh";

  explicit MonitorThumbnailsZither(vwr::CSession* session);
  ~MonitorThumbnailsZither() override;

  // Window id -> monitor index -> texture.
  using Textures = std::map<int64_t, std::map<int32_t, std::unique_ptr<ztw::PixelBufferTexture>>>;
  const Textures& textures() const { return textures_; }

 private:
  void request(int32_t width, int32_t height);
  std::unique_ptr<ztw::PixelBufferTexture> makeTexture(int64_t windowId,
                                                       const rfb::PixelBuffer& thumb);

  Textures textures_;
  std::unique_ptr<ztw::MultiWindowCallableChannel> updateCh_;
  std::unique_ptr<ztw::MultiWindowCallbackChannel> requestCh_;
};

}  // namespace entVwr
