#pragma once

#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo_rectangle_int GdkRectangle;

namespace ui {

// Told when a watched widget's frame (its allocation) changes.
class ViewNotify {
 public:
  virtual ~ViewNotify() = default;
  virtual void frameChanged(GtkWidget* widget) = 0;
};

// Watches widgets' allocations for a ViewNotify; each change is reported
// once, with the widget that changed. A widget destroyed first is dropped.
class ViewNotifyCxx {
 public:
  ViewNotifyCxx(ViewNotify* callback, GtkWidget* widget);
  ~ViewNotifyCxx();
  ViewNotifyCxx(const ViewNotifyCxx&) = delete;
  ViewNotifyCxx& operator=(const ViewNotifyCxx&) = delete;

  void watch(GtkWidget* widget);

 private:
  struct Watched {
    GtkWidget* widget;
    int x, y, width, height;
    bool known;
  };
  static void onAllocate(GtkWidget* widget, GdkRectangle* allocation, ViewNotifyCxx* self);
  static void onGone(void* data, void* where);

  ViewNotify* callback_;
  std::vector<Watched> watched_;
};

}  // namespace ui
