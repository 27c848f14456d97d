#include "cmisc/MonitorThumbnails.h"

#include "cmisc/BlueMonitorPng.h"
#include "qvutil/NamedImage.h"
#include "rfb/PixelCopy.h"
#include "vwr/CSession.h"

namespace cmisc {

MonitorThumbnails::MonitorThumbnails(vwr::CSession* session) : session_(session) {
  registerBlueMonitor();
}

MonitorThumbnails::~MonitorThumbnails() = default;

void MonitorThumbnails::setSize(int width, int height) {
  if (width < 1 || height < 1) return;
  size_ = plat::Point(width, height);
}

void MonitorThumbnails::setPixelFormat(const rfb::PixelFormat& pf) { pf_ = pf; }

rfb::ManagedPixelBuffer& MonitorThumbnails::thumb(int index) {
  std::unique_ptr<rfb::ManagedPixelBuffer>& t = thumbs_[index];
  if (!t) t = std::make_unique<rfb::ManagedPixelBuffer>(pf_, rfb::Rect(0, 0, size_.x, size_.y));
  t->setPF(pf_);
  t->setSize(size_);
  return *t;
}

void MonitorThumbnails::scaleInto(const rfb::PixelBuffer& source, const rfb::Rect& area,
                                  rfb::ManagedPixelBuffer& dst) {
  // Nearest pixel: a thumbnail only has to be recognisable.
  const rfb::Rect clipped = area.intersect(source.getRect());
  if (clipped.isEmpty()) return;
  for (int32_t y = 0; y < dst.height(); y++) {
    int32_t sy = clipped.tl.y + int32_t(int64_t(y) * clipped.height() / dst.height());
    for (int32_t x = 0; x < dst.width(); x++) {
      int32_t sx = clipped.tl.x + int32_t(int64_t(x) * clipped.width() / dst.width());
      source.copyRectTo(rfb::Point(sx, sy), dst, rfb::Rect(x, y, x + 1, y + 1), rfb::pixelOpCopy);
    }
  }
}

void MonitorThumbnails::render() {
  const std::vector<vwr::Monitor>& monitors = session_->monitors();
  const int count = int(monitors.size());
  if (count < 2) return;
  std::unique_ptr<rfb::ManagedPixelBuffer> desktop = session_->desktop().desktopImage();
  const int current = session_->currentMonitor();
  if (current < 0 || current >= count) {
    for (int i = 0; i < count; i++) scaleInto(*desktop, monitors[size_t(i)].rect, thumb(i));
    scaleInto(*desktop, desktop->getRect(), thumb(-1));
    return;
  }
  scaleInto(*desktop, monitors[size_t(current)].rect, thumb(current));
  for (int i = -1; i < count; i++) {
    if (thumbs_.count(i)) continue;
    rfb::ManagedPixelBuffer& t = thumb(i);
    rfb::ManagedPixelBuffer blue;
    qvutil::loadNamedImage(blue, "blueMonitor", size_);
    blue.copyRectTo(blue.getRect().tl, t, t.getRect().intersect(blue.getRect()), rfb::pixelOpCopy);
  }
}

}  // namespace cmisc
