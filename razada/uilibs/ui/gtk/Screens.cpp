#include "ui/gtk/Screens.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace ui {

namespace {

rfb::Rect rectOf(const GdkRectangle& r) {
  return rfb::Rect(r.x, r.y, r.x + r.width, r.y + r.height);
}

// Where the widget's origin lies on the screen; false when it is in no
// realised window.
bool originOnScreen(GtkWidget* widget, DPoint& out) {
  if (!widget) return false;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_is_toplevel(top) ? gtk_widget_get_window(top) : nullptr;
  if (!window) return false;
  gint x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return false;
  gint ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  out = DPoint{static_cast<double>(x + ox), static_cast<double>(y + oy)};
  return true;
}

GdkMonitor* firstMonitor(GdkDisplay* display) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return m;
}

}  // namespace

DPoint viewPointToScreen(GtkWidget* widget, DPoint point) {
  DPoint origin;
  if (!originOnScreen(widget, origin)) return point;
  return DPoint{point.x + origin.x, point.y + origin.y};
}

DPoint screenPointToView(GtkWidget* widget, DPoint point) {
  DPoint origin;
  if (!originOnScreen(widget, origin)) return point;
  return DPoint{point.x - origin.x, point.y - origin.y};
}

DRect viewRectToScreen(GtkWidget* widget, DRect rect) {
  if (!widget) return DRect();
  const DPoint p = viewPointToScreen(widget, DPoint{rect.x, rect.y});
  return DRect{p.x, p.y, rect.width, rect.height};
}

std::vector<ScreenInfo> screens() {
  std::vector<ScreenInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, workarea;
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &workarea);
    out.push_back({static_cast<uint32_t>(i), rectOf(geometry), rectOf(workarea),
                   std::max(1, gdk_monitor_get_scale_factor(m))});
  }
  return out;
}

const ScreenInfo* findScreen(const std::vector<ScreenInfo>& list, uint32_t number) {
  for (const ScreenInfo& s : list)
    if (s.number == number) return &s;
  return nullptr;
}

plat::Point placeTopLeft(plat::Point requested, plat::Point windowSize, const rfb::Rect* workarea) {
  if (!workarea) return requested;
  const rfb::Rect& a = *workarea;
  return plat::Point(std::max(a.tl.x, std::min(requested.x, a.br.x - windowSize.x)),
                     std::max(a.tl.y, std::min(requested.y, a.br.y - windowSize.y)));
}

void placeWindowTopLeft(GtkWindow* window, plat::Point topLeft, GdkMonitor* screen) {
  if (!window) return;
  plat::Point size;
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
  if (g && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    // The frame, decorations included, as the window manager placed it.
    GdkRectangle frame;
    gdk_window_get_frame_extents(g, &frame);
    size = plat::Point(frame.width, frame.height);
  } else {
    gtk_window_get_size(window, &size.x, &size.y);
  }
  rfb::Rect area;
  if (screen) {
    GdkRectangle r;
    gdk_monitor_get_workarea(screen, &r);
    area = rectOf(r);
  }
  const plat::Point p = placeTopLeft(topLeft, size, screen ? &area : nullptr);
  // With the default gravity, the frame's top-left corner goes there.
  gtk_window_move(window, p.x, p.y);
}

int backingScale() {
  static int scale = 0;
  if (scale) return scale;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = display ? firstMonitor(display) : nullptr;
  if (!m) return 1;
  scale = std::max(1, gdk_monitor_get_scale_factor(m));
  return scale;
}

uint32_t screenNumber(GdkMonitor* monitor) {
  if (!monitor) return 0;
  GdkDisplay* display = gdk_monitor_get_display(monitor);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (gdk_display_get_monitor(display, i) == monitor) return static_cast<uint32_t>(i);
  return 0;
}

GdkMonitor* screenWithNumber(uint32_t number) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || number >= static_cast<uint32_t>(gdk_display_get_n_monitors(display)))
    return nullptr;
  return gdk_display_get_monitor(display, static_cast<int>(number));
}

}  // namespace ui
