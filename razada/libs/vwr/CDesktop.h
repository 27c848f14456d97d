#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rfb/ManagedPixelBuffer.h"
#include "rfb/Rect.h"
#include "rfb/Region.h"

namespace vwr {

class CSession;

// One monitor of the remote desktop.
struct Monitor {
  rfb::Rect rect;
  std::string id;
};

// The host's clipboard, as the session sees it. The host fills it in;
// tests use a plain one.
class Clipboard {
 public:
  virtual ~Clipboard();
  // The local text, none when the clipboard holds no text.
  virtual std::optional<std::string> text() = 0;
  // Text from the server.
  virtual void setText(const std::string& text) = 0;
  // The connection is up: what the clipboard holds goes to the server once,
  // as a copy would (through the session's client cut text).
  virtual void sessionStarted() {}
};

// One shown area of the remote desktop. It keeps its area's pixels as
// 32-bit BGRA, as a texture of the host would, updated from the damage.
// A surface that shows its pixels elsewhere keeps them there instead
// (pixels()) and hears what changed (redrawn()).
class CSurface {
 public:
  CSurface(int monitor, const rfb::Rect& area) : CSurface(monitor, area, true) {}
  virtual ~CSurface();
  CSurface(const CSurface&) = delete;
  CSurface& operator=(const CSurface&) = delete;

  // -1: the whole desktop.
  int monitor() const { return monitor_; }
  const rfb::Rect& area() const { return area_; }
  // Shows another monitor or area; a new area is drawn whole at once.
  void place(int monitor, const rfb::Rect& area, const rfb::PixelBuffer& framebuffer);
  // Copies the damaged part of its area out of the framebuffer.
  void redraw(const rfb::PixelBuffer& framebuffer, const rfb::Region& damage);
  const rfb::FullFramePixelBuffer& texture() const { return const_cast<CSurface*>(this)->pixels(); }
  int redraws() const { return redraws_; }

 protected:
  // ownPixels false: the subclass keeps the pixels (pixels() and resized()).
  CSurface(int monitor, const rfb::Rect& area, bool ownPixels);
  // BGRA pixels the size of the area.
  virtual rfb::FullFramePixelBuffer& pixels() { return texture_; }
  // The area's size changed; pixels() must now have it.
  virtual void resized();
  // These pixels (surface coordinates) were drawn.
  virtual void redrawn(const rfb::Region& changed) {}
  // The framebuffer may lie in other memory or have another format now,
  // its size unchanged: a subclass whose pixels are the framebuffer's own
  // takes them again, and answers true when it did.
  virtual bool framebufferChanged() { return false; }
  // pixels() is the framebuffer's memory itself: nothing is copied.
  virtual bool sharesFramebuffer() const { return false; }
  // The monitor or the area changed.
  virtual void placed() {}

 private:
  int monitor_;
  rfb::Rect area_;
  rfb::ManagedPixelBuffer texture_;
  int redraws_ = 0;
};

// The session's surfaces. This base shows the whole desktop in one surface.
class CDesktop {
 public:
  explicit CDesktop(CSession* session);
  virtual ~CDesktop();
  CDesktop(const CDesktop&) = delete;
  CDesktop& operator=(const CDesktop&) = delete;

  virtual bool supportsMultiSurface() const { return false; }
  virtual void showSingleMonitor(int index) {}
  virtual void showMonitorInOwnWindow(int index) {}
  // The monitor list or the current monitor changed.
  virtual void monitorsChanged();
  // Before a session dialog opens.
  virtual void prepareForDialog() {}
  // Lays the surfaces out again over the session's desktop and monitors.
  virtual void layout();
  // The redraw hook: the damage gathered since the last call.
  virtual void redraw(const rfb::Region& damage);
  virtual void nameChanged(const std::string& name) {}
  // The session's settings were changed and applied (scaling among them).
  virtual void settingsChanged() {}

  const std::vector<std::unique_ptr<CSurface>>& surfaces() const { return surfaces_; }
  CSession* session() const { return session_; }

  // The whole remote desktop as it stands, in the framebuffer's format;
  // greyed while the reconnection overlay is on.
  std::unique_ptr<rfb::ManagedPixelBuffer> desktopImage() const;
  rfb::Point desktopSize() const;

  // The greyed picture and status text (a message id the interface
  // translates) shown while the session reconnects.
  void setReconnectOverlay(bool on, const std::string& status = std::string());
  // The overlay was set or taken away: the interface shows it.
  virtual void overlayChanged() {}
  bool reconnectOverlay() const { return overlay_; }
  const std::string& overlayStatus() const { return overlayStatus_; }

  void setClipboard(Clipboard* clipboard) { clipboard_ = clipboard; }
  Clipboard* clipboard() const { return clipboard_; }
  std::optional<std::string> localClipboardText() const;

  // The places a layout wants: the first shows in the session's own window.
  struct Place {
    int monitor;
    rfb::Rect area;
  };

 protected:
  // Puts the surfaces at these places. The first surface stays (moved to
  // the first place); the others stay where their monitor is still wanted;
  // the rest go, and new ones are made for places left.
  void placeSurfaces(const std::vector<Place>& places);
  // A new surface; `main` for the one in the session's own window.
  virtual std::unique_ptr<CSurface> makeSurface(int monitor, const rfb::Rect& area, bool main);
  CSession* session_;
  std::vector<std::unique_ptr<CSurface>> surfaces_;

 private:
  Clipboard* clipboard_ = nullptr;  // not owned
  bool overlay_ = false;
  std::string overlayStatus_;
};

// Surfaces for several monitors: one monitor alone, or the whole desktop
// with chosen monitors in windows of their own.
class CDesktopSurfaces : public CDesktop {
 public:
  using CDesktop::CDesktop;

  bool supportsMultiSurface() const override { return true; }
  void showSingleMonitor(int index) override;
  // -1 empties the set of monitors in windows of their own.
  void showMonitorInOwnWindow(int index) override;
  // The monitor's own window went: the monitor leaves the set.
  void closeMonitorWindow(int index);
  void layout() override;

  int singleMonitor() const { return single_; }
  const std::set<int>& ownWindows() const { return ownWindows_; }
  // The surface brought to the front last; null when none.
  const CSurface* front() const { return front_; }

 private:
  int single_ = -1;
  std::set<int> ownWindows_;
  const CSurface* front_ = nullptr;
};

}  // namespace vwr
