#pragma once

#include <cstdint>
#include <memory>

#include "mui/Geometry.h"

namespace mui {

// A nested run of the toolkit's loop, for an application-modal show: run
// returns once quit is called.
class MuModalLoop {
 public:
  virtual ~MuModalLoop() = default;
  virtual void run() = 0;
  virtual void quit() = 0;
};

// The native peer of an element: it does all the platform work. Every
// operation defaults to nothing (or 0 and false), as for an element without
// a native counterpart.
class MuCommon {
 public:
  virtual ~MuCommon() = default;
  virtual void setShown(bool shown) {}
  virtual bool isShown() const { return false; }
  virtual void setEnabled(bool enabled) {}
  virtual void setFocus() {}
  virtual bool hasFocus() const { return false; }
  virtual void setToolTip(const char* text) {}
  virtual void setSize(Size size) {}
  virtual Size size() const { return {}; }
  virtual void setPosition(Point pos) {}
  virtual Point position() const { return {}; }
  virtual int32_t textWidth(int32_t height) { return 0; }
  virtual int32_t textHeight(int32_t width) { return 0; }
  virtual void refresh() {}
  virtual void scrollToVisible(Rect rect) {}
  virtual void invalidate(Rect rect) {}
  // The loop a dialog's application-modal show runs. By default a nested
  // run of the process's GLib main context, which the GTK peers and the
  // headless ones share.
  virtual std::unique_ptr<MuModalLoop> makeModalLoop();
};

}  // namespace mui
