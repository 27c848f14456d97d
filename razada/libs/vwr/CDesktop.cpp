#include "vwr/CDesktop.h"

#include "plat/LogSrc.h"
#include "rfb/PixelCopy.h"
#include "rfb/PixelFormat.h"
#include "vwr/CSession.h"

namespace vwr {

namespace {
plat::LogSrc vlog("CDesktop");
}  // namespace

Clipboard::~Clipboard() = default;

CSurface::CSurface(int monitor, const rfb::Rect& area, bool ownPixels)
    : monitor_(monitor),
      area_(area),
      texture_(rfb::PixelFormat::byteBGRA(),
               ownPixels ? rfb::Rect(0, 0, area.width(), area.height()) : rfb::Rect()) {}

CSurface::~CSurface() = default;

void CSurface::resized() { texture_.setSize(rfb::Point(area_.width(), area_.height())); }

void CSurface::place(int monitor, const rfb::Rect& area, const rfb::PixelBuffer& framebuffer) {
  if (monitor == monitor_ && area == area_) {
    if (framebufferChanged()) redraw(framebuffer, rfb::Region(area_));
    return;
  }
  const bool newSize = area.width() != area_.width() || area.height() != area_.height();
  monitor_ = monitor;
  area_ = area;
  if (newSize)
    resized();
  else
    framebufferChanged();
  placed();
  redraw(framebuffer, rfb::Region(area_));
}

void CSurface::redraw(const rfb::PixelBuffer& framebuffer, const rfb::Region& damage) {
  rfb::Region part(area_);
  part.assignIntersect(damage);
  part.assignIntersect(rfb::Region(framebuffer.getRect()));
  if (part.isEmpty()) return;
  rfb::FullFramePixelBuffer& target = pixels();
  const rfb::Point back(-area_.tl.x, -area_.tl.y);
  if (!sharesFramebuffer()) {
    for (const rfb::RgnRect& box : part) {
      rfb::Rect r(box);
      framebuffer.copyRectTo(r.tl, target, r.translate(back), rfb::pixelOpCopy);
    }
  }
  redraws_++;
  part.translate(back.x, back.y);
  redrawn(part);
}

CDesktop::CDesktop(CSession* session) : session_(session) {}

CDesktop::~CDesktop() = default;

void CDesktop::monitorsChanged() {
  vlog.info("%zd monitors, svr idx %d", session_->monitors().size(), session_->currentMonitor());
  layout();
}

std::unique_ptr<CSurface> CDesktop::makeSurface(int monitor, const rfb::Rect& area, bool) {
  return std::make_unique<CSurface>(monitor, area);
}

void CDesktop::placeSurfaces(const std::vector<Place>& places) {
  const rfb::PixelBuffer& fb = session_->framebuffer();
  std::vector<std::unique_ptr<CSurface>> old;
  old.swap(surfaces_);
  for (size_t i = 0; i < places.size(); i++) {
    const Place& p = places[i];
    std::unique_ptr<CSurface> surface;
    if (i == 0 && !old.empty() && old.front()) {
      surface = std::move(old.front());
    } else {
      for (size_t j = 1; j < old.size(); j++) {
        if (old[j] && old[j]->monitor() == p.monitor) {
          surface = std::move(old[j]);
          break;
        }
      }
    }
    if (surface) {
      surface->place(p.monitor, p.area, fb);
    } else {
      surface = makeSurface(p.monitor, p.area, i == 0);
      surface->redraw(fb, rfb::Region(p.area));
    }
    surfaces_.push_back(std::move(surface));
  }
  // The ones no place wants go, last made first.
  while (!old.empty()) old.pop_back();
}

void CDesktop::layout() {
  const std::vector<Monitor>& monitors = session_->monitors();
  int current = session_->currentMonitor();
  rfb::Point size = session_->desktopSize();
  if (current >= 0 && current < int(monitors.size()))
    placeSurfaces({Place{current, monitors[size_t(current)].rect}});
  else
    placeSurfaces({Place{-1, rfb::Rect(0, 0, size.x, size.y)}});
}

void CDesktop::redraw(const rfb::Region& damage) {
  for (auto& s : surfaces_) s->redraw(session_->framebuffer(), damage);
}

std::unique_ptr<rfb::ManagedPixelBuffer> CDesktop::desktopImage() const {
  const rfb::ManagedPixelBuffer& fb = session_->framebuffer();
  auto image =
      std::make_unique<rfb::ManagedPixelBuffer>(fb.getPf(), fb.getRect(), fb.getColourMap());
  if (!fb.getRect().isEmpty())
    fb.copyRectTo(fb.getRect().tl, *image, fb.getRect(),
                  overlay_ ? rfb::pixelOpGrey : rfb::pixelOpCopy);
  return image;
}

rfb::Point CDesktop::desktopSize() const { return session_->desktopSize(); }

void CDesktop::setReconnectOverlay(bool on, const std::string& status) {
  overlay_ = on;
  overlayStatus_ = on ? status : std::string();
  rfb::Point size = session_->desktopSize();
  redraw(rfb::Region(rfb::Rect(0, 0, size.x, size.y)));
  overlayChanged();
}

std::optional<std::string> CDesktop::localClipboardText() const {
  if (!clipboard_) return std::nullopt;
  return clipboard_->text();
}

void CDesktopSurfaces::showSingleMonitor(int index) {
  ownWindows_.clear();
  single_ = index;
  layout();
}

void CDesktopSurfaces::showMonitorInOwnWindow(int index) {
  single_ = -1;
  if (index == -1)
    ownWindows_.clear();
  else
    ownWindows_.insert(index);
  layout();
  front_ = nullptr;
  for (auto& s : surfaces_)
    if (s->monitor() == index) front_ = s.get();
}

void CDesktopSurfaces::closeMonitorWindow(int index) {
  if (!ownWindows_.erase(index)) return;
  layout();
}

void CDesktopSurfaces::layout() {
  front_ = nullptr;
  const std::vector<Monitor>& monitors = session_->monitors();
  const int count = int(monitors.size());
  rfb::Point size = session_->desktopSize();
  if (single_ >= 0 && single_ < count) {
    placeSurfaces({Place{single_, monitors[size_t(single_)].rect}});
    return;
  }
  std::vector<Place> places = {Place{-1, rfb::Rect(0, 0, size.x, size.y)}};
  for (int i : ownWindows_)
    if (i >= 0 && i < count) places.push_back(Place{i, monitors[size_t(i)].rect});
  placeSurfaces(places);
}

}  // namespace vwr
