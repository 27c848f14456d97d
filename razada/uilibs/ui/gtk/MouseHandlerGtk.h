#pragma once

#include <cstdint>
#include <optional>

#include "plat/Timer.h"
#include "qvutil/DragDetector.h"
#include "qvutil/MouseCallback.h"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace ui {

// Where a view's items can be dragged from: told of each press, and of the
// moment the pointer has moved far enough for a drag to begin.
class MouseDragSource {
 public:
  virtual ~MouseDragSource() = default;
  virtual void dragMayStart(int32_t x, int32_t y) = 0;
  virtual void dragStarted(int32_t startX, int32_t startY, int32_t x, int32_t y) = 0;
};

// Turns one widget's GDK button and motion events into the toolkit's mouse
// kinds for a callback: press, release (a click), double click, a single
// click confirmed once the double-click time plus 100 ms has passed without
// a second one, move or drag, leave, context menu.
class MouseHandlerGtk : private plat::Timer::Callback {
 public:
  enum class Type { kPress, kRelease, kMove, kLeave };

  // With a widget, listens to its events until either goes. doubleClickMs
  // below 0 takes the desktop's double-click time.
  MouseHandlerGtk(qvutil::MouseCallback* callback, GtkWidget* widget, int32_t doubleClickMs = -1);
  ~MouseHandlerGtk() override;
  MouseHandlerGtk(const MouseHandlerGtk&) = delete;
  MouseHandlerGtk& operator=(const MouseHandlerGtk&) = delete;

  void setCallback(qvutil::MouseCallback* callback) { callback_ = callback; }
  void setDragSource(MouseDragSource* source) { dragSource_ = source; }

  // One left-button or motion event at a position in the widget, with the
  // number of clicks so far for a release. True lets the widget's own
  // handling go on.
  bool handle(Type type, int32_t x, int32_t y, int clickCount);
  // A context menu asked for at a position: true when the callback took it.
  bool handleContextMenu(int32_t x, int32_t y);
  // A GDK event of the widget: true when it is to go no further.
  bool handleEvent(const GdkEvent* event);

  // A drag that a move started has ended: GTK had the release, so the
  // press is over.
  void dragEnded() {
    buttonDown_ = false;
    drag_.reset();
  }

  int32_t doubleClickMs() const { return doubleClickMs_; }
  bool confirmPending() const { return timer_.isRunning(); }

 private:
  bool timerExpired(plat::Timer* timer) override;
  bool deliver(uint32_t kind);
  static int onEvent(GtkWidget* widget, GdkEvent* event, MouseHandlerGtk* self);
  static void onGone(void* data, void* where);

  MouseDragSource* dragSource_ = nullptr;
  std::optional<qvutil::DragDetector> drag_;
  int32_t lastX_ = 0;
  int32_t lastY_ = 0;
  plat::Timer timer_{this};
  bool buttonDown_ = false;
  int clicks_ = 0;
  int32_t doubleClickMs_;
  qvutil::MouseCallback* callback_;
  GtkWidget* widget_;  // null once it is gone
};

}  // namespace ui
