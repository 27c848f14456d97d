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
};

// One shown area of the remote desktop. It keeps its area's pixels as
// 32-bit BGRA, as a texture of the host would, updated from the damage.
class CSurface {
 public:
  CSurface(int monitor, const rfb::Rect& area);

  // -1: the whole desktop.
  int monitor() const { return monitor_; }
  const rfb::Rect& area() const { return area_; }
  // Copies the damaged part of its area out of the framebuffer.
  void redraw(const rfb::PixelBuffer& framebuffer, const rfb::Region& damage);
  const rfb::ManagedPixelBuffer& texture() const { return texture_; }
  int redraws() const { return redraws_; }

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

  const std::vector<std::unique_ptr<CSurface>>& surfaces() const { return surfaces_; }

  // The whole remote desktop as it stands, in the framebuffer's format;
  // greyed while the reconnection overlay is on.
  std::unique_ptr<rfb::ManagedPixelBuffer> desktopImage() const;
  rfb::Point desktopSize() const;

  // The greyed picture and status text (a message id the interface
  // translates) shown while the session reconnects.
  void setReconnectOverlay(bool on, const std::string& status = std::string());
  bool reconnectOverlay() const { return overlay_; }
  const std::string& overlayStatus() const { return overlayStatus_; }

  void setClipboard(Clipboard* clipboard) { clipboard_ = clipboard; }
  Clipboard* clipboard() const { return clipboard_; }
  std::optional<std::string> localClipboardText() const;

 protected:
  void addSurface(int monitor, const rfb::Rect& area);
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
