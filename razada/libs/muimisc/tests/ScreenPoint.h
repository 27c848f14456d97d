#pragma once

// Points of GTK widgets on the screen, for driving them with xdotool.

#include <gtk/gtk.h>

#include <string>

namespace muimisctest {

struct ScreenPoint {
  int x = 0, y = 0;
  // As xdotool takes it: "x y".
  std::string text() const { return std::to_string(x) + " " + std::to_string(y); }
};

// A point of a widget (its middle for -1) on the screen.
inline ScreenPoint screenPoint(GtkWidget* w, int x = -1, int y = -1) {
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  if (x < 0) x = a.width / 2;
  if (y < 0) y = a.height / 2;
  GtkWidget* top = gtk_widget_get_toplevel(w);
  int tx = 0, ty = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(w, top, x, y, &tx, &ty);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return {ox + tx, oy + ty};
}

inline std::string onScreen(GtkWidget* w, int x = -1, int y = -1) {
  return screenPoint(w, x, y).text();
}

}  // namespace muimisctest
