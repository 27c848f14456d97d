#pragma once

#include <map>
#include <memory>

#include "plat/Point.h"
#include "rfb/ManagedPixelBuffer.h"
#include "rfb/PixelFormat.h"

namespace vwr {
class CSession;
}

namespace cmisc {

// Small pictures of the remote monitors for a monitor chooser: one per
// monitor index and one (index -1) of the whole desktop. The interface side
// derives from it and shows them.
class MonitorThumbnails {
 public:
  static constexpr int kDefaultWidth = 90;
  static constexpr int kDefaultHeight = 48;

  explicit MonitorThumbnails(vwr::CSession* session);
  virtual ~MonitorThumbnails();
  MonitorThumbnails(const MonitorThumbnails&) = delete;
  MonitorThumbnails& operator=(const MonitorThumbnails&) = delete;

  void setSize(int width, int height);
  void setPixelFormat(const rfb::PixelFormat& pf);
  // Nothing with fewer than two monitors. Showing every monitor: each is
  // cut from the desktop, and -1 is the whole. Showing one: that one from
  // the live picture, and "blueMonitor" for indexes that have no picture
  // yet. Thumbnails are kept between calls.
  void render();

  const std::map<int, std::unique_ptr<rfb::ManagedPixelBuffer>>& thumbnails() const {
    return thumbs_;
  }
  plat::Point size() const { return size_; }

 private:
  rfb::ManagedPixelBuffer& thumb(int index);
  void scaleInto(const rfb::PixelBuffer& source, const rfb::Rect& area,
                 rfb::ManagedPixelBuffer& dst);

  vwr::CSession* session_;
  plat::Point size_{kDefaultWidth, kDefaultHeight};
  rfb::PixelFormat pf_ = rfb::PixelFormat::byteBGRA();
  std::map<int, std::unique_ptr<rfb::ManagedPixelBuffer>> thumbs_;
};

}  // namespace cmisc
