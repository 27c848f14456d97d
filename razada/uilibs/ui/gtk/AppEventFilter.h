#pragma once

#include <cstdint>

typedef union _GdkEvent GdkEvent;

namespace ui {

// An application-level event filter: while installed, every GDK event of the
// process is offered to it before GTK dispatches it to a window. Filters are
// asked in the order they were installed; one that answers true consumes the
// event, and the filters after it are not asked. A filter uninstalled while
// an event is being offered is not asked for it; one installed meanwhile is
// asked from the next event on. Main thread only.
class AppEventFilter {
 public:
  AppEventFilter() = default;
  AppEventFilter(const AppEventFilter&) = delete;
  AppEventFilter& operator=(const AppEventFilter&) = delete;
  // Uninstalls the filter.
  virtual ~AppEventFilter();

  // True consumes the event.
  virtual bool filterEvent(GdkEvent* event) = 0;
  // Bit n asks for events of GdkEventType n that go to other applications;
  // 0 wants none. X11 shows this process one: a click elsewhere, seen as
  // its active window losing the activation to another application, which
  // arrives as a GDK_BUTTON_PRESS without a window.
  virtual uint64_t globalEventMask() { return 0; }
  virtual void onGlobalEvent(GdkEvent* event) {}
  // A menu (a GtkMenu) was shown.
  virtual void menuDidBeginTracking() {}

  // Adds the filter to the process's set, or takes it out.
  void install(bool add);
  bool installed() const;

  // The process's dispatch of one event: the filters, then (unless one
  // consumed it) GTK. Installed as GDK's event handler by the loop and by
  // the first filter.
  static void dispatch(GdkEvent* event);
  // The rest of that dispatch for an event this filter consumed and hands
  // on now: the filters installed after it, then (unless one consumes it)
  // GTK. Filters installed before it are not asked again; all are, when
  // it is not installed.
  void dispatchOn(GdkEvent* event) const;
  // Where events that no filter consumed go: GTK's own dispatch, or what a
  // test puts there (null puts GTK's back).
  using Dispatcher = void (*)(GdkEvent* event);
  static void setDispatcher(Dispatcher dispatcher);
  // Makes dispatch GDK's event handler (again: gtk_init sets its own).
  static void installHandler();

  // Told by the loop: a menu was shown; another application took the
  // activation (the event as onGlobalEvent receives it).
  static void sendMenuDidBeginTracking();
  static void sendGlobalEvent(GdkEvent* event);

 private:
  static void dispatchAfter(const AppEventFilter* after, GdkEvent* event);

  uint64_t globalMask_ = 0;  // as globalEventMask answered at install
};

}  // namespace ui
