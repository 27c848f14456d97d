/*
 * Connects one handler to four of a widget's GTK signals and reduces each event to a press,
 * release, move or leave for the callback. The signals enter at onEvent, handleEvent picks out the
 * button and the click count, handle updates the press and drag state, and deliver sends the
 * result. The last position is shared, so an event raised by the timer has coordinates too. A
 * release depends on the press before it, which sets both the click count and the button state.
 */
#include "ui/gtk/MouseHandlerGtk.h"

#include <gtk/gtk.h>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace ui {

namespace {

plat::LogSrc mouseLog("MouseHandler");

int32_t desktopDoubleClickMs(GtkWidget* widget) {
  GtkSettings* s = widget ? gtk_widget_get_settings(widget) : gtk_settings_get_default();
  // Stands when there are no settings to ask, as without a default screen.
  int ms = 400;
  if (s) g_object_get(s, "gtk-double-click-time", &ms, nullptr);
  return ms;
}

}  // namespace

MouseHandlerGtk::MouseHandlerGtk(qvutil::MouseCallback* callback, GtkWidget* widget,
                                 int32_t doubleClickMs)
    : doubleClickMs_(doubleClickMs >= 0 ? doubleClickMs : desktopDoubleClickMs(widget)),
      callback_(callback),
      widget_(widget) {
  if (!widget_) return;
  // GDK reports only the events a widget's window selects; the motion mask brings moves with no
  // button held.
  gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_object_weak_ref(G_OBJECT(widget_), reinterpret_cast<GWeakNotify>(onGone), this);
  for (const char* signal :
       {"button-press-event", "button-release-event", "motion-notify-event", "leave-notify-event"})
    g_signal_connect(widget_, signal, G_CALLBACK(onEvent), this);
}

MouseHandlerGtk::~MouseHandlerGtk() {
  timer_.cancel();
  if (!widget_) return;
  // Matching on the data pointer removes all four signal handlers at once. A widget that went
  // first has set widget_ to null through onGone, so neither call touches it.
  g_signal_handlers_disconnect_by_data(widget_, this);
  g_object_weak_unref(G_OBJECT(widget_), reinterpret_cast<GWeakNotify>(onGone), this);
}

void MouseHandlerGtk::onGone(void* data, void*) {
  static_cast<MouseHandlerGtk*>(data)->widget_ = nullptr;
}

// Needs a callback: its callers test callback_ first.
bool MouseHandlerGtk::deliver(uint32_t kind) {
  qvutil::MouseEvent e;
  e.kind = kind;
  e.x = lastX_;
  e.y = lastY_;
  e.handler = this;
  return callback_->onMouse(e);
}

bool MouseHandlerGtk::handle(Type type, int32_t x, int32_t y, int clickCount) {
  lastX_ = x;
  lastY_ = y;
  switch (type) {
    case Type::kPress:
      buttonDown_ = true;
      if (dragSource_) {
        drag_.emplace(plat::Point(x, y));
        dragSource_->dragMayStart(x, y);
      }
      break;
    case Type::kRelease:
      // A release without a press in this widget is no click.
      if (!buttonDown_) return false;
      buttonDown_ = false;
      drag_.reset();
      break;
    case Type::kMove:
      // While the button is held over a drag source, moves feed the drag detector and never reach
      // the callback.
      if (buttonDown_ && dragSource_) {
        if (drag_ && drag_->check(plat::Point(x, y)))
          dragSource_->dragStarted(drag_->start().x, drag_->start().y, x, y);
        return false;
      }
      break;
    case Type::kLeave:
      break;
  }
  if (!callback_) return false;
  switch (type) {
    case Type::kMove:
      return deliver(qvutil::MouseEvent::kMoved);
    case Type::kLeave:
      return deliver(qvutil::MouseEvent::kLeft);
    case Type::kPress:
      return deliver(qvutil::MouseEvent::kPressed);
    case Type::kRelease:
      if (clickCount == 2) {
        // The first click's release started the timer; stopping it here keeps that click from
        // being confirmed as a single one. A callback that returns true for the double click also
        // gets this release as a plain click.
        timer_.cancel();
        if (deliver(qvutil::MouseEvent::kDoubleClicked)) return false;
      }
      // With a double-click time of 400 the wait is 500 ms. A third click starts none.
      if (clickCount <= 2) timer_.start(doubleClickMs_ + 100);
      return deliver(qvutil::MouseEvent::kClicked);
  }
  return false;
}

// Passes on the callback's answer as it is, whereas handleEvent inverts the result of handle.
bool MouseHandlerGtk::handleContextMenu(int32_t x, int32_t y) {
  if (!callback_) return false;
  lastX_ = x;
  lastY_ = y;
  return deliver(qvutil::MouseEvent::kContextMenu);
}

bool MouseHandlerGtk::timerExpired(plat::Timer* timer) {
  if (timer == &timer_ && callback_) deliver(qvutil::MouseEvent::kSingleClickConfirmed);
  return false;
}

bool MouseHandlerGtk::handleEvent(const GdkEvent* event) {
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      if (gdk_event_triggers_context_menu(event))
        return handleContextMenu(int32_t(event->button.x), int32_t(event->button.y));
      if (event->button.button != GDK_BUTTON_PRIMARY) return false;
      // A double click arrives as press (1), release, press (1 again), GDK_2BUTTON_PRESS (2),
      // release, so the second release carries 2.
      clicks_ = 1;
      return !handle(Type::kPress, int32_t(event->button.x), int32_t(event->button.y), 1);
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
      // GDK sends these after the press of the second and third click.
      if (event->button.button == GDK_BUTTON_PRIMARY)
        clicks_ = event->type == GDK_2BUTTON_PRESS ? 2 : 3;
      return false;
    case GDK_BUTTON_RELEASE:
      if (event->button.button != GDK_BUTTON_PRIMARY) return false;
      return !handle(Type::kRelease, int32_t(event->button.x), int32_t(event->button.y), clicks_);
    case GDK_MOTION_NOTIFY:
      return !handle(Type::kMove, int32_t(event->motion.x), int32_t(event->motion.y), 0);
    case GDK_LEAVE_NOTIFY:
      return !handle(Type::kLeave, int32_t(event->crossing.x), int32_t(event->crossing.y), 0);
    default:
      return false;
  }
}

int MouseHandlerGtk::onEvent(GtkWidget*, GdkEvent* event, MouseHandlerGtk* self) {
  return guardedOr(mouseLog, "mouse event", false, [&] { return self->handleEvent(event); })
             ? GDK_EVENT_STOP
             : GDK_EVENT_PROPAGATE;
}

}  // namespace ui
