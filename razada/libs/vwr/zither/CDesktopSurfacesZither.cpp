#include "zither/CDesktopSurfacesZither.h"

#include "loc/Localize.h"
#include "plat/LogSrc.h"
#include "vwr/CModule.h"
#include "vwr/CSession.h"
#include "zither/CSurfaceZither.h"
#include "zitherWrapper/ZitherPixelBufferProvider.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace vwr {

namespace {
plat::LogSrc vlog("CDesktopSurfacesZither");
}  // namespace

using ztw::MultiWindowManager;

CDesktopSurfacesZither::CDesktopSurfacesZither(CSession* session) : CDesktopSurfaces(session) {
  // A screen-sized framebuffer in a segment of its own, which the window's
  // texture shows and the window system reads where the decoders write.
  session->setFramebufferAllocator(&ztw::allocateSegmentBytes, &ztw::freeSegmentBytes);
  MultiWindowManager& manager = MultiWindowManager::inst();
  // A window's interface that has just started hears what the window shows.
  created_ = manager.addWindowCreatedListener([this](int64_t id) { windowCreated(id); });
  // Closed by any road (the interface, the window's close button): its
  // monitor is no longer shown in a window of its own.
  closed_ = manager.addWindowClosedListener([this](int64_t id) { windowClosed(id); });
  // The toolbar pinned or floating: the window grows or shrinks by its strip
  // so the desktop keeps its size and fills what is left.
  decoration_ = manager.addExtraDecorationListener([this](int64_t id) {
    if (CSurfaceZither* s = surfaceOfWindow(id)) s->sizeWindow();
  });
}

CDesktopSurfacesZither::~CDesktopSurfacesZither() {
  created_.cancel();
  closed_.cancel();
  decoration_.cancel();
  // Last made first, while this object is whole.
  while (!surfaces_.empty()) surfaces_.pop_back();
}

std::unique_ptr<CSurface> CDesktopSurfacesZither::makeSurface(int monitor, const rfb::Rect& area,
                                                              bool main) {
  return std::make_unique<CSurfaceZither>(*this, monitor, area, main);
}

void CDesktopSurfacesZither::layout() {
  CDesktopSurfaces::layout();
  // A focused surface that went takes the focus with it.
  if (focusedWindow_ >= 0 && !surfaceOfWindow(focusedWindow_)) focusedWindow_ = -1;
}

CSurfaceZither* CDesktopSurfacesZither::surfaceOfWindow(int64_t windowId) const {
  for (const auto& s : surfaces_) {
    auto* z = static_cast<CSurfaceZither*>(s.get());
    if (z->windowId() == windowId) return z;
  }
  return nullptr;
}

CSurfaceZither* CDesktopSurfacesZither::focused() const {
  return focusedWindow_ < 0 ? nullptr : surfaceOfWindow(focusedWindow_);
}

plat::String CDesktopSurfacesZither::titleFor(int monitor) const {
  std::string title = name_;
  if (title.empty() && session_->serverRec()) title = session_->serverRec()->displayName().c_str();
  const bool ownWindow = monitor >= 0 && ownWindows().count(monitor) != 0;
  if (ownWindow) title += " - " + std::to_string(monitor + 1);
  return plat::String(title.c_str());
}

void CDesktopSurfacesZither::nameChanged(const std::string& name) {
  name_ = name;
  for (const auto& s : surfaces_) {
    auto* z = static_cast<CSurfaceZither*>(s.get());
    z->setTitle(titleFor(z->monitor()));
  }
}

void CDesktopSurfacesZither::overlayChanged() {
  const std::string& status = overlayStatus();
  const plat::String text(reconnectOverlay() && !status.empty()
                              ? ::loc::translate(status.c_str(), __FILE__, __LINE__, false)
                              : "");
  for (const auto& s : surfaces_) {
    auto* z = static_cast<CSurfaceZither*>(s.get());
    // Waiting for the server to come back, the user may stop waiting.
    if (z->isMain())
      z->setOverlay(text, session_->notResponding(),
                    !session_->notResponding() && session_->reconnecting());
  }
}

void CDesktopSurfacesZither::settingsChanged() {
  for (const auto& s : surfaces_) static_cast<CSurfaceZither*>(s.get())->scalingChanged();
}

void CDesktopSurfacesZither::surfaceResized(CSurfaceZither*) {
  std::vector<CModule*> modules = session_->modules();
  for (CModule* m : modules) m->windowResized();
}

void CDesktopSurfacesZither::surfaceFocusChanged(CSurfaceZither* surface, bool focused) {
  const int64_t id = surface->windowId();
  if (focused == (focusedWindow_ == id)) return;
  if (!focused) {
    focusedWindow_ = -1;
    return;
  }
  std::vector<CModule*> modules = session_->modules();
  for (CModule* m : modules) m->currentSurfaceChanging();
  focusedWindow_ = id;
  modules = session_->modules();
  for (CModule* m : modules) m->currentSurfaceChanged();
  for (CModule* m : modules) m->surfaceForegrounded();
}

void CDesktopSurfacesZither::surfaceClosed(CSurfaceZither* surface) {
  // The session's own window closes with the session, which the interface
  // asks for itself.
  if (surface->isMain()) return;
  surface->windowGone();
  closeMonitorWindow(surface->monitor());
}

void CDesktopSurfacesZither::windowCreated(int64_t windowId) {
  if (CSurfaceZither* s = surfaceOfWindow(windowId)) s->resend();
}

void CDesktopSurfacesZither::windowClosed(int64_t windowId) {
  if (windowId == 0) return;
  CSurfaceZither* s = surfaceOfWindow(windowId);
  if (!s) return;
  vlog.debug("window %lld of monitor %d went", static_cast<long long>(windowId), s->monitor());
  s->windowGone();
  closeMonitorWindow(s->monitor());
}

std::unique_ptr<CDesktop> makeZitherDesktop(CSession* session) {
  return std::make_unique<CDesktopSurfacesZither>(session);
}

}  // namespace vwr
