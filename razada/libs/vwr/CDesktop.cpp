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

CSurface::CSurface(int monitor, const rfb::Rect& area)
    : monitor_(monitor),
      area_(area),
      texture_(rfb::PixelFormat::byteBGRA(), rfb::Rect(0, 0, area.width(), area.height())) {}

void CSurface::redraw(const rfb::PixelBuffer& framebuffer, const rfb::Region& damage) {
  rfb::Region part(area_);
  part.assignIntersect(damage);
  part.assignIntersect(rfb::Region(framebuffer.getRect()));
  if (part.isEmpty()) return;
  for (const rfb::RgnRect& box : part) {
    rfb::Rect r(box);
    framebuffer.copyRectTo(r.tl, texture_, r.translate(rfb::Point(-area_.tl.x, -area_.tl.y)),
                           rfb::pixelOpCopy);
  }
  redraws_++;
}

CDesktop::CDesktop(CSession* session) : session_(session) {}

CDesktop::~CDesktop() = default;

void CDesktop::monitorsChanged() {
  vlog.info("%zd monitors, svr idx %d", session_->monitors().size(), session_->currentMonitor());
  layout();
}

void CDesktop::addSurface(int monitor, const rfb::Rect& area) {
  surfaces_.push_back(std::make_unique<CSurface>(monitor, area));
  surfaces_.back()->redraw(session_->framebuffer(), rfb::Region(area));
}

void CDesktop::layout() {
  surfaces_.clear();
  const std::vector<Monitor>& monitors = session_->monitors();
  int current = session_->currentMonitor();
  rfb::Point size = session_->desktopSize();
  if (current >= 0 && current < int(monitors.size()))
    addSurface(current, monitors[size_t(current)].rect);
  else
    addSurface(-1, rfb::Rect(0, 0, size.x, size.y));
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

void CDesktopSurfaces::layout() {
  surfaces_.clear();
  front_ = nullptr;
  const std::vector<Monitor>& monitors = session_->monitors();
  const int count = int(monitors.size());
  rfb::Point size = session_->desktopSize();
  if (single_ >= 0 && single_ < count) {
    addSurface(single_, monitors[size_t(single_)].rect);
    return;
  }
  addSurface(-1, rfb::Rect(0, 0, size.x, size.y));
  for (int i : ownWindows_)
    if (i >= 0 && i < count) addSurface(i, monitors[size_t(i)].rect);
}

}  // namespace vwr
