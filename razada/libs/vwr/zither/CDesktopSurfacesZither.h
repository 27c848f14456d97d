#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/String.h"
#include "vwr/CDesktop.h"
#include "zitherWrapper/ListenerList.h"

namespace vwr {

class CSurfaceZither;

// The session's surfaces in interface windows: the whole desktop (or one
// monitor) in the session's own window, and each monitor chosen for a
// window of its own in a sub-window. Needs the interface wrapper and the
// multi-window manager.
class CDesktopSurfacesZither : public CDesktopSurfaces {
 public:
  explicit CDesktopSurfacesZither(CSession* session);
  // Its surfaces go first: they close their sub-windows.
  ~CDesktopSurfacesZither() override;

  void nameChanged(const std::string& name) override;
  // Each window hears its texture's shown size again (the scaling may have changed).
  void settingsChanged() override;
  // The session window shows the overlay's text over the picture, with
  // Reconnect and Close while the server does not respond.
  void overlayChanged() override;
  void layout() override;

  // The surface shown in that window; null when none.
  CSurfaceZither* surfaceOfWindow(int64_t windowId) const;
  // The surface whose window has the focus last; null before any had.
  CSurfaceZither* focused() const;
  // A window's title: the desktop's name (the server's while none is
  // known), with the monitor's number for a monitor of its own.
  plat::String titleFor(int monitor) const;

  // From the surfaces.
  void surfaceResized(CSurfaceZither* surface);
  void surfaceFocusChanged(CSurfaceZither* surface, bool focused);
  void surfaceClosed(CSurfaceZither* surface);

 protected:
  std::unique_ptr<CSurface> makeSurface(int monitor, const rfb::Rect& area, bool main) override;

 private:
  void windowCreated(int64_t windowId);
  void windowClosed(int64_t windowId);

  std::string name_;
  int64_t focusedWindow_ = -1;
  ztw::Subscription created_;
  ztw::Subscription closed_;
  ztw::Subscription decoration_;
};

// The interface-bound desktop for a session, for the session owner's
// desktop factory.
std::unique_ptr<CDesktop> makeZitherDesktop(CSession* session);

}  // namespace vwr
