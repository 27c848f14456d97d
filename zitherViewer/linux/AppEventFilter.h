#pragma once

typedef union _GdkEvent GdkEvent;

namespace ui {

// An application-level event filter: while registered, every GDK event of
// the process is offered to it before GTK dispatches it to a window. A
// filter that returns true consumes the event. Main thread only.
class AppEventFilter {
 public:
  AppEventFilter() = default;
  AppEventFilter(const AppEventFilter&) = delete;
  AppEventFilter& operator=(const AppEventFilter&) = delete;
  virtual ~AppEventFilter();

  virtual bool handleEvent(GdkEvent* event) = 0;

  // Add or remove by address; filters are asked in the order they came.
  static void registerFilter(AppEventFilter* filter, bool add);
};

}  // namespace ui
