/*
 * Asks GDK for monitor geometry and hands it back as Rect values. Queries about a window share one
 * monitor lookup, so its work area and its monitor index come from the same rule. Nothing is
 * cached: every call asks GDK again.
 */
#include "Screens.h"

#include <gtk/gtk.h>

namespace orrin {

namespace {

Rect fromGdk(const GdkRectangle& r) {
  return {double(r.x), double(r.y), double(r.width), double(r.height)};
}

// A window not yet realized has no GdkWindow, hence the fallback to the primary monitor, then to
// monitor 0 where none is marked primary. Null means the display has no monitor.
GdkMonitor* monitorOf(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  GdkMonitor* m = g ? gdk_display_get_monitor_at_window(display, g) : nullptr;
  if (!m) m = gdk_display_get_primary_monitor(display);
  if (!m) m = gdk_display_get_monitor(display, 0);
  return m;
}

}  // namespace

std::vector<Rect> monitorBounds(GdkDisplay* display) {
  std::vector<Rect> out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; i++) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    out.push_back(fromGdk(r));
  }
  return out;
}

Rect desktopBounds(GdkDisplay* display) { return unionOf(monitorBounds(display)); }

Rect workareaOf(GtkWindow* window) {
  GdkMonitor* m = monitorOf(window);
  if (!m) return {};
  GdkRectangle r;
  gdk_monitor_get_workarea(m, &r);
  return fromGdk(r);
}

Rect workareaAt(GdkDisplay* display, int x, int y) {
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
  if (!m) return {};
  GdkRectangle r;
  gdk_monitor_get_workarea(m, &r);
  return fromGdk(r);
}

int monitorIndexOf(GtkWindow* window) {
  GdkMonitor* m = monitorOf(window);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  int n = gdk_display_get_n_monitors(display);
  // Falls through to 0 when no monitor matches, which includes a null one.
  for (int i = 0; i < n; i++)
    if (gdk_display_get_monitor(display, i) == m) return i;
  return 0;
}

}  // namespace orrin
