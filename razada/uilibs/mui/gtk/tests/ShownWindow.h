#pragma once

#include <gtk/gtk.h>

#include "UiSession.h"

namespace muitest {

// A top-level window at 40,40 holding a toolkit widget, destroyed with
// this object.
struct ShownWindow {
  explicit ShownWindow(GtkWidget* child, int w = 420, int h = 300)
      : widget(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_default_size(GTK_WINDOW(widget), w, h);
    gtk_window_move(GTK_WINDOW(widget), 40, 40);
    gtk_container_add(GTK_CONTAINER(widget), child);
    gtk_widget_show_all(widget);
  }
  ~ShownWindow() {
    if (widget) gtk_widget_destroy(widget);
  }
  ShownWindow(const ShownWindow&) = delete;
  ShownWindow& operator=(const ShownWindow&) = delete;
  // Viewable, and placed where the window manager put it.
  bool waitShown() {
    bool ok = uitest::iterateUntil([&] {
      GdkWindow* g = gtk_widget_get_window(widget);
      return g && gdk_window_is_viewable(g);
    });
    uitest::iterateUntil([] { return false; }, 300);
    return ok;
  }
  GtkWidget* widget;
};

}  // namespace muitest
